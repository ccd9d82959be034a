// A list of operations applied as one undo step and rolled back as a whole on the first error.
// Kept apart from undo.cpp so that the undo functions link without the executor.
#include <algorithm>
#include <utility>

#include "core/document/document.hpp"
#include "core/ops/op.hpp"

namespace pixoria::document {

BatchOutcome Document::apply_ops(std::span<const op::Op> ops) {
  // goto_frame alone needs no frame list: restoring goes back to the frame index.
  const bool with_frames = std::any_of(ops.begin(), ops.end(), [](const op::Op& o) {
    return o.get_if<op::AddFrames>() != nullptr || o.get_if<op::DeleteFrame>() != nullptr;
  });
  push_undo(snapshot(with_frames));
  const Color kept_fg = fg, kept_bg = bg;
  const Brush kept_brush = brush;
  const DrawMode kept_draw_mode = draw_mode;
  const FillKind kept_fill_kind = fill_kind;
  const uint8_t kept_fill_dither = fill_dither, kept_low = range_low, kept_high = range_high;

  for (size_t i = 0; i < ops.size(); ++i) {
    auto applied = apply(ops[i]);
    if (applied) continue;
    // The snapshot holds the layer stack as well: a layer opened by an earlier batch stays
    // open over the page it was opened on, and one opened here is gone.
    if (!undo_stack.empty()) {
      Snapshot before = std::move(undo_stack.back());
      undo_stack.pop_back();
      restore(std::move(before));
    }
    fg = kept_fg;
    bg = kept_bg;
    brush = kept_brush;
    draw_mode = kept_draw_mode;
    fill_kind = kept_fill_kind;
    fill_dither = kept_fill_dither;
    range_low = kept_low;
    range_high = kept_high;
    return {uint64_t(i), std::move(applied.error())};
  }
  ++revision;
  return {uint64_t(ops.size()), std::nullopt};
}

}  // namespace pixoria::document
