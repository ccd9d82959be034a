#include "core/document/frames.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace pixoria::frames {

uint64_t whole_steps(float rate, double t) {
  const double steps = double(rate) * t;
  if (!(steps > 0.0)) return 0;  // negative, zero or NaN
  // 2^64 is exactly representable; anything at or beyond it saturates.
  if (steps >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(steps);
}

Palette palette_at(const Palette& palette, std::span<const CycleRange> cycles, double t) {
  Palette out = palette;
  for (const CycleRange& r : cycles) {
    if (!r.active || r.high <= r.low || !(r.rate > 0.0f)) continue;
    const uint32_t n = uint32_t(r.high) - r.low + 1;
    const uint32_t d = uint32_t(whole_steps(r.rate, t) % n);
    const uint32_t e = r.reverse ? d : n - d;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t dst = r.low + k, src = r.low + (e + k) % n;
      for (int ch = 0; ch < 3; ++ch) out[3 * dst + ch] = palette[3 * src + ch];
    }
  }
  return out;
}

}  // namespace pixoria::frames

namespace pixoria::document {

namespace {

// Pixel bytes of one frame of the page's size and kind.
uint64_t frame_bytes(const Surface& s) {
  return uint64_t(s.width()) * s.height() * (s.is_rgba() ? 4 : 1);
}

}  // namespace

void Document::store_frame() {
  if (frames.empty()) {
    frames.push_back(page);
    frame_index = 0;
    return;
  }
  // Fields are public; never write outside the list even if a caller broke the invariant.
  frame_index = std::min<uint64_t>(frame_index, frames.size() - 1);
  frames[frame_index] = page;
}

void Document::goto_frame(uint64_t index) {
  store_frame();
  frame_index = std::min<uint64_t>(index, frames.size() - 1);
  page = frames[frame_index];
  ++revision;
}

CoreResult<void> Document::add_frames(uint32_t count, bool copy) {
  const uint64_t added = std::min(count, frames::kMaxAddedFrames);
  // Checked before anything changes: each frame is a whole page, and large pages reach
  // gigabytes within a few frames once they are painted apart.
  const uint64_t total = std::max<uint64_t>(frames.size(), 1) + added;
  const uint64_t per_frame = frame_bytes(page);
  if (added > 0 && total > frames::kFrameMemoryBudget / per_frame) {
    return fail(CoreError::message(
        fmt::format("add_frames : trop d'images pour la mémoire ({} demandées)", count)));
  }
  store_frame();
  Surface added_frame = page;
  if (!copy) {
    added_frame = page.is_rgba()
                      ? Surface::new_rgba(page.width(), page.height(), bg.as_rgba(palette))
                      : Surface::new_indexed(
                            page.width(), page.height(),
                            bg.is_index() ? bg.reg() : color::nearest_register(palette, bg.word()));
  }
  // Copies share the tiles of the one frame they come from until they are painted.
  frames.insert(frames.begin() + std::ptrdiff_t(frame_index + 1), size_t(added), added_frame);
  ++revision;
  return {};
}

void Document::delete_frame() {
  store_frame();
  if (frames.size() < 2) return;
  frames.erase(frames.begin() + std::ptrdiff_t(frame_index));
  frame_index = std::min<uint64_t>(frame_index, frames.size() - 1);
  page = frames[frame_index];
  ++revision;
}

CoreResult<std::vector<std::reference_wrapper<const Surface>>> Document::frame_list(
    uint64_t start, uint64_t end) const {
  std::vector<std::reference_wrapper<const Surface>> out;
  if (start >= end) return out;
  // At most frames.size() + 1 indices are valid (the list and the current one), so the loop
  // meets a refused index within that many steps whatever range was asked for.
  out.reserve(size_t(std::min<uint64_t>(end - start, frames.size() + 1)));
  for (uint64_t i = start; i < end; ++i) {
    if (i == frame_index) {
      out.emplace_back(page);
    } else if (i < frames.size()) {
      out.emplace_back(frames[i]);
    } else {
      return fail(CoreError::message(
          fmt::format("frame_list : l'image {} n'existe pas ({} images)", i, frames.size())));
    }
  }
  return out;
}

std::vector<std::reference_wrapper<const Surface>> Document::animation() const {
  if (frames.empty()) return {std::cref(page)};
  // Every index below frames.size() names a frame, so this range is never refused.
  return *frame_list(0, frames.size());
}

Palette Document::palette_at(double t) const { return frames::palette_at(palette, cycles, t); }

}  // namespace pixoria::document
