#pragma once
// The suggest, accept_suggestion and reject_suggestion tools: corrections proposed on the ghost
// layer instead of painted, then taken in whole or within a disc, or refused.
#include "app/mcp/params/suggestion.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"

namespace pixoria::mcp {

ToolResult suggest(SharedState& state, SuggestParams params);
ToolResult accept_suggestion(SharedState& state, const AcceptParams& params);
ToolResult reject_suggestion(SharedState& state);

}  // namespace pixoria::mcp
