// The suggestion layer and its ghost overlay.
#include "core/document/suggestion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "core/ops/op.hpp"

namespace pixoria::suggestion {

bool is_stale(const Document& doc) {
  if (!doc.suggestion) return false;
  const Suggestion& s = *doc.suggestion;
  return s.frame != doc.frame_index || s.page.width() != doc.page.width() ||
         s.page.height() != doc.page.height() || s.page.kind() != doc.page.kind();
}

namespace {

// Calls visit(x0, y0, tw, th, y, marks) for each row y of each tile (x0, y0, tw × th) that can
// hold marks, with that row's marks; stops and returns false as soon as visit does. A tile still
// shared with the page holds none: set_suggestion compares only the tiles that the proposal does
// not share and leaves the others unmarked, and marks are only ever cleared afterwards. A mask
// shorter than the page marks nothing past its end.
template <class F>
bool each_tile_row(const Document& doc, F&& visit) {
  const Suggestion& s = *doc.suggestion;
  const uint32_t w = doc.page.width(), h = doc.page.height();
  constexpr uint32_t kTile = Surface::kTileSize;
  for (uint32_t ty = 0; ty < doc.page.tiles_y(); ++ty) {
    for (uint32_t tx = 0; tx < doc.page.tiles_x(); ++tx) {
      if (doc.page.shares_tile(s.page, tx, ty)) continue;
      const uint32_t x0 = tx * kTile, y0 = ty * kTile;
      const uint32_t tw = std::min(kTile, w - x0), th = std::min(kTile, h - y0);
      for (uint32_t y = y0; y < y0 + th; ++y) {
        const uint64_t base = uint64_t(y) * w + x0;
        std::span<const uint8_t> marks;
        if (base < s.mask.size()) {
          marks = {s.mask.data() + base, size_t(std::min<uint64_t>(tw, s.mask.size() - base))};
        }
        if (!visit(x0, y0, tw, th, y, marks)) return false;
      }
    }
  }
  return true;
}

bool holds_a_mark(std::span<const uint8_t> marks) {
  return !marks.empty() && std::memchr(marks.data(), 1, marks.size()) != nullptr;
}

}  // namespace

uint64_t marked_count(const Document& doc) {
  if (!doc.suggestion || is_stale(doc)) return 0;
  uint64_t count = 0;
  each_tile_row(doc, [&](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                         std::span<const uint8_t> marks) {
    // Each mark is 0 or 1; a row of a tile sums in 32 bits.
    uint32_t row = 0;
    for (const uint8_t m : marks) row += m;
    count += row;
    return true;
  });
  return count;
}

std::vector<GhostTile> compose_tiles(const Document& doc) {
  std::vector<GhostTile> out;
  if (!doc.suggestion || is_stale(doc)) return out;
  const Suggestion& s = *doc.suggestion;
  std::array<uint32_t, 256> regs{};
  for (uint32_t r = 0; r < 256; ++r) regs[r] = color::register_rgba(doc.palette, uint8_t(r));
  each_tile_row(doc, [&](uint32_t x0, uint32_t y0, uint32_t tw, uint32_t th, uint32_t y,
                         std::span<const uint8_t> m) {
    if (!holds_a_mark(m)) return true;
    // The first marked row of a tile opens its piece; rows come tile by tile.
    if (out.empty() || out.back().x != x0 || out.back().y != y0) {
      out.push_back(GhostTile{x0, y0, tw, th, {}});
      out.back().words.assign(size_t(tw) * th, 0);
    }
    uint32_t* row = out.back().words.data() + size_t(y - y0) * tw;
    const auto put = [&](uint32_t x, uint32_t word) {
      if (m[x - x0] == 1) row[x - x0] = word | 0xFF000000u;
    };
    const uint32_t x1 = x0 + uint32_t(m.size()) - 1;
    if (s.page.is_indexed()) {
      s.page.for_row_index(y, x0, x1, [&](const uint8_t* src, uint32_t x, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) put(x + i, regs[src[i]]);
      });
    } else {
      s.page.for_row_rgba(y, x0, x1, [&](const uint32_t* src, uint32_t x, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) put(x + i, src[i]);
      });
    }
    return true;
  });
  return out;
}

}  // namespace pixoria::suggestion

