#include "app/mcp/tools/jobs.hpp"

#include <utility>

#include "app/jobs/model_jobs.hpp"

namespace pixoria::mcp {

namespace {

constexpr uint32_t kPictureTarget = 960;
constexpr float kRemasterDither = 0.25f;
constexpr float kSuggestDither = 0.4f;
constexpr float kFillMargin = 0.35f;
constexpr float kFillDither = 0.45f;

// The job's report, then the page as it is after the job; its error alone.
ToolResult report_with_page(SharedState& state, JobResult job) {
  if (!job) return error_result(std::move(job.error()));
  ToolResult result = text_result(std::move(*job));
  result.content.push_back(page_png_content(state, kPictureTarget));
  return result;
}

}  // namespace

ToolResult remaster_body(SharedState& state, const RemasterParams& params, const Workshop& ws) {
  return report_with_page(state, remaster(state, params.era, params.description,
                                          params.dither.value_or(kRemasterDither), ws));
}

ToolResult suggest_ai_body(SharedState& state, const SuggestAiParams& params, const Workshop& ws) {
  return report_with_page(
      state, suggest_ai(state, params.prompt, params.dither.value_or(kSuggestDither), ws));
}

ToolResult generative_fill_body(SharedState& state, const GenFillParams& params,
                                const Workshop& ws) {
  return report_with_page(state, generative_fill(state, params.shape, params.prompt,
                                                 params.margin.value_or(kFillMargin),
                                                 params.dither.value_or(kFillDither), ws));
}

ToolResult remaster_tool(SharedState& state, const RemasterParams& params) {
  return remaster_body(state, params, default_workshop());
}
ToolResult suggest_ai_tool(SharedState& state, const SuggestAiParams& params) {
  return suggest_ai_body(state, params, default_workshop());
}
ToolResult generative_fill_tool(SharedState& state, const GenFillParams& params) {
  return generative_fill_body(state, params, default_workshop());
}

}  // namespace pixoria::mcp
