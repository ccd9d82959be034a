/*
 * Loads a scalable font through FreeType, lays UTF-8 text out into lines, rasterises its glyphs
 * into a coverage mask and blends that mask onto a page. `load_font` builds an ordered candidate
 * list, and `load_font_from` reads each candidate until `Font::from_bytes` accepts one. That
 * `Font` owns both the library and the face, along with the bytes the face reads from. `lay_out`
 * turns the text into glyph indices and line ends with one scale factor, and `draw_laid` walks
 * those lines and draws only the glyphs whose ink can reach the requested window. `raster_glyph`
 * rewrites each outline in place and has FreeType hand coverage spans to `take_spans`, which keeps
 * the maximum per mask pixel.
 */
#include "core/engine/text.hpp"

#include <ft2build.h>

#include "core/engine/numeric.hpp"
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/file_io.hpp"
#include "core/engine/fonts.hpp"
#include "core/engine/utf8.hpp"

namespace pixoria::text {

namespace {

// For a given name, each folder is tried twice in this order: first with ".ttf" appended to the
// name, then with the name as it stands.
constexpr std::string_view kFolders[] = {"C:\\Windows\\Fonts\\", "/mnt/c/Windows/Fonts/",
                                         "/usr/share/fonts/truetype/dejavu/"};
constexpr std::string_view kFallbackName = "arial";
constexpr std::string_view kLastFallback = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The sum clamps at the maximum instead of wrapping: with a equal to max - 1 and b equal to 2, the
// result is max rather than 0.
uint32_t add_sat(uint32_t a, uint32_t b) {
  return a > std::numeric_limits<uint32_t>::max() - b ? std::numeric_limits<uint32_t>::max()
                                                      : a + b;
}

// Float to signed 64-bit within ±2^40, saturating; NaN gives 0.
int64_t sat_i64(float v) {
  constexpr float kBig = 1099511627776.0f;
  // Only NaN compares unequal to itself.
  if (!(v == v)) return 0;
  // Clamping comes before the cast because converting an out-of-range float to an integer is
  // undefined.
  return int64_t(std::clamp(v, -kBig, kBig));
}

// The next Unicode scalar value of UTF-8 text; a malformed sequence gives U+FFFD for one byte.
char32_t next_scalar(std::string_view s, size_t& i) {
  const utf8::Scalar d = utf8::decode(s, i);
  // A decoded length of 0 marks a malformed sequence, and stepping one byte keeps the caller's
  // loop moving forward.
  if (d.length == 0) {
    ++i;
    return 0xFFFD;
  }
  i += d.length;
  return d.value;
}

}  // namespace

// ---- the font ----

struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<uint8_t> bytes;  // FreeType reads the face from these for its whole life
  int32_t ascender = 0, descender = 0, line_gap = 0;
  FT_BBox bbox{};  // of every glyph, font units

  // The face belongs to the library, so it is released first.
  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::optional<Font> Font::from_bytes(std::vector<uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxFontBytes) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::move(bytes);
  // The handle is reset so that the destructor, which runs when the nullopt is returned, does not
  // release an uninitialised library.
  if (FT_Init_FreeType(&impl->library) != 0) {
    impl->library = nullptr;
    return std::nullopt;
  }
  if (FT_New_Memory_Face(impl->library, impl->bytes.data(), FT_Long(impl->bytes.size()), 0,
                         &impl->face) != 0) {
    impl->face = nullptr;
    return std::nullopt;
  }
  FT_Face f = impl->face;
  if (!FT_IS_SCALABLE(f)) return std::nullopt;
  // The hhea metrics are used when present. Otherwise the face's own metrics are used, and the
  // line gap is whatever height remains beyond the ascender-to-descender span.
  if (auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA))) {
    impl->ascender = hhea->Ascender;
    impl->descender = hhea->Descender;
    impl->line_gap = hhea->Line_Gap;
  } else {
    impl->ascender = f->ascender;
    impl->descender = f->descender;
    impl->line_gap = f->height - (f->ascender - f->descender);
  }
  // A face without height cannot be scaled to a letter size.
  if (int64_t(impl->ascender) - impl->descender <= 0) return std::nullopt;
  impl->bbox = f->bbox;
  return Font(std::move(impl));
}

