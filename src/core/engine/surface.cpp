/*
 * Implements the tiled pixel store: construction and blank fills, row-by-row building, pixel
 * writes with compositing, kind conversion, cropping, canvas resizing, flips, quarter turn,
 * nearest-neighbour scaling, and export to contiguous bytes. Pixels are reached through tiles
 * handed out by shared pointers. Readers go through tile() or the const row walkers. Writers go
 * through mut_tile() or the _mut walkers, which clone a shared tile before touching it. The
 * private constructor leaves every tile handle null, so each public path must call fill_raw or
 * RowWriter before any pixel is read.
 */
#include "core/engine/surface.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <unordered_map>

namespace pixoria::surface {

namespace {
// One counter for all surfaces and threads. Relaxed ordering is enough because only the uniqueness
// of each value matters.
std::atomic<uint64_t> g_tile_version{0};
}

// Returns the value after the increment, so the first version handed out is 1 and a default Tile's
// version of 0 never matches one.
uint64_t next_tile_version() { return g_tile_version.fetch_add(1, std::memory_order_relaxed) + 1; }

Surface::Surface() : Surface(Kind::Indexed, 1, 1) { fill_raw(0, 0); }

// Tile counts round up, so a width of 300 gives (300 + 255) >> 8 = 2 columns of tiles. tiles_
// starts as null handles.
Surface::Surface(Kind kind, uint32_t w, uint32_t h)
    : kind_(kind),
      width_(clamp_side(w)),
      height_(clamp_side(h)),
      tiles_x_((width_ + kTileSize - 1) >> kTileBits),
      tiles_y_((height_ + kTileSize - 1) >> kTileBits),
      tiles_(size_t(tiles_x_) * tiles_y_) {}

// Fills every tile with one value; tiles of equal size share one buffer until written.
void Surface::fill_raw(uint8_t reg, uint32_t word, bool missing_only) {
  // Keyed by tile size, so at most four buffers are made: full, right edge, bottom edge and
  // corner. For example, a 300×300 page gets 256×256, 44×256, 256×44 and 44×44.
  std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<Tile>> made;
  const uint64_t version = next_tile_version();
  for (uint32_t ty = 0; ty < tiles_y_; ++ty) {
    for (uint32_t tx = 0; tx < tiles_x_; ++tx) {
      // With missing_only set, tiles already present are kept; RowWriter::finish uses this for
      // bands never begun.
      if (missing_only && tiles_[ty * tiles_x_ + tx]) continue;
      const uint32_t tw = std::min(kTileSize, width_ - (tx << kTileBits));
      const uint32_t th = std::min(kTileSize, height_ - (ty << kTileBits));
      // Later tiles of the same size reuse this handle, so a fresh page holds few buffers;
      // mut_tile clones one on its first write.
      auto& slot = made[{tw, th}];
      if (!slot) {
        slot = std::make_shared<Tile>();
        slot->w = tw;
        slot->h = th;
        slot->version = version;
        if (kind_ == Kind::Indexed) {
          slot->index.assign(size_t(tw) * th, reg);
        } else {
          slot->rgba.assign(size_t(tw) * th, word);
        }
      }
      tiles_[ty * tiles_x_ + tx] = slot;
    }
  }
}

Surface::RowWriter::RowWriter(Kind kind, uint32_t w, uint32_t h) : s_(kind, w, h) {}

// Makes every tile of the band holding row y_, sized to the surface edge. The pixels are left
// unset because the rows written next cover them.
void Surface::RowWriter::start_band() {
  const uint32_t ty = y_ >> kTileBits;
  const uint32_t th = std::min(kTileSize, s_.height_ - (ty << kTileBits));
  const uint64_t version = next_tile_version();
  for (uint32_t tx = 0; tx < s_.tiles_x_; ++tx) {
    auto t = std::make_shared<Tile>();
    t->w = std::min(kTileSize, s_.width_ - (tx << kTileBits));
    t->h = th;
    t->version = version;
    if (s_.is_indexed()) {
      t->index.resize(size_t(t->w) * th);
    } else {
      t->rgba.resize(size_t(t->w) * th);
    }
    s_.tiles_[ty * s_.tiles_x_ + tx] = std::move(t);
  }
}

// Rvalue-qualified because it moves the surface out, leaving the writer spent.
Surface Surface::RowWriter::finish() && {
  // The rest of the band under way is cleared; bands never begun share blank tiles.
  const uint32_t ly = y_ & (kTileSize - 1);
  // ly != 0 means a band was begun but not completed. When ly is 0, the next band's tiles were
  // never made and stay null for fill_raw below.
  if (y_ < s_.height_ && ly != 0) {
    const uint32_t ty = y_ >> kTileBits;
    for (uint32_t tx = 0; tx < s_.tiles_x_; ++tx) {
      Tile& t = *s_.tiles_[ty * s_.tiles_x_ + tx];
      // Rows from ly to the tile's end were never written, so they are zeroed in place rather than
      // left unset.
      const size_t from = size_t(ly) * t.w;
      if (s_.is_indexed()) {
        std::fill(t.index.begin() + from, t.index.end(), uint8_t(0));
      } else {
        std::fill(t.rgba.begin() + from, t.rgba.end(), 0u);
      }
    }
  }
  s_.fill_raw(0, 0, true);
  // Moving y_ to the end makes any later row call return at once.
  y_ = s_.height_;
  return std::move(s_);
}

Surface Surface::new_indexed(uint32_t w, uint32_t h, uint8_t reg) {
  Surface s(Kind::Indexed, w, h);
  s.fill_raw(reg, 0);
  return s;
}

Surface Surface::new_rgba(uint32_t w, uint32_t h, uint32_t word) {
  Surface s(Kind::Rgba, w, h);
  s.fill_raw(0, word);
  return s;
}

// The source stride is the caller's width before clamping, while only the clamped width is copied
// per row.
Surface Surface::from_indexed(uint32_t w, uint32_t h, std::span<const uint8_t> px) {
  Surface s = new_indexed(w, h, 0);
  const size_t sw = w;
  for (uint32_t y = 0; y < s.height_; ++y) {
    // A short source stops the copy here, and the remaining rows keep new_indexed's 0. For
    // example, w = 3, h = 2 with four bytes fills row 0 and only pixel (0, 1).
    if (size_t(y) * sw >= px.size()) break;
    const size_t avail = std::min<size_t>(s.width_, px.size() - size_t(y) * sw);
    if (avail == 0) break;
    s.for_row_index_mut(y, 0, uint32_t(avail - 1), [&](uint8_t* row, uint32_t x, uint32_t n) {
      std::memcpy(row, px.data() + size_t(y) * sw + x, n);
    });
  }
  return s;
}

// Same as from_indexed for 32-bit words, so the copy is n * 4 bytes.
Surface Surface::from_rgba(uint32_t w, uint32_t h, std::span<const uint32_t> px) {
  Surface s = new_rgba(w, h, 0);
  const size_t sw = w;
  for (uint32_t y = 0; y < s.height_; ++y) {
    if (size_t(y) * sw >= px.size()) break;
    const size_t avail = std::min<size_t>(s.width_, px.size() - size_t(y) * sw);
    if (avail == 0) break;
    s.for_row_rgba_mut(y, 0, uint32_t(avail - 1), [&](uint32_t* row, uint32_t x, uint32_t n) {
      std::memcpy(row, px.data() + size_t(y) * sw + x, n * 4);
    });
  }
  return s;
}

// Points outside the surface are ignored, so callers need not clip.
void Surface::put(int32_t x, int32_t y, Color c, const Palette& pal) {
  if (!contains(x, y)) return;
  if (is_rgba()) {
    if (c.is_index()) {
      set_rgba(x, y, color::register_rgba(pal, c.reg()));
      return;
    }
    // A register colour on an RGBA page is written as the palette colour, with no blending.
    const uint32_t w = c.word();
    const uint32_t sa = color::alpha(w);
    if (sa == 255) {
      set_rgba(x, y, w);
      return;
    }
    if (sa == 0) return;
    const uint32_t d = rgba_at(x, y);
    const uint32_t da = color::alpha(d);
    // Source-over: f is the destination's remaining weight scaled by 255. With sa = 128 and da =
    // 255, f = 127 × 255 = 32385 and oa = 128 + 127 = 255.
    const uint32_t f = (255 - sa) * da;
    const uint32_t oa = sa + f / 255;
    if (oa == 0) {
      set_rgba(x, y, 0);
      return;
    }
    // Each channel is weighted by the two coverages and divided by the output alpha. In the
    // example above, red 255 over red 0 gives (255 × 128 + 0) / 255 = 128.
    auto ch = [&](uint32_t sc, uint32_t dc) {
      return std::min<uint32_t>(255, (sc * sa + dc * f / 255) / oa);
    };
    set_rgba(x, y,
             color::rgba(ch(color::red(w), color::red(d)), ch(color::green(w), color::green(d)),
                         ch(color::blue(w), color::blue(d)), oa));
    return;
  }
  if (c.is_index()) {
    set_index(x, y, c.reg());
    return;
  }
  // On an indexed page, an RGBA colour below half alpha writes nothing; otherwise it snaps to its
  // nearest register.
  if (color::alpha(c.word()) < 128) return;
  set_index(x, y, color::nearest_register(pal, c.word()));
}

// The colour is resolved once for the surface's kind, then fill_raw rebuilds every tile,
// discarding the old handles.
void Surface::fill(Color c, const Palette& pal) {
  if (is_rgba()) {
    fill_raw(0, c.is_index() ? color::register_rgba(pal, c.reg()) : c.word());
  } else {
    fill_raw(c.is_index() ? c.reg() : color::nearest_register(pal, c.word()), 0);
  }
}

Surface Surface::converted(bool to_indexed, const Palette& pal) const {
  // Same kind returns a copy that shares every tile.
  if (to_indexed == is_indexed()) return *this;
  Surface out(to_indexed ? Kind::Indexed : Kind::Rgba, width_, height_);
  out.fill_raw(0, 0);
  if (to_indexed) {
    // Alpha takes no part in the match, so the table is keyed on RGB (bounded by 2^24 entries
    // in the worst case, but one entry per distinct colour in practice).
    std::unordered_map<uint32_t, uint8_t> memo;
    for (uint32_t y = 0; y < height_; ++y) {
      // Each source row is gathered into one contiguous buffer first, because its tile pieces need
      // not line up with the destination's pieces.
      std::vector<uint32_t> src(width_);
      for_row_rgba(y, 0, width_ - 1, [&](const uint32_t* row, uint32_t x, uint32_t n) {
        std::memcpy(src.data() + x, row, n * 4);
      });
      out.for_row_index_mut(y, 0, width_ - 1, [&](uint8_t* row, uint32_t x, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
          // The mask keeps the low three bytes, the RGB part of the word, so pixels differing only
          // in alpha share one lookup.
          const uint32_t key = src[x + i] & 0xFFFFFFu;
          auto it = memo.find(key);
          if (it == memo.end()) it = memo.emplace(key, color::nearest_register(pal, key)).first;
          row[i] = it->second;
        }
      });
    }
  } else {
    // Every register's colour is precomputed, so each pixel costs one table read.
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = color::register_rgba(pal, uint8_t(i));
    for (uint32_t ty = 0; ty < tiles_y_; ++ty) {
      for (uint32_t tx = 0; tx < tiles_x_; ++tx) {
        const Tile& s = tile(tx, ty);
        Tile& d = out.mut_tile(tx, ty);
        // Both surfaces have the same width and height, so their tiles match one for one in size.
        // mut_tile unshares the blank tiles that fill_raw gave out.
        for (size_t i = 0; i < s.index.size(); ++i) d.rgba[i] = lut[s.index[i]];
      }
    }
  }
  return out;
}