namespace pixoria::document {

namespace {

using suggestion::words_differ;

// Every register as its RGBA word, so that a row of either kind reads as words.
std::array<uint32_t, 256> register_words(const Palette& palette) {
  std::array<uint32_t, 256> out{};
  for (uint32_t r = 0; r < 256; ++r) out[r] = color::register_rgba(palette, uint8_t(r));
  return out;
}

// Pixels x0..x1 of row y as RGBA words, from out[0].
void read_segment(const Surface& s, uint32_t y, uint32_t x0, uint32_t x1,
                  const std::array<uint32_t, 256>& regs, std::vector<uint32_t>& out) {
  out.resize(size_t(x1 - x0) + 1);
  if (s.is_indexed()) {
    s.for_row_index(y, x0, x1, [&](const uint8_t* row, uint32_t x, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) out[x - x0 + i] = regs[row[i]];
    });
  } else {
    s.for_row_rgba(y, x0, x1, [&](const uint32_t* row, uint32_t x, uint32_t n) {
      std::copy(row, row + n, out.begin() + (x - x0));
    });
  }
}

// The largest s with s * s <= v.
int64_t isqrt(int64_t v) {
  if (v <= 0) return 0;
  auto s = int64_t(std::sqrt(double(v)));
  while (s > 0 && __int128(s) * s > v) --s;
  while (__int128(s + 1) * (s + 1) <= v) ++s;
  return s;
}

// Whether the mask marks pixel i; a mask shorter than the page marks nothing past its end.
bool marked(const std::vector<uint8_t>& mask, uint64_t i) {
  return i < mask.size() && mask[i] == 1;
}

// Whether any pixel is still marked; reads only the tiles that can hold marks.
bool any_marked(const Document& doc) {
  return !suggestion::each_tile_row(doc, [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                            std::span<const uint8_t> marks) {
    return !suggestion::holds_a_mark(marks);
  });
}

// Copies the marked pixels of row y between columns c0 and c1 from the proposal into the page,
// clearing their marks; returns how many.
uint64_t accept_row(Surface& page, const Surface& proposal, std::vector<uint8_t>& mask, uint32_t y,
                    uint32_t c0, uint32_t c1) {
  const uint64_t base = uint64_t(y) * page.width();
  uint64_t copied = 0;
  uint32_t c = c0;
  while (c <= c1) {
    if (!marked(mask, base + c)) {
      ++c;
      continue;
    }
    uint32_t end = c;
    while (end < c1 && marked(mask, base + end + 1)) ++end;
    // One run of marks: written through the row access, which unshares only the tiles it visits.
    if (page.is_indexed()) {
      page.for_row_index_mut(y, c, end, [&](uint8_t* row, uint32_t x, uint32_t n) {
        proposal.for_row_index(y, x, x + n - 1, [&](const uint8_t* src, uint32_t sx, uint32_t m) {
          std::copy(src, src + m, row + (sx - x));
        });
      });
    } else {
      page.for_row_rgba_mut(y, c, end, [&](uint32_t* row, uint32_t x, uint32_t n) {
        proposal.for_row_rgba(y, x, x + n - 1, [&](const uint32_t* src, uint32_t sx, uint32_t m) {
          std::copy(src, src + m, row + (sx - x));
        });
      });
    }
    std::memset(mask.data() + base + c, 0, size_t(end - c) + 1);
    copied += uint64_t(end - c) + 1;
    if (end == c1) break;
    c = end + 1;
  }
  return copied;
}

// The net change of the layer stack that a list makes when every operation succeeds: false when
// it closes a layer that was open before it or leaves one of its own open.
bool keeps_layer_stack(std::span<const op::Op> ops) {
  int64_t depth = 0;
  for (const op::Op& o : ops) {
    if (o.get_if<op::LayerBegin>()) ++depth;
    if (o.get_if<op::LayerEnd>() && --depth < 0) return false;
  }
  return depth == 0;
}

}  // namespace