int32_t Font::ascender() const { return impl_->ascender; }
int32_t Font::descender() const { return impl_->descender; }
int32_t Font::line_gap() const { return impl_->line_gap; }

// FreeType gives index 0 when the face has no mapping for the character, so such characters fall
// to the missing glyph.
uint32_t Font::glyph(char32_t c) const { return FT_Get_Char_Index(impl_->face, FT_ULong(c)); }

int32_t Font::advance(uint32_t glyph) const {
  FT_Fixed adv = 0;
  // FT_LOAD_NO_SCALE keeps the advance in font units, and a failed lookup counts as zero width.
  if (FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &adv) != 0) return 0;
  return int32_t(std::clamp<FT_Fixed>(adv, INT32_MIN, INT32_MAX));
}

int32_t Font::kerning(uint32_t left, uint32_t right) const {
  // Kerning is in font units, like the advances; a face without kerning, or a failed lookup, gives
  // 0.
  if (!FT_HAS_KERNING(impl_->face)) return 0;
  FT_Vector k{};
  if (FT_Get_Kerning(impl_->face, left, right, FT_KERNING_UNSCALED, &k) != 0) return 0;
  return int32_t(std::clamp<FT_Pos>(k.x, INT32_MIN, INT32_MAX));
}

// ---- finding and reading ----

std::vector<Candidate> font_candidates(const std::optional<std::string>& name) {
  // The order is the name as given, the name in each folder, the fallback in the first two
  // folders, the name through the resolver, the fallback through the resolver and finally a fixed
  // path. With no name the list starts at the fallback.
  std::vector<Candidate> out;
  if (name) {
    out.push_back({*name});
    for (std::string_view folder : kFolders) {
      out.push_back({std::string(folder) + *name + ".ttf"});
      out.push_back({std::string(folder) + *name});
    }
  }
  out.push_back({std::string(kFolders[0]) + std::string(kFallbackName) + ".ttf"});
  out.push_back({std::string(kFolders[1]) + std::string(kFallbackName) + ".ttf"});
  // Off Windows the Windows names reach an installed face through the resolver.
  if (name && fonts::pattern_for_stem(*name) &&
      fonts::pattern_for_stem(*name) != fonts::pattern_for_stem(kFallbackName)) {
    // The resolver is tried for the name only when it maps to a pattern different from the
    // fallback's, so the same face is not resolved twice.
    out.push_back({*name, true});
  }
  out.push_back({std::string(kFallbackName), true});
  out.push_back({std::string(kLastFallback)});
  return out;
}