// Parts of the rectangle outside the source stay 0. The output sides are clamped like any new
// surface.
Surface Surface::crop(int32_t x, int32_t y, uint32_t w, uint32_t h) const {
  Surface out(kind_, w, h);
  out.fill_raw(0, 0);
  const int64_t x0 = std::max<int64_t>(x, 0);
  // x0..x1 is the half-open run of source columns that the clamped output can receive. If it is
  // empty, the whole crop stays blank.
  const int64_t x1 = std::min<int64_t>(int64_t(x) + out.width_, width_);
  if (x0 >= x1) return out;
  for (uint32_t j = 0; j < out.height_; ++j) {
    const int64_t sy = int64_t(y) + j;
    if (sy < 0 || sy >= height_) continue;
    const uint32_t dx0 = uint32_t(x0 - x), dx1 = uint32_t(x1 - 1 - x);
    if (is_indexed()) {
      out.for_row_index_mut(j, dx0, dx1, [&](uint8_t* row, uint32_t dx, uint32_t n) {
        for_row_index(uint32_t(sy), uint32_t(dx + x), uint32_t(dx + x + n - 1),
                      [&](const uint8_t* src, uint32_t sx, uint32_t m) {
                        // Source column sx lands at output column sx - x, and dx is where this
                        // output piece starts. For example, with x = -10, source column 0 goes to
                        // output column 10.
                        std::memcpy(row + (sx - x - dx), src, m);
                      });
      });
    } else {
      out.for_row_rgba_mut(j, dx0, dx1, [&](uint32_t* row, uint32_t dx, uint32_t n) {
        for_row_rgba(uint32_t(sy), uint32_t(dx + x), uint32_t(dx + x + n - 1),
                     [&](const uint32_t* src, uint32_t sx, uint32_t m) {
                       std::memcpy(row + (sx - x - dx), src, m * 4);
                     });
      });
    }
  }
  return out;
}