BatchOutcome Document::apply_suggestion(std::span<const op::Op> ops, std::string note) {
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].get_if<op::SetPalette>() || ops[i].get_if<op::SetCycles>()) {
      return {uint64_t(i), CoreError::message(std::string(suggestion::kPaletteMessage))};
    }
  }

  // Surface copies share their tiles, so keeping the page, the frames and the layer stack aside
  // costs only the tiles that the operations then paint.
  const Surface kept_page = page;
  const Palette kept_palette = palette;
  const std::vector<CycleRange> kept_cycles = cycles;
  const std::vector<Surface> kept_frames = frames;
  const std::vector<Surface> kept_layers = layers;
  const Color kept_fg = fg, kept_bg = bg;
  const Brush kept_brush = brush;
  const FillKind kept_fill_kind = fill_kind;
  const uint8_t kept_fill_dither = fill_dither, kept_low = range_low, kept_high = range_high;
  const DrawMode kept_draw_mode = draw_mode;
  const uint64_t kept_frame_index = frame_index;
  // The stacks are moved aside, so the batch's own snapshot can neither drop the oldest step nor
  // empty the redo stack.
  UndoStack kept_undo = std::move(undo_stack);
  UndoStack kept_redo = std::move(redo_stack);
  undo_stack.clear();
  redo_stack.clear();

  BatchOutcome outcome = apply_ops(ops);

  Surface proposal = std::move(page);
  page = kept_page;
  palette = kept_palette;
  cycles = kept_cycles;
  frames = kept_frames;
  layers = kept_layers;
  fg = kept_fg;
  bg = kept_bg;
  brush = kept_brush;
  fill_kind = kept_fill_kind;
  fill_dither = kept_fill_dither;
  range_low = kept_low;
  range_high = kept_high;
  draw_mode = kept_draw_mode;
  undo_stack = std::move(kept_undo);
  redo_stack = std::move(kept_redo);

  if (outcome.error) {
    frame_index = kept_frame_index;
    return outcome;
  }
  const auto refuse = [&](std::string_view message) {
    frame_index = kept_frame_index;
    return BatchOutcome{uint64_t(ops.size()), CoreError::message(std::string(message))};
  };
  if (frame_index != kept_frame_index || proposal.width() != page.width() ||
      proposal.height() != page.height()) {
    return refuse(suggestion::kFrameMessage);
  }
  // A layer left open, or one closed that was open before, would make the proposal a layer
  // compared with the page (or the reverse), and accepting it would write its transparent
  // pixels into the page.
  if (!keeps_layer_stack(ops)) return refuse(suggestion::kLayerMessage);
  if (proposal.kind() != page.kind()) return refuse(suggestion::kKindMessage);

  return {set_suggestion(std::move(proposal), std::move(note)), std::nullopt};
}

