#pragma once
// The pixel store of the whole system: pages, spare page, frames, layers, brushes.
//
// Pixels live in 256x256 tiles shared copy-on-write: copying a surface copies tile handles, and a
// tile is cloned the first time it is written while shared. Undo snapshots, frames and the spare
// page thus share every tile that a step did not change. Each tile carries a version that moves
// on every write, so the window uploads only tiles whose version changed.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/tile_alloc.hpp"

namespace pixoria::raster {
struct Span;
}
namespace pixoria::brush {
struct Brush;
}
namespace pixoria::gradient {
enum class GradientKind : uint8_t;
}

namespace pixoria::surface {

enum class Kind : uint8_t { Indexed, Rgba };

// The draw mode: how the paint colour and the page pixel make the colour written.
enum class DrawMode : uint8_t { Color, Matte, Replace, Cycle, Shade, Smooth, Blend };
// The fill style of filled shapes.
enum class FillKind : uint8_t { Solid, Vertical, Horizontal, Radial, Pattern };

// Protected colours: registers on indexed pages, RGBA colours (within 2 on R, G, B) on RGBA ones.
struct Stencil {
  std::vector<uint8_t> registers;
  std::vector<uint32_t> colors;
  bool protects(Color c) const;
  bool operator==(const Stencil&) const = default;
};

// The per-operation paint settings handed to the fill and the stamping.
struct PaintContext {
  const Stencil* stencil = nullptr;
  const Palette* palette = nullptr;
  const brush::Brush* brush = nullptr;
  float translucency = 0.0f;
  uint8_t range_low = 16;
  uint8_t range_high = 31;
  FillKind fill_kind = FillKind::Solid;
  uint8_t fill_dither = 2;
  DrawMode draw_mode = DrawMode::Color;
  Color color;
  Color bg;
};

// The extent of a filled shape, from which the gradient fill styles take their positions.
struct Extent {
  int32_t top = 0, bottom = 0, left = 0, right = 0;
};

struct Tile {
  uint32_t w = 0, h = 0;  // edge tiles are cut to the surface
  // Pool storage; resize() leaves new pixels unset.
  std::vector<uint8_t, tile_alloc::Allocator<uint8_t>> index;
  std::vector<uint32_t, tile_alloc::Allocator<uint32_t>> rgba;
  uint64_t version = 0;

  Tile() = default;
  // The clone of a shared tile: one block copy, not a copy element by element.
  Tile(const Tile& o) : w(o.w), h(o.h), version(o.version) {
    index.resize(o.index.size());
    rgba.resize(o.rgba.size());
    if (!o.index.empty()) std::memcpy(index.data(), o.index.data(), o.index.size());
    if (!o.rgba.empty()) std::memcpy(rgba.data(), o.rgba.data(), o.rgba.size() * 4);
  }
  Tile(Tile&&) noexcept = default;
  Tile& operator=(const Tile&) = default;
  Tile& operator=(Tile&&) noexcept = default;
};

uint64_t next_tile_version();

class Surface {
 public:
  static constexpr uint32_t kTileBits = 8;
  static constexpr uint32_t kTileSize = 1u << kTileBits;
  static constexpr uint32_t kMaxSide = 16384;

  Surface();  // 1x1 indexed, register 0
  static Surface new_indexed(uint32_t width, uint32_t height, uint8_t reg);
  static Surface new_rgba(uint32_t width, uint32_t height, uint32_t word);
  // From contiguous pixels, row by row; sides are clamped and missing pixels are 0.
  static Surface from_indexed(uint32_t width, uint32_t height, std::span<const uint8_t> pixels);
  static Surface from_rgba(uint32_t width, uint32_t height, std::span<const uint32_t> pixels);
  static uint32_t clamp_side(uint32_t side) {
    return side < 1 ? 1 : side > kMaxSide ? kMaxSide : side;
  }

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  Kind kind() const { return kind_; }
  bool is_indexed() const { return kind_ == Kind::Indexed; }
  bool is_rgba() const { return kind_ == Kind::Rgba; }
  bool contains(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < int64_t(width_) && y < int64_t(height_);
  }

  // Readers; (x, y) must lie inside.
  Color get(uint32_t x, uint32_t y) const {
    return is_indexed() ? Color::index(index_at(x, y)) : Color::from_rgba(rgba_at(x, y));
  }
  uint8_t index_at(uint32_t x, uint32_t y) const {
    const Tile& t = tile(x >> kTileBits, y >> kTileBits);
    return t.index[(y & (kTileSize - 1)) * t.w + (x & (kTileSize - 1))];
  }
  uint32_t rgba_at(uint32_t x, uint32_t y) const {
    const Tile& t = tile(x >> kTileBits, y >> kTileBits);
    return t.rgba[(y & (kTileSize - 1)) * t.w + (x & (kTileSize - 1))];
  }
  // The pixel read as RGBA: a register through the palette with alpha 255.
  uint32_t rgba_of(uint32_t x, uint32_t y, const Palette& p) const {
    return is_indexed() ? color::register_rgba(p, index_at(x, y)) : rgba_at(x, y);
  }

