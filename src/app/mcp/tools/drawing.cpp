/*
 * Drawing and palette tools: each change becomes a list of operations applied to the page in one
 * locked call, and a refused list turns into an error result. Palette reads copy the palette under
 * the lock, then format it outside.
 */
#include "app/mcp/tools/drawing.hpp"

#include <fmt/format.h>

#include <span>
#include <utility>

namespace pixoria::mcp {

ToolResult apply_ops(SharedState& state, std::vector<op::Op> ops, bool preview) {
  const size_t n = ops.size();
  BatchOutcome outcome;
  {
    auto doc = state.document.lock();
    outcome = doc->apply_ops(std::span<const op::Op>(ops));
  }
  // A refused list is neither logged nor summarised; the message states that the batch was
  // cancelled.
  if (outcome.error) {
    return error_result(fmt::format("opération {} refusée : {} (lot annulé)", outcome.count,
                                    outcome.error->text()));
  }
  log_action_owned(state, fmt::format("IA : {} opération(s)", n));
  ToolResult result =
      text_result(fmt::format("{} opération(s) dessinée(s) ; {}", n, page_summary(state)));
  // The picture is taken only after the lock above is released.
  if (preview) add_page_png(result, state, kPreviewTarget);
  return result;
}

std::vector<op::Op> palette_ops(uint8_t start, const std::vector<std::string>& colors) {
  std::vector<op::Op> ops;
  // start + i is computed in size_t, so it cannot wrap: start 250 with ten colours writes
  // registers 250 to 255 and drops the other four.
  for (size_t i = 0; i < colors.size() && start + i <= 255; ++i) {
    ops.emplace_back(op::SetPalette{uint8_t(start + i), colors[i]});
  }
  return ops;
}

std::vector<std::string> palette_hex(const Palette& palette) {
  std::vector<std::string> out;
  out.reserve(256);
  for (size_t r = 0; r < 256; ++r)
    out.push_back(color::to_hex(color::register_rgba(palette, uint8_t(r))));
  return out;
}

ToolResult draw(SharedState& state, DrawParams params) {
  return apply_ops(state, std::move(params.ops), params.preview);
}

ToolResult set_palette(SharedState& state, const PaletteParams& params) {
  // Palette writes never attach a preview.
  return apply_ops(state, palette_ops(params.start, params.colors), false);
}

ToolResult get_palette(SharedState& state) {
  Palette palette;
  {
    auto doc = state.document.lock();
    // A copy, so that the hex formatting below runs without the document lock.
    palette = doc->palette;
  }
  std::string text = "[";
  for (const std::string& hex : palette_hex(palette)) {
    // Anything past the opening bracket means an entry was already written, so the comma goes
    // before every entry but the first.
    if (text.size() > 1) text += ',';
    text += '"';
    text += hex;
    text += '"';
  }
  text += ']';
  return text_result(std::move(text));
}

}  // namespace pixoria::mcp
