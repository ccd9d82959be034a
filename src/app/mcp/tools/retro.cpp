/*
 * Holds the retro tools, each running one conversion on the shared document under its lock. A
 * failure is reported as the core error's text; on success the action is logged, and the tool
 * returns text followed by the page at kPictureTarget. era_tool converts the page to an era.
 * auto_cycle imports a picture with colour-cycling zones and can also write an animated GIF.
 * amiga_import imports a picture with an optional crop. Options left out fall back to the
 * constants below.
 */
#include "app/mcp/tools/retro.hpp"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <string>
#include <utility>

namespace pixoria::mcp {

namespace {

// Dither for era when none is given; auto_cycle defaults to 256 colours and dither 0.4,
// amiga_import to 256 colours and dither 0.5.
constexpr float kEraDither = 0.35f;
constexpr uint64_t kCycleColors = 256;
constexpr float kCycleDither = 0.4f;
// The GIF of auto_cycle lasts 4 seconds unless gif_seconds is given; its 25 frames per second and
// scale of 3 are fixed here and cannot be set by the caller.
constexpr float kGifSeconds = 4.0f;
constexpr float kGifFps = 25.0f;
constexpr uint32_t kGifScale = 3;
constexpr uint64_t kImportColors = 256;
constexpr float kImportDither = 0.5f;

// The text first, then the page at the tools' common picture size.
ToolResult with_picture(SharedState& state, std::string text) {
  ToolResult result = text_result(std::move(text));
  add_page_png(result, state, kPictureTarget);
  return result;
}

}  // namespace

ToolResult era_tool(SharedState& state, const EraParams& params) {
  // Taken from the parameters before the lock, so the label does not depend on the document's
  // state.
  const std::string_view label = era::label(params.era);
  CoreResult<void> converted;
  std::string text;
  {
    auto doc = state.document.lock();
    converted = doc->set_era(params.era, params.dither.value_or(kEraDither));
    // The text is built inside the lock so that the size read is the one this conversion just
    // produced.
    if (converted)
      text = fmt::format("{} — page {}x{}", label, doc->page.width(), doc->page.height());
  }
  if (!converted) return error_result(converted.error().text());
  log_action_owned(state, fmt::format("époque : {}", label));
  return with_picture(state, std::move(text));
}

ToolResult auto_cycle(SharedState& state, const AutoCycleParams& params) {
  const std::vector<cycling::Zone> zones =
      params.zones.empty() ? cycling::default_zones() : params.zones;
  CoreResult<std::vector<std::string>> report;
  {
    auto doc = state.document.lock();
    report = doc->import_image_cycling(params.path, params.mode.value_or(ScreenMode::PalLores),
                                       std::span<const cycling::Zone>(zones),
                                       params.colors.value_or(kCycleColors),
                                       params.dither.value_or(kCycleDither));
  }
  if (!report) return error_result(report.error().text());
  // Report lines are joined with newlines, none after the last.
  std::string text;
  for (size_t i = 0; i < report->size(); ++i) {
    if (i > 0) text += '\n';
    text += (*report)[i];
  }
  if (params.gif) {
    CoreResult<void> written;
    {
      auto doc = state.document.lock();
      written = doc->export_cycling_gif(*params.gif, params.gif_seconds.value_or(kGifSeconds),
                                        kGifFps, kGifScale);
    }
    text +=
        written ? "\nGIF animé : " + *params.gif : "\nGIF impossible : " + written.error().text();
  }
  log_action(state, "IA : cycle de couleurs automatique (Tab pour animer)");
  return with_picture(state, std::move(text));
}

ToolResult amiga_import(SharedState& state, const AmigaImportParams& params) {
  std::optional<ImportCrop> crop;
  if (params.crop) {
    // The crop's four values are x, y, width and height, copied in that order.
    const auto& [x, y, w, h] = *params.crop;
    crop = ImportCrop{x, y, w, h};
  }
  CoreResult<void> imported;
  {
    auto doc = state.document.lock();
    imported = doc->import_image(params.path, params.mode.value_or(ScreenMode::PalLores), crop,
                                 params.colors.value_or(kImportColors),
                                 params.dither.value_or(kImportDither));
  }
  if (!imported) return error_result(imported.error().text());
  log_action(state, "IA : image convertie en page Amiga");
  return with_picture(state, page_summary(state));
}

}  // namespace pixoria::mcp