  // Raw stores, no compositing; (x, y) must lie inside and match the kind.
  void set_index(uint32_t x, uint32_t y, uint8_t v) {
    Tile& t = mut_tile(x >> kTileBits, y >> kTileBits);
    t.index[(y & (kTileSize - 1)) * t.w + (x & (kTileSize - 1))] = v;
  }
  void set_rgba(uint32_t x, uint32_t y, uint32_t v) {
    Tile& t = mut_tile(x >> kTileBits, y >> kTileBits);
    t.rgba[(y & (kTileSize - 1)) * t.w + (x & (kTileSize - 1))] = v;
  }

  // Writes one pixel with the rules of the engine: RGBA colours are laid over RGBA pixels by
  // their alpha and become their nearest register on indexed pixels when alpha >= 128.
  void put(int32_t x, int32_t y, Color c, const Palette& palette);
  // Every pixel set without compositing.
  void fill(Color c, const Palette& palette);
  Surface converted(bool to_indexed, const Palette& palette) const;
  Surface crop(int32_t x, int32_t y, uint32_t width, uint32_t height) const;
  void resized_canvas(uint32_t width, uint32_t height, Color c, const Palette& palette);
  void flip_x();
  void flip_y();
  Surface rotated90() const;
  Surface scaled(uint32_t width, uint32_t height) const;

  // Painting (draw modes, fills, brush stamping, flood fill, gradients).
  void fill_spans(const PaintContext& ctx, std::span<const raster::Span> spans);
  void fill_spans_with_extent(const PaintContext& ctx, std::span<const raster::Span> merged,
                              const Extent& extent);
  void stamp(const PaintContext& ctx, std::span<const std::pair<int32_t, int32_t>> points);
  std::vector<raster::Span> flood_spans(int32_t x, int32_t y, uint8_t tolerance) const;
  void gradient_fill(const Palette& palette, int32_t x, int32_t y, int32_t w, int32_t h,
                     std::span<const uint32_t> colors, gradient::GradientKind kind, bool dither,
                     uint32_t levels);

  // Row access for tight loops: f(pointer, first x, count) for each tile piece of row y over
  // [x1, x2]; both ends must lie inside. The _mut forms unshare the tiles they visit.
  template <class F>
  void for_row_index(uint32_t y, uint32_t x1, uint32_t x2, F&& f) const {
    for_row<const uint8_t>(y, x1, x2, f, false);
  }
  template <class F>
  void for_row_index_mut(uint32_t y, uint32_t x1, uint32_t x2, F&& f) {
    for_row<uint8_t>(y, x1, x2, f, true);
  }
  template <class F>
  void for_row_rgba(uint32_t y, uint32_t x1, uint32_t x2, F&& f) const {
    for_row<const uint32_t>(y, x1, x2, f, false);
  }
  template <class F>
  void for_row_rgba_mut(uint32_t y, uint32_t x1, uint32_t x2, F&& f) {
    for_row<uint32_t>(y, x1, x2, f, true);
  }

  // Contiguous copies of the pixels, row by row.
  std::vector<uint8_t> indices() const;
  std::vector<uint32_t> words() const;

  // Tiles, for the window's uploads and for tests of sharing.
  uint32_t tiles_x() const { return tiles_x_; }
  uint32_t tiles_y() const { return tiles_y_; }
  uint64_t tile_version(uint32_t tx, uint32_t ty) const { return tile(tx, ty).version; }
  bool shares_tile(const Surface& other, uint32_t tx, uint32_t ty) const;
  // Bytes held by tiles that this surface does not share with `other` (of the same size), each
  // tile counted once however many places it fills.
  size_t unshared_bytes(const Surface& other) const;
  // The same for tiles that none of `others` holds at the same place; null entries and surfaces
  // of another tile grid share nothing.
  size_t unshared_bytes(std::span<const Surface* const> others) const;

  // Same kind, size and pixels.
  bool operator==(const Surface& o) const;

  // Fills a new surface row by row from the top (below).
  class RowWriter;

