/*
 * Runs the page and file tools against the shared document. The tools that change the page hold
 * state.document's lock only for that change, then log the action and build their text after it is
 * released. view returns a text summary plus a picture of the page, sized by view_target. save is
 * the exception: it keeps the lock for the whole write, and marks the document saved only after a
 * whole-page or animated save.
 */
#include "app/mcp/tools/page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "core/formats/load_save.hpp"

namespace pixoria::mcp {

namespace {

// Picture side used by view when none is asked, and the bounds a requested side is clamped to: 50
// becomes 64, 5000 becomes 4096.
constexpr uint32_t kViewDefault = 1024;
constexpr uint32_t kViewMin = 64;
constexpr uint32_t kViewMax = 4096;
// Page size for new_canvas; width and height each fall back on their own when absent.
constexpr uint32_t kCanvasWidth = 1920;
constexpr uint32_t kCanvasHeight = 1080;

}  // namespace

uint32_t view_target(std::optional<uint32_t> max_side) {
  return max_side ? std::clamp(*max_side, kViewMin, kViewMax) : kViewDefault;
}

ToolResult undo(SharedState& state) {
  bool undone = false;
  {
    auto doc = state.document.lock();
    undone = doc->undo();
  }
  // The action is logged whether or not anything was undone; the answer text tells the two cases
  // apart.
  log_action(state, "IA : annuler");
  return text_result(undone ? "annulé" : "rien à annuler");
}

ToolResult redo(SharedState& state) {
  bool redone = false;
  {
    auto doc = state.document.lock();
    redone = doc->redo();
  }
  log_action(state, "IA : rétablir");
  return text_result(redone ? "rétabli" : "rien à rétablir");
}

ToolResult view(SharedState& state, const ViewParams& params) {
  ToolResult result = text_result(page_summary(state));
  add_page_png(result, state, view_target(params.max_side));
  return result;
}

ToolResult new_canvas(SharedState& state, const NewCanvasParams& params) {
  const uint32_t w = params.width.value_or(kCanvasWidth);
  const uint32_t h = params.height.value_or(kCanvasHeight);
  std::string text;
  {
    auto doc = state.document.lock();
    if (params.convert) {
      doc->convert_page(params.mode, w, h);
    } else {
      doc->new_page(params.mode, w, h);
    }
    // The label is read back from the document after the change, so it reports the mode and size
    // the document actually took.
    text = fmt::format("{} {}x{}", mode_label(doc->mode), doc->page.width(), doc->page.height());
  }
  log_action_owned(state, "IA : " + text);
  return text_result(std::move(text));
}

ToolResult load(SharedState& state, const LoadParams& params) {
  CoreResult<void> loaded;
  {
    auto doc = state.document.lock();
    // The outcome is kept outside the block so the lock ends before the error, the log and the
    // page summary are produced.
    loaded = doc->load_file(params.path);
  }
  if (!loaded) return error_result(loaded.error().text());
  log_action_owned(state, "IA : ouvert " + params.path);
  return text_result("ouvert ; " + page_summary(state));
}

ToolResult save(SharedState& state, const SaveParams& params) {
  const uint32_t scale = params.scale.value_or(1);
  // Held while the file is written, so that the window cannot change the page half-way.
  auto doc = state.document.lock();
  CoreResult<void> saved;
  // Only a .gif path on a document with more than one frame is written as an animation; a
  // one-frame GIF takes one of the other branches.
  const bool animation = load_save::lower_extension(params.path) == "gif" && doc->frames.size() > 1;
  if (animation) {
    saved = doc->export_gif(params.path, scale);
  } else if (params.resize) {
    // resize holds width then height; scale is not used on this path.
    saved = doc->export_scaled(params.path, (*params.resize)[0], (*params.resize)[1]);
  } else {
    // An IFF is written as indexed planes unless 24 bits were asked for.
    saved = doc->save_file(params.path, !params.ilbm24, scale);
  }
  // A picture shrunk or stretched to another size keeps less than the page: not a save of it.
  if (saved && (animation || !params.resize)) doc->mark_saved(animation);
  // On failure mark_saved was skipped above, so the document keeps its unsaved state.
  if (!saved) return error_result(saved.error().text());
  return text_result("enregistré : " + params.path);
}

}  // namespace pixoria::mcp