std::optional<std::vector<uint8_t>> read_font_file(const std::string& path) {
  // `read_whole` is capped at kMaxFontBytes, the same limit that `from_bytes` enforces.
  auto bytes = file_io::read_whole(path, kMaxFontBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

CoreResult<Font> load_font_from(std::span<const Candidate> candidates,
                                std::string_view shown_name) {
  // The first candidate that resolves, reads and parses as a scalable face with height wins; any
  // candidate that fails is skipped without a trace.
  for (const Candidate& c : candidates) {
    std::optional<std::string> path;
    if (c.resolve) {
      path = fonts::resolve(c.name);
    } else {
      path = c.name;
    }
    if (!path) continue;
    auto bytes = read_font_file(*path);
    if (!bytes) continue;
    if (auto font = Font::from_bytes(std::move(*bytes))) return std::move(*font);
  }
  return fail(CoreError::message("police introuvable : " + std::string(shown_name)));
}

CoreResult<Font> load_font(const std::optional<std::string>& name) {
  const auto candidates = font_candidates(name);
  // With no name, the error message shows the fallback name.
  return load_font_from(candidates, name ? std::string_view(*name) : kFallbackName);
}

// ---- layout and rasterising ----

namespace {

struct Laid {
  Layout layout;
  std::vector<uint32_t> glyphs;
  std::vector<size_t> line_ends;  // one past each line's last glyph
};

// The scale fits the ascender-to-descender span into px pixels. For example, ascender 1900,
// descender -500 and size 24 give a scale of 24/2400 = 0.01. With no line gap the line height is
// then ceil(24) = 24 and the first baseline is 19 + 1 = 20.
Laid lay_out(const Font& font, std::string_view text, float size) {
  Laid out;
  Layout& l = out.layout;
  // Both comparisons are false for NaN, which therefore takes kMinSize.
  const float px = size >= kMinSize ? std::min(size, kMaxSize) : kMinSize;  // NaN to the least
  const float units = float(int64_t(font.ascender()) - font.descender());
  l.scale = px / units;
  l.line_height =
      std::ceil(l.scale * float(int64_t(font.ascender()) - font.descender() + font.line_gap()));
  l.first_baseline = l.scale * float(font.ascender()) + 1.0f;
  out.glyphs.reserve(text.size());
  float widest = 0.0f, width = 0.0f;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = next_scalar(text, i);
    // A newline closes the line and adds no glyph, so the line count is the number of newlines
    // plus one, and empty text still has one line.
    if (c == U'\n') {
      out.line_ends.push_back(out.glyphs.size());
      widest = std::max(widest, width);
      width = 0.0f;
      continue;
    }
    const uint32_t g = font.glyph(c);
    out.glyphs.push_back(g);
    width += l.scale * float(font.advance(g));
  }
  out.line_ends.push_back(out.glyphs.size());
  widest = std::max(widest, width);
  l.lines = uint32_t(std::min<size_t>(out.line_ends.size(), UINT32_MAX));
  // The 2 extra pixels match the 1-pixel offsets in `draw_laid` (the pen starts at 1) and in
  // first_baseline.
  l.width = add_sat(numeric::saturate<uint32_t>(std::ceil(widest)), 2);
  l.height = add_sat(numeric::saturate<uint32_t>(std::ceil(float(l.lines) * l.line_height)), 2);
  return out;
}

// The window being drawn, in mask pixels, ends excluded.
struct Box {
  int64_t x0, y0, x1, y1;
};

struct SpanTarget {
  TextMask* mask;
  int64_t left;    // mask column of raster column 0, relative to the window
  int64_t bottom;  // window row of raster row 0 (rows go up in the rasteriser)
};

// FreeType calls this once per row, with y counted up from the bottom of the clip box. `bottom -
// y` turns it into a mask row, and coverage from 0 to 255 becomes 0 to 1. Taking the maximum means
// overlapping glyphs never darken each other.
void take_spans(int y, int count, const FT_Span* spans, void* user) {
  auto& t = *static_cast<SpanTarget*>(user);
  const int64_t row = t.bottom - y;
  if (row < 0 || row >= int64_t(t.mask->height)) return;
  float* line = t.mask->coverage.data() + size_t(row) * t.mask->width;
  for (int k = 0; k < count; ++k) {
    const float v = float(spans[k].coverage) / 255.0f;
    const int64_t a = std::max<int64_t>(t.left + spans[k].x, 0);
    const int64_t b = std::min<int64_t>(t.left + spans[k].x + spans[k].len, t.mask->width);
    for (int64_t x = a; x < b; ++x) line[x] = std::max(line[x], v);
  }
}

// One glyph outlined with factor s at (pen, baseline) and its coverage kept by maximum in the
// part of the mask inside `win`; `out` holds that part.
void raster_glyph(const Font::Impl& f, uint32_t glyph, float s, float pen, float baseline,
                  const Box& win, TextMask& out) {
  if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_SCALE) != 0) return;
  FT_GlyphSlot slot = f.face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points <= 0) return;
  FT_Outline& o = slot->outline;
  // The lowest float is written as minus the largest float.
  float minx = std::numeric_limits<float>::max(), maxx = -minx, miny = minx, maxy = -minx;
  // Points on the page; worked out again below rather than kept, to spare an allocation.
  auto page_x = [&](int k) { return pen + s * float(o.points[k].x); };
  auto page_y = [&](int k) { return baseline - s * float(o.points[k].y); };
  for (int k = 0; k < o.n_points; ++k) {
    const float x = page_x(k), y = page_y(k);
    minx = std::min(minx, x), maxx = std::max(maxx, x);
    miny = std::min(miny, y), maxy = std::max(maxy, y);
  }
  // The glyph's pixel bounds, cut to the window.
  const int64_t x0 = std::max(sat_i64(std::floor(minx)), win.x0);
  const int64_t x1 = std::min(sat_i64(std::ceil(maxx)), win.x1);
  const int64_t y0 = std::max(sat_i64(std::floor(miny)), win.y0);
  const int64_t y1 = std::min(sat_i64(std::ceil(maxy)), win.y1);
  // Bounds that end up empty mean the glyph lies wholly outside the window.
  if (x0 >= x1 || y0 >= y1) return;
  // Outline in 26.6 with its origin at the bottom-left of the cut bounds, y up.
  constexpr float kLimit = 1 << 28;
  // The slot's outline is overwritten in place; the next FT_Load_Glyph loads it afresh in font
  // units.
  for (int k = 0; k < o.n_points; ++k) {
    const float rx = std::clamp((page_x(k) - float(x0)) * 64.0f, -kLimit, kLimit);
    const float ry = std::clamp((float(y1) - page_y(k)) * 64.0f, -kLimit, kLimit);
    o.points[k].x = FT_Pos(std::lround(rx));
    o.points[k].y = FT_Pos(std::lround(ry));
  }
  // Raster row 0 is the bottom row of the cut bounds, which is window row y1 - 1. For example, x0
  // = 10 with win.x0 = 4 puts raster column 0 at mask column 6.
  SpanTarget target{&out, x0 - win.x0, y1 - 1 - win.y0};
  FT_Raster_Params params{};
  params.source = &o;
  // With DIRECT, spans go to the callback instead of a bitmap, and CLIP limits them to the cut
  // bounds.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = take_spans;
  params.user = &target;
  params.clip_box = {0, 0, FT_Pos(x1 - x0), FT_Pos(y1 - y0)};
  FT_Outline_Render(f.library, &o, &params);
}