// Old content stays anchored at the top-left. Any area gained takes colour c, and any area lost is
// cut away.
void Surface::resized_canvas(uint32_t w, uint32_t h, Color c, const Palette& pal) {
  Surface out(kind_, w, h);
  out.fill(c, pal);
  // Both sides of both surfaces are at least 1, so cw - 1 never underflows.
  const uint32_t cw = std::min(width_, out.width_), chh = std::min(height_, out.height_);
  for (uint32_t y = 0; y < chh; ++y) {
    if (is_indexed()) {
      out.for_row_index_mut(y, 0, cw - 1, [&](uint8_t* row, uint32_t x, uint32_t n) {
        for_row_index(y, x, x + n - 1, [&](const uint8_t* src, uint32_t sx, uint32_t m) {
          std::memcpy(row + (sx - x), src, m);
        });
      });
    } else {
      out.for_row_rgba_mut(y, 0, cw - 1, [&](uint32_t* row, uint32_t x, uint32_t n) {
        for_row_rgba(y, x, x + n - 1, [&](const uint32_t* src, uint32_t sx, uint32_t m) {
          std::memcpy(row + (sx - x), src, m * 4);
        });
      });
    }
  }
  *this = std::move(out);
}

// The flips and the quarter turn go row by row, so a full page never exists twice in contiguous
// form on top of its tiles.
namespace {
// T picks the plane by its size: 1 byte for registers, otherwise RGBA words. It must match the
// surface's kind.
template <class T>
void read_row(const Surface& s, uint32_t y, std::vector<T>& row) {
  row.resize(s.width());
  const auto copy = [&](const T* src, uint32_t x, uint32_t n) {
    std::memcpy(row.data() + x, src, size_t(n) * sizeof(T));
  };
  if constexpr (sizeof(T) == 1) {
    s.for_row_index(y, 0, s.width() - 1, copy);
  } else {
    s.for_row_rgba(y, 0, s.width() - 1, copy);
  }
}
template <class T>
void write_row(Surface& s, uint32_t y, const std::vector<T>& row) {
  const auto copy = [&](T* dst, uint32_t x, uint32_t n) {
    std::memcpy(dst, row.data() + x, size_t(n) * sizeof(T));
  };
  if constexpr (sizeof(T) == 1) {
    s.for_row_index_mut(y, 0, s.width() - 1, copy);
  } else {
    s.for_row_rgba_mut(y, 0, s.width() - 1, copy);
  }
}
template <class T>
void flip_rows_x(Surface& s) {
  std::vector<T> row;
  for (uint32_t y = 0; y < s.height(); ++y) {
    read_row(s, y, row);
    std::reverse(row.begin(), row.end());
    write_row(s, y, row);
  }
}
template <class T>
void flip_rows_y(Surface& s) {
  std::vector<T> top, bottom;
  // Rows are swapped in pairs from both ends toward the middle. A middle row of an odd height
  // stays put, and a height of 1 does nothing.
  for (uint32_t y = 0, z = s.height() - 1; y < z; ++y, --z) {
    read_row(s, y, top);
    read_row(s, z, bottom);
    write_row(s, y, bottom);
    write_row(s, z, top);
  }
}
}  // namespace