uint64_t Document::set_suggestion(Surface proposal, std::string note) {
  const uint32_t w = page.width(), h = page.height();
  // The mask of a replaced suggestion is reused: on large pages its allocation costs more than
  // the comparison.
  std::vector<uint8_t> mask;
  if (suggestion) mask = std::move(suggestion->mask);
  mask.assign(size_t(w) * h, 0);
  const uint32_t cols = std::min(w, proposal.width());
  const uint32_t rows = std::min(h, proposal.height());
  // A proposal made from the page still shares the tiles that its operations did not paint:
  // those hold the same pixels and need no comparison.
  const bool same_tiles =
      proposal.width() == w && proposal.height() == h && proposal.kind() == page.kind();
  const auto regs = register_words(palette);
  constexpr uint32_t kTile = Surface::kTileSize;
  std::vector<uint32_t> here, proposed;
  uint64_t count = 0;
  for (uint32_t ty = 0; ty * kTile < rows; ++ty) {
    const uint32_t y1 = std::min(rows, (ty + 1) * kTile);
    for (uint32_t tx = 0; tx * kTile < cols; ++tx) {
      if (same_tiles && page.shares_tile(proposal, tx, ty)) continue;
      const uint32_t x0 = tx * kTile, x1 = std::min(cols, x0 + kTile) - 1;
      for (uint32_t y = ty * kTile; y < y1; ++y) {
        read_segment(page, y, x0, x1, regs, here);
        read_segment(proposal, y, x0, x1, regs, proposed);
        uint8_t* m = mask.data() + size_t(y) * w + x0;
        for (uint32_t i = 0; i <= x1 - x0; ++i) {
          const bool differs = words_differ(here[i], proposed[i]);
          m[i] = uint8_t(differs);
          count += differs;
        }
      }
    }
  }
  const uint64_t serial = suggestion ? suggestion->serial + 1 : 0;
  suggestion =
      Suggestion{std::move(proposal), std::move(mask), std::move(note), frame_index, serial};
  ++proposals;
  ++revision;
  return count;
}

uint64_t Document::accept_suggestion(std::optional<AcceptDisc> disc) {
  if (!suggestion) return 0;
  if (suggestion::is_stale(*this)) {
    suggestion.reset();
    ++revision;
    return 0;
  }
  Suggestion& s = *suggestion;
  const int64_t w = page.width(), h = page.height();
  uint64_t copied = 0;
  if (!disc) {
    for (int64_t y = 0; y < h; ++y) {
      copied += accept_row(page, s.page, s.mask, uint32_t(y), 0, uint32_t(w - 1));
    }
  } else {
    // Everything in 64 bits: centres and radii are outside numbers of the full 32-bit range.
    const int64_t x = disc->x, y = disc->y, r = disc->r;
    const int64_t r2 = r * r;
    const int64_t y0 = std::max<int64_t>(y - r, 0), y1 = std::min<int64_t>(h - 1, y + r);
    const int64_t x0 = std::max<int64_t>(x - r, 0), x1 = std::min<int64_t>(w - 1, x + r);
    for (int64_t l = y0; l <= y1 && x0 <= x1; ++l) {
      const int64_t dy = l - y;
      const int64_t half = isqrt(r2 - dy * dy);
      const int64_t c0 = std::max(x0, x - half), c1 = std::min(x1, x + half);
      if (c0 > c1) continue;
      copied += accept_row(page, s.page, s.mask, uint32_t(l), uint32_t(c0), uint32_t(c1));
    }
  }
  ++s.serial;
  if (!disc || !any_marked(*this)) suggestion.reset();
  if (copied > 0) ++revision;
  return copied;
}

std::optional<std::vector<uint32_t>> Document::compose_rgba() const {
  if (!suggestion || suggestion::is_stale(*this)) return std::nullopt;
  const Suggestion& s = *suggestion;
  const uint32_t w = page.width(), h = page.height();
  std::vector<uint32_t> out(size_t(w) * h, 0);
  const auto regs = register_words(palette);
  std::vector<uint32_t> row;
  for (uint32_t y = 0; y < h; ++y) {
    const uint64_t base = uint64_t(y) * w;
    if (base >= s.mask.size()) break;
    const uint8_t* m = s.mask.data() + base;
    const uint64_t n = std::min<uint64_t>(w, s.mask.size() - base);
    if (std::memchr(m, 1, n) == nullptr) continue;
    read_segment(s.page, y, 0, w - 1, regs, row);
    for (uint64_t x = 0; x < n; ++x) {
      if (m[x] == 1) out[base + x] = row[x] | 0xFF000000u;
    }
  }
  return out;
}

}  // namespace pixoria::document
