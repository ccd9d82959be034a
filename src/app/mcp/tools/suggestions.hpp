#pragma once
// The suggest, accept_suggestion and reject_suggestion tools: corrections proposed on the ghost
// layer instead of painted, then taken in whole or within a disc, or refused.
#include "app/mcp/catalogue.hpp"
#include "app/mcp/params/suggestion.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"

namespace pixoria::mcp {

ToolResult suggest(SharedState& state, SuggestParams params);
ToolResult accept_suggestion(SharedState& state, const AcceptParams& params);
ToolResult reject_suggestion(SharedState& state);

ToolOutcome suggest_body(const CallContext& ctx);
ToolOutcome accept_suggestion_body(const CallContext& ctx);
ToolOutcome reject_suggestion_body(const CallContext& ctx);

}  // namespace pixoria::mcp