void Surface::flip_x() {
  if (is_indexed()) {
    flip_rows_x<uint8_t>(*this);
  } else {
    flip_rows_x<uint32_t>(*this);
  }
}

void Surface::flip_y() {
  if (is_indexed()) {
    flip_rows_y<uint8_t>(*this);
  } else {
    flip_rows_y<uint32_t>(*this);
  }
}

Surface Surface::rotated90() const {
  // New pixel (i, j) is source pixel (j, old height - 1 - i): each new row is a source column
  // read upwards.
  Surface out(kind_, height_, width_);
  out.fill_raw(0, 0);
  for (uint32_t j = 0; j < out.height_; ++j) {
    if (is_indexed()) {
      out.for_row_index_mut(j, 0, out.width_ - 1, [&](uint8_t* row, uint32_t x, uint32_t n) {
        // Output row j reads source column j from the bottom up. For a 3×2 source, output (0, 0)
        // is source (0, 1), a quarter turn clockwise.
        for (uint32_t i = 0; i < n; ++i) row[i] = index_at(j, height_ - 1 - (x + i));
      });
    } else {
      out.for_row_rgba_mut(j, 0, out.width_ - 1, [&](uint32_t* row, uint32_t x, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) row[i] = rgba_at(j, height_ - 1 - (x + i));
      });
    }
  }
  return out;
}

