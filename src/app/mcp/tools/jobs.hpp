#pragma once
// The tools of the long jobs: each reads its record, completes its defaults, runs the job to its
// end on the server thread and answers the job's text (with the page as PNG for the jobs that
// change what the page shows), or the job's error as an error result. The forms taking a
// Workshop are the bodies themselves; the catalogue calls them with the settings' workshop.
#include "app/jobs/runner.hpp"
#include "app/mcp/params/jobs.hpp"
#include "app/mcp/params/retro.hpp"
#include "app/mcp/params/suggestion.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"

namespace pixoria::mcp {

ToolResult remaster_body(SharedState& state, const RemasterParams& params,
                         const jobs::Workshop& ws);
ToolResult suggest_ai_body(SharedState& state, const SuggestAiParams& params,
                           const jobs::Workshop& ws);
ToolResult generative_fill_body(SharedState& state, const GenFillParams& params,
                                const jobs::Workshop& ws);

ToolResult walk_cycle_body(SharedState& state, const WalkParams& params, const jobs::Workshop& ws);
ToolResult sprite_pose_body(const SpritePoseParams& params, const jobs::Workshop& ws);
ToolResult paint_from_reference_body(SharedState& state, const PainterlyParams& params);
ToolResult speedpaint_body(SharedState& state, const SpeedpaintParams& params);

ToolResult remaster_tool(SharedState& state, const RemasterParams& params);
ToolResult suggest_ai_tool(SharedState& state, const SuggestAiParams& params);
ToolResult walk_cycle_tool(SharedState& state, const WalkParams& params);
ToolResult generative_fill_tool(SharedState& state, const GenFillParams& params);
ToolResult sprite_pose_tool(SharedState& state, const SpritePoseParams& params);
ToolResult game_convert_tool(SharedState& state, const GameConvertParams& params);

}  // namespace pixoria::mcp
