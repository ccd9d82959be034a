/*
 * Connects tool records to the long jobs. Each body fills the record's absent options with the
 * defaults below and calls a jobs:: function that runs to its end before the body answers.
 * `report` turns the job's text or error into a result. `report_with_page` also attaches the
 * shared page as PNG after a success, read once the job is done so it shows the result. The *_tool
 * forms only pass jobs::default_workshop() to the bodies.
 */
#include "app/mcp/tools/jobs.hpp"

#include <algorithm>
#include <utility>

#include "app/jobs/game_convert.hpp"
#include "app/jobs/model_jobs.hpp"
#include "app/jobs/painting.hpp"
#include "app/jobs/sprite_pose.hpp"
#include "app/jobs/walk_cycle.hpp"

namespace pixoria::mcp {

namespace {

// Defaults for options a record leaves unset; each is passed to its job as is.
constexpr float kRemasterDither = 0.25f;
constexpr float kSuggestDither = 0.4f;
constexpr float kFillMargin = 0.35f;
constexpr float kFillDither = 0.45f;
constexpr float kWalkDither = 0.25f;
// Scale passed to export_gif for the walk cycle's optional GIF.
constexpr uint32_t kWalkGifScale = 3;
constexpr float kSpeedpaintSeconds = 24.0f;
// Default speedpaint output: 3840 × 2160 over 24 seconds.
constexpr uint32_t kSpeedpaintWidth = 3840;
constexpr uint32_t kSpeedpaintHeight = 2160;
constexpr float kGameDither = 0.25f;

ToolResult report(jobs::JobResult job) {
  return job ? text_result(std::move(*job)) : error_result(std::move(job.error()));
}

// The job's report, then the page as it is after the job; its error alone.
ToolResult report_with_page(SharedState& state, jobs::JobResult job) {
  // On error, no page image is attached; only the job's error text is returned.
  if (!job) return error_result(std::move(job.error()));
  ToolResult result = text_result(std::move(*job));
  add_page_png(result, state, kPictureTarget);
  return result;
}

}  // namespace

ToolResult remaster_body(SharedState& state, const RemasterParams& params,
                         const jobs::Workshop& ws) {
  return report_with_page(state, jobs::remaster(state, params.era, params.description,
                                                params.dither.value_or(kRemasterDither), ws));
}

ToolResult suggest_ai_body(SharedState& state, const SuggestAiParams& params,
                           const jobs::Workshop& ws) {
  return report_with_page(
      state, jobs::suggest_ai(state, params.prompt, params.dither.value_or(kSuggestDither), ws));
}

ToolResult generative_fill_body(SharedState& state, const GenFillParams& params,
                                const jobs::Workshop& ws) {
  return report_with_page(state, jobs::generative_fill(state, params.shape, params.prompt,
                                                       params.margin.value_or(kFillMargin),
                                                       params.dither.value_or(kFillDither), ws));
}

ToolResult walk_cycle_body(SharedState& state, const WalkParams& params, const jobs::Workshop& ws) {
  // Regions whose third or fourth value is 3 or less are refused before any job runs.
  if (params.region[2] <= 3 || params.region[3] <= 3) return error_result("zone trop petite");
  jobs::WalkRequest request;
  request.region = params.region;
  // Pose count defaults to 8 and is clamped to 2..8: 1 gives 2, and 12 gives 8.
  request.poses = std::clamp<uint32_t>(params.frames.value_or(8), 2, 8);
  // Only exactly "left" sets left; any other value leaves it false.
  request.left = params.direction == "left";
  request.advance = params.advance;
  request.description = params.description;
  request.dither = params.dither.value_or(kWalkDither);
  jobs::JobResult job = jobs::walk_cycle(state, request, ws);
  // The GIF is exported only after a successful job, with the document locked just for the export.
  // A failed export is appended to the report and does not turn the job into an error.
  if (job && params.gif) {
    CoreResult<void> written;
    {
      auto doc = state.document.lock();
      written = doc->export_gif(*params.gif, kWalkGifScale);
    }
    *job += written ? "\nGIF : " + *params.gif : "\nGIF impossible : " + written.error().text();
  }
  return report_with_page(state, std::move(job));
}

ToolResult sprite_pose_body(const SpritePoseParams& params, const jobs::Workshop& ws) {
  // This job uses no shared state; the result carries the job's own preview PNG instead of the
  // page.
  auto pose = jobs::sprite_pose(params, ws);
  if (!pose) return error_result(std::move(pose.error()));
  ToolResult result = text_result(std::move(pose->report));
  result.content.push_back(png_content(pose->preview));
  return result;
}

ToolResult paint_from_reference_body(SharedState& state, const PainterlyParams& params) {
  return report(jobs::paint_from_reference(state, params.path, params.radii, params.threshold,
                                           params.delay_ms, params.seed));
}

ToolResult speedpaint_body(SharedState& state, const SpeedpaintParams& params) {
  return report(jobs::speedpaint(
      state, params.path, params.output, params.seconds.value_or(kSpeedpaintSeconds),
      params.width.value_or(kSpeedpaintWidth), params.height.value_or(kSpeedpaintHeight)));
}

ToolResult remaster_tool(SharedState& state, const RemasterParams& params) {
  return remaster_body(state, params, jobs::default_workshop());
}
ToolResult suggest_ai_tool(SharedState& state, const SuggestAiParams& params) {
  return suggest_ai_body(state, params, jobs::default_workshop());
}
ToolResult walk_cycle_tool(SharedState& state, const WalkParams& params) {
  return walk_cycle_body(state, params, jobs::default_workshop());
}
ToolResult generative_fill_tool(SharedState& state, const GenFillParams& params) {
  return generative_fill_body(state, params, jobs::default_workshop());
}
ToolResult sprite_pose_tool(SharedState&, const SpritePoseParams& params) {
  return sprite_pose_body(params, jobs::default_workshop());
}

ToolResult game_convert_tool(SharedState& state, const GameConvertParams& params) {
  // Starts from the target's defaults (Ecs when none is given); colours are overridden only when
  // given. Transparent and crop default on, width16 off, and the copper and tile settings 0.
  jeu::ConvertOptions o = jobs::convert_defaults(params.target.value_or(Cible::Ecs));
  if (params.colors) o.colors = *params.colors;
  o.scale = params.scale;
  o.transparent = params.transparent.value_or(true);
  o.width16 = params.width16.value_or(false);
  o.dither = params.dither.value_or(kGameDither);
  o.crop = params.crop.value_or(true);
  o.copper = params.copper.value_or(0);
  o.copper_visual = params.copper_visual.value_or(0);
  o.tiles = params.tiles.value_or(0);
  o.tile_tolerance = params.tile_tolerance.value_or(0.0f);
  o.max_tiles = params.max_tiles;
  o.tiles_visual = params.tiles_visual.value_or(0);
  // No heights gives an empty list.
  const std::vector<uint32_t> heights = params.heights.value_or(std::vector<uint32_t>{});
  return report(
      jobs::game_convert(state, params.paths, heights, o, params.palette_from, params.output_dir));
}

}  // namespace pixoria::mcp