Surface Surface::scaled(uint32_t w, uint32_t h) const {
  const uint32_t nw = clamp_side(w), nh = clamp_side(h);
  std::vector<uint32_t> xs(nw);
  // Nearest-neighbour sampling by floor(x × width / nw), with the columns computed once per call.
  // Width 4 scaled to 6 samples columns 0, 0, 1, 2, 2, 3.
  for (uint32_t x = 0; x < nw; ++x) xs[x] = uint32_t(uint64_t(x) * width_ / nw);
  Surface out(kind_, nw, nh);
  out.fill_raw(0, 0);
  for (uint32_t y = 0; y < nh; ++y) {
    const uint32_t sy = uint32_t(uint64_t(y) * height_ / nh);
    if (is_indexed()) {
      out.for_row_index_mut(y, 0, nw - 1, [&](uint8_t* row, uint32_t x, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) row[i] = index_at(xs[x + i], sy);
      });
    } else {
      out.for_row_rgba_mut(y, 0, nw - 1, [&](uint32_t* row, uint32_t x, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) row[i] = rgba_at(xs[x + i], sy);
      });
    }
  }
  return out;
}

std::vector<uint8_t> Surface::indices() const {
  // A surface of the other kind gets an empty vector.
  std::vector<uint8_t> out(is_indexed() ? size_t(width_) * height_ : 0);
  if (!is_indexed()) return out;
  for (uint32_t y = 0; y < height_; ++y)
    for_row_index(y, 0, width_ - 1, [&](const uint8_t* row, uint32_t x, uint32_t n) {
      std::memcpy(out.data() + size_t(y) * width_ + x, row, n);
    });
  return out;
}

std::vector<uint32_t> Surface::words() const {
  std::vector<uint32_t> out(is_rgba() ? size_t(width_) * height_ : 0);
  if (!is_rgba()) return out;
  for (uint32_t y = 0; y < height_; ++y)
    for_row_rgba(y, 0, width_ - 1, [&](const uint32_t* row, uint32_t x, uint32_t n) {
      std::memcpy(out.data() + size_t(y) * width_ + x, row, size_t(n) * 4);
    });
  return out;
}

bool Surface::shares_tile(const Surface& o, uint32_t tx, uint32_t ty) const {
  // Surfaces on different tile grids never share. tx and ty must lie inside the grid.
  if (o.tiles_x_ != tiles_x_ || o.tiles_y_ != tiles_y_) return false;
  return tiles_[ty * tiles_x_ + tx] == o.tiles_[ty * tiles_x_ + tx];
}