TextMask draw_laid(const Font& font, const Laid& laid, const MaskWindow& window) {
  const Layout& l = laid.layout;
  // The window is clamped to the layout, so a window past the text gives an empty mask, which
  // returns before any glyph work is done.
  const int64_t wx0 = std::min<int64_t>(window.x, l.width);
  const int64_t wy0 = std::min<int64_t>(window.y, l.height);
  const Box win{wx0, wy0, std::min<int64_t>(wx0 + window.width, l.width),
                std::min<int64_t>(wy0 + window.height, l.height)};
  TextMask mask;
  mask.width = uint32_t(win.x1 - win.x0);
  mask.height = uint32_t(win.y1 - win.y0);
  mask.coverage.assign(size_t(mask.width) * mask.height, 0.0f);
  if (mask.coverage.empty()) return mask;

  const Font::Impl& f = font.impl();
  const float s = l.scale;
  // Whatever a glyph inks lies within the font's box around its origin (plus a pixel of slack).
  const float ink_left = s * float(f.bbox.xMin) - 1.0f, ink_right = s * float(f.bbox.xMax) + 1.0f;
  const float ink_top = s * float(f.bbox.yMax) + 1.0f, ink_bottom = s * float(f.bbox.yMin) - 1.0f;
  size_t first = 0;
  for (size_t i = 0; i < laid.line_ends.size(); ++i) {
    const size_t end = laid.line_ends[i];
    const float baseline = l.first_baseline + float(i) * l.line_height;
    // Rows grow downward, so baseline - ink_top is the highest row any ink can reach.
    const bool row_visible =
        baseline - ink_top < float(win.y1) && baseline - ink_bottom > float(win.y0);
    if (!row_visible) {
      first = end;
      continue;
    }
    // The pen starts at 1, which is the left margin counted in the layout width.
    float pen = 1.0f;
    uint32_t prev = 0;
    for (size_t k = first; k < end; ++k) {
      const uint32_t g = laid.glyphs[k];
      if (k > first) pen += s * float(font.kerning(prev, g));
      if (pen + ink_left < float(win.x1) && pen + ink_right > float(win.x0)) {
        raster_glyph(f, g, s, pen, baseline, win, mask);
      }
      // The advance is added even for culled glyphs so that later glyphs keep their positions.
      pen += s * float(font.advance(g));
      prev = g;
    }
    first = end;
  }
  return mask;
}

}  // namespace