 private:
  Surface(Kind kind, uint32_t w, uint32_t h);
  const Tile& tile(uint32_t tx, uint32_t ty) const { return *tiles_[ty * tiles_x_ + tx]; }
  Tile& mut_tile(uint32_t tx, uint32_t ty) {
    auto& p = tiles_[ty * tiles_x_ + tx];
    if (p.use_count() > 1) p = std::make_shared<Tile>(*p);
    p->version = next_tile_version();
    return *p;
  }
  template <class T, class F>
  void for_row(uint32_t y, uint32_t x1, uint32_t x2, F& f, bool mut) const {
    const uint32_t ty = y >> kTileBits, ly = y & (kTileSize - 1);
    for (uint32_t tx = x1 >> kTileBits; tx <= (x2 >> kTileBits); ++tx) {
      const Tile* t;
      if (mut) {
        t = &const_cast<Surface*>(this)->mut_tile(tx, ty);
      } else {
        t = &tile(tx, ty);
      }
      const uint32_t base = tx << kTileBits;
      const uint32_t sx = x1 > base ? x1 : base;
      const uint32_t ex = x2 < base + t->w - 1 ? x2 : base + t->w - 1;
      T* row;
      if constexpr (sizeof(T) == 1) {
        row = const_cast<T*>(t->index.data()) + ly * t->w;
      } else {
        row = const_cast<T*>(t->rgba.data()) + ly * t->w;
      }
      f(row + (sx - base), sx, ex - sx + 1);
    }
  }
  // Every tile, or only the tiles not made yet, set to one value.
  void fill_raw(uint8_t reg, uint32_t word, bool missing_only = false);

  Kind kind_ = Kind::Indexed;
  uint32_t width_ = 1, height_ = 1;
  uint32_t tiles_x_ = 1, tiles_y_ = 1;
  std::vector<std::shared_ptr<Tile>> tiles_;
};

// Fills a new surface row by row from the top, each row whole. A band's tiles are made on its
// first row without being cleared, as every pixel of them is about to be written; rows left
// unwritten when finished read 0.
class Surface::RowWriter {
 public:
  RowWriter(Kind kind, uint32_t width, uint32_t height);
  uint32_t width() const { return s_.width_; }
  uint32_t height() const { return s_.height_; }
  // The next row: f(pointer, first x, count) for each tile piece of it, left to right; f must
  // set every pixel it is handed. A row of the other kind is not written.
  template <class F>
  void index_row(F&& f) {
    row<uint8_t>(f);
  }
  template <class F>
  void rgba_row(F&& f) {
    row<uint32_t>(f);
  }
  Surface finish() &&;

 private:
  template <class T, class F>
  void row(F& f) {
    if (y_ >= s_.height_ || (sizeof(T) == 1) != s_.is_indexed()) return;
    if ((y_ & (kTileSize - 1)) == 0) start_band();
    const uint32_t ty = y_ >> kTileBits, ly = y_ & (kTileSize - 1);
    for (uint32_t tx = 0; tx < s_.tiles_x_; ++tx) {
      Tile& t = *s_.tiles_[ty * s_.tiles_x_ + tx];
      T* p;
      if constexpr (sizeof(T) == 1) {
        p = t.index.data() + ly * t.w;
      } else {
        p = t.rgba.data() + ly * t.w;
      }
      f(p, tx << kTileBits, t.w);
    }
    ++y_;
  }
  void start_band();

  Surface s_;
  uint32_t y_ = 0;
};

// RGBA mix helpers of the draw modes.
uint32_t lerp_rgba(uint32_t a, uint32_t b, float t);
// The colour to write at (x, y) under the context's draw mode, stencil and translucency.
std::optional<Color> mode_color(const PaintContext& ctx, const Surface& s, int32_t x, int32_t y,
                                Color c);
// The gradient colour of the fill styles at position t for pixel (x, y).
Color fill_color(const PaintContext& ctx, float t, int32_t x, int32_t y);
// The colour of pixel (x, y) of a filled shape, or nothing.
std::optional<Color> span_pixel(const PaintContext& ctx, const Extent& extent, const Surface& s,
                                int32_t x, int32_t y);

// Row y as 4 bytes per pixel (R, G, B, A) into `out` (width x 4 bytes); a register through the
// palette with alpha 255.
void row_to_rgba_bytes(const Surface& s, const Palette& palette, uint32_t y, uint8_t* out);
// 4 bytes per pixel (R, G, B, A), row by row from the top-left.
std::vector<uint8_t> indexed_to_rgba_bytes(const Surface& s, const Palette& palette);
std::vector<uint8_t> rgba_to_bytes(const Surface& s);
// Whichever of the two fits the surface's kind.
std::vector<uint8_t> to_rgba_bytes(const Surface& s, const Palette& palette);

inline constexpr uint8_t kBayer[4][4] = {
    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace pixoria::surface

namespace pixoria {
using surface::DrawMode;
using surface::FillKind;
using surface::PaintContext;
using surface::Stencil;
using surface::Surface;
}  // namespace pixoria