size_t Surface::unshared_bytes(const Surface& o) const {
  const Surface* others[] = {&o};
  return unshared_bytes(others);
}

// A tile counts as shared only if another surface holds the same handle at the same grid position.
size_t Surface::unshared_bytes(std::span<const Surface* const> others) const {
  // A tile may sit at several places (a blank page shares one), so each is counted once.
  std::vector<const Tile*> mine;
  for (size_t i = 0; i < tiles_.size(); ++i) {
    const bool shared = std::any_of(others.begin(), others.end(), [&](const Surface* o) {
      return o != nullptr && o->tiles_.size() == tiles_.size() && o->tiles_x_ == tiles_x_ &&
             o->tiles_[i] == tiles_[i];
    });
    if (!shared) mine.push_back(tiles_[i].get());
  }
  // Sorting then removing duplicates counts a buffer once even when it fills many positions, as a
  // blank page's buffers do.
  std::sort(mine.begin(), mine.end());
  mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
  size_t total = 0;
  // Only one of the two planes is filled in a tile, so summing both sizes counts whichever the
  // kind uses.
  for (const Tile* t : mine) total += t->index.size() + t->rgba.size() * 4;
  return total;
}

bool Surface::operator==(const Surface& o) const {
  if (kind_ != o.kind_ || width_ != o.width_ || height_ != o.height_) return false;
  for (size_t i = 0; i < tiles_.size(); ++i) {
    // A shared handle proves equality without reading pixels. Otherwise both planes are compared
    // by content.
    if (tiles_[i] == o.tiles_[i]) continue;
    if (tiles_[i]->index != o.tiles_[i]->index || tiles_[i]->rgba != o.tiles_[i]->rgba)
      return false;
  }
  return true;
}

// out must hold width × 4 bytes.
void row_to_rgba_bytes(const Surface& s, const Palette& pal, uint32_t y, uint8_t* out) {
  if (s.is_indexed()) {
    s.for_row_index(y, 0, s.width() - 1, [&](const uint8_t* row, uint32_t x, uint32_t n) {
      uint8_t* d = out + size_t(x) * 4;
      for (uint32_t i = 0; i < n; ++i, d += 4) {
        // The palette is read as three bytes per register, so register r's colour starts at byte
        // 3r.
        d[0] = pal[3 * row[i]];
        d[1] = pal[3 * row[i] + 1];
        d[2] = pal[3 * row[i] + 2];
        d[3] = 255;
      }
    });
  } else {
    s.for_row_rgba(y, 0, s.width() - 1, [&](const uint32_t* row, uint32_t x, uint32_t n) {
      uint8_t* d = out + size_t(x) * 4;
      // Red in the low byte: on a little-endian machine the words are the bytes already.
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(d, row, size_t(n) * 4);
        return;
      }
      // On other byte orders, channels are pulled out one by one to keep R, G, B, A byte order.
      for (uint32_t i = 0; i < n; ++i, d += 4) {
        d[0] = color::red(row[i]);
        d[1] = color::green(row[i]);
        d[2] = color::blue(row[i]);
        d[3] = color::alpha(row[i]);
      }
    });
  }
}

std::vector<uint8_t> to_rgba_bytes(const Surface& s, const Palette& pal) {
  const size_t stride = size_t(s.width()) * 4;
  std::vector<uint8_t> out(stride * s.height());
  // stride is size_t, so the row offset is computed without 32-bit overflow.
  for (uint32_t y = 0; y < s.height(); ++y) row_to_rgba_bytes(s, pal, y, out.data() + y * stride);
  return out;
}

// An RGBA surface yields all-zero bytes of the full size instead of its pixels.
std::vector<uint8_t> indexed_to_rgba_bytes(const Surface& s, const Palette& pal) {
  return s.is_indexed() ? to_rgba_bytes(s, pal)
                        : std::vector<uint8_t>(size_t(s.width()) * s.height() * 4);
}

std::vector<uint8_t> rgba_to_bytes(const Surface& s) {
  // The RGBA path never reads the palette, so an empty static one is passed.
  static const Palette unused{};
  return s.is_indexed() ? std::vector<uint8_t>(size_t(s.width()) * s.height() * 4)
                        : to_rgba_bytes(s, unused);
}

}  // namespace pixoria::surface