Layout layout(const Font& font, std::string_view text, float size) {
  return lay_out(font, text, size).layout;
}

TextMask draw_text(const Font& font, std::string_view text, float size, const MaskWindow& window) {
  return draw_laid(font, lay_out(font, text, size), window);
}

TextMask draw_text(const Font& font, std::string_view text, float size) {
  return draw_text(font, text, size, MaskWindow{0, 0, Surface::kMaxSide, Surface::kMaxSide});
}

// ---- onto the page ----

void write_mask(Surface& page, const Palette& palette, const Stencil* stencil, float translucency,
                Color color, int64_t x, int64_t y, const TextMask& mask) {
  const uint32_t rgb = color.as_rgba(palette);
  const float keep = 1.0f - translucency;
  for (uint32_t j = 0; j < mask.height; ++j) {
    const int64_t ty = y + j;
    if (ty < 0 || ty >= int64_t(page.height())) continue;
    for (uint32_t i = 0; i < mask.width; ++i) {
      const int64_t tx = x + i;
      if (tx < 0 || tx >= int64_t(page.width())) continue;
      // Translucency scales the coverage, and values at or below 0.02 are dropped. The negated
      // test also drops NaN.
      const float c = keep * mask.at(i, j);
      if (!(c > 0.02f)) continue;
      if (stencil != nullptr && stencil->protects(page.get(uint32_t(tx), uint32_t(ty)))) continue;
      // An RGBA page takes the colour with the coverage as its alpha; any other page takes the
      // plain colour only where the coverage is at least one half.
      if (page.is_rgba()) {
        const uint32_t a = uint32_t(std::clamp(c * 255.0f, 0.0f, 255.0f));
        page.put(
            int32_t(tx), int32_t(ty),
            Color::from_rgba(color::rgba(color::red(rgb), color::green(rgb), color::blue(rgb), a)),
            palette);
      } else if (c >= 0.5f) {
        page.put(int32_t(tx), int32_t(ty), color, palette);
      }
    }
  }
}

CoreResult<void> paint_text(Surface& page, const Palette& palette, const Stencil* stencil,
                            float translucency, Color color, int32_t x, int32_t y,
                            std::string_view text, float size,
                            const std::optional<std::string>& font_name) {
  // The font is loaded again from its candidates on every call.
  auto font = load_font(font_name);
  if (!font) return fail(font.error());
  const Laid laid = lay_out(*font, text, size);
  const Layout& l = laid.layout;
  // Only the mask pixels that land on the page are drawn.
  const int64_t i0 = std::max<int64_t>(0, -int64_t(x));
  const int64_t j0 = std::max<int64_t>(0, -int64_t(y));
  const int64_t i1 = std::min<int64_t>(l.width, int64_t(page.width()) - x);
  const int64_t j1 = std::min<int64_t>(l.height, int64_t(page.height()) - y);
  if (i0 >= i1 || j0 >= j1) return {};
  const TextMask mask = draw_laid(
      *font, laid, MaskWindow{uint32_t(i0), uint32_t(j0), uint32_t(i1 - i0), uint32_t(j1 - j0)});
  write_mask(page, palette, stencil, translucency, color, x + i0, y + j0, mask);
  return {};
}

}  // namespace pixoria::text
