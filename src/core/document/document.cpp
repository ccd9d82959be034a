/*
 * Sets up a new document's default state and turns colour specs into colours for the page's kind.
 * default_palette fills 256 registers with greys and fifteen shaded ramps. The constructor builds
 * the page, spare, pens and first cycle range from that palette. resolve_color parses register and
 * hex text against the palette, and paint_context gathers the drawing state for one painting call.
 */
#include "core/document/document.hpp"

#include <algorithm>

#include "core/engine/utf8.hpp"

namespace pixoria::document {

namespace {

// One base RGB per hue ramp; default_palette shades each into sixteen registers.
constexpr uint8_t kRampBases[15][3] = {
    {255, 0, 0},   {255, 128, 0}, {255, 220, 0}, {128, 255, 0},   {0, 200, 0},
    {0, 255, 160}, {0, 220, 255}, {0, 120, 255}, {0, 0, 255},     {128, 0, 255},
    {220, 0, 255}, {255, 0, 160}, {140, 90, 50}, {220, 170, 120}, {100, 120, 140},
};

// Digits only, leading zeros allowed, at most one leading '+', value 0..255.
std::optional<uint8_t> parse_register(std::string_view t) {
  // Only one '+' is stripped, so "++5" fails, and "+" alone leaves nothing and fails.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + uint32_t(ch - '0');
    // Returning as soon as the value passes 255 keeps v small whatever the digit count; leading
    // zeros pass, so "007" is 7.
    if (v > 255) return std::nullopt;
  }
  return static_cast<uint8_t>(v);
}

}  // namespace

Palette default_palette() {
  Palette p{};
  // Registers 0..15 are greys 17 * k, from 0 to 255.
  for (int k = 0; k < 16; ++k) p[3 * k] = p[3 * k + 1] = p[3 * k + 2] = uint8_t(17 * k);
  for (int h = 0; h < 15; ++h) {
    for (int i = 0; i < 16; ++i) {
      const float a = float(i) / 15.0f;
      for (int ch = 0; ch < 3; ++ch) {
        const float c = float(kRampBases[h][ch]);
        // Shade i of ramp h goes to register 16 + 16h + i. Below 60% the shade rises from 15% of
        // the base toward the base; above it, it moves toward white, reaching base + 0.8 * (255 -
        // base) at shade 15, so a base of 0 ends at 204.
        const float v = a < 0.6f ? c * (a / 0.6f * 0.85f + 0.15f)
                                 : (255.0f - c) * ((a - 0.6f) / 0.4f) * 0.8f + c;
        p[3 * (16 + 16 * h + i) + ch] = color::round_channel(v);
      }
    }
  }
  return p;
}

Document::Document(ScreenMode m, uint32_t width, uint32_t height)
    : brush(Brush::builtin(1, true)), palette(default_palette()), mode(m) {
  const auto [w, h] = screen_mode_size(m, width, height);
  // Amiga modes get an indexed page of register 0 with pens 1 and 0; other modes get an RGBA page
  // of register 0's colour with opaque white and black pens.
  if (is_amiga(m)) {
    page = Surface::new_indexed(w, h, 0);
    fg = Color::index(1);
    bg = Color::index(0);
  } else {
    page = Surface::new_rgba(w, h, color::register_rgba(palette, 0));
    fg = Color::from_rgba(0xFFFFFFFFu);
    bg = Color::from_rgba(0xFF000000u);
  }
  spare = page;
  // Registers 16..31 form the first hue ramp, the same registers as range_low..range_high.
  cycles.push_back(CycleRange{16, 31, 8.0f, false, true});
  // The new document counts as saved, so it reports no unsaved changes until edited.
  mark_saved(true);
}

CoreResult<Color> Document::resolve_color(const ColorSpec& spec) const {
  const auto reg = [&](uint8_t n) {
    return page.is_rgba() ? Color::from_rgba(color::register_rgba(palette, n)) : Color::index(n);
  };
  if (spec.is_index()) return reg(std::get<uint8_t>(spec.value));
  const std::string& text = std::get<std::string>(spec.value);
  const std::string_view t = utf8::trim(text);
  // Order decides meaning: a "p" prefix must be followed by a register or the spec fails, and
  // plain digits are a register before hex is tried, so "12" is register 12.
  if (!t.empty() && (t.front() == 'p' || t.front() == 'P')) {
    if (auto n = parse_register(t.substr(1))) return reg(*n);
    return fail(CoreError::invalid_color(text));
  }
  if (t == "fg") return fg;
  if (t == "bg") return bg;
  if (auto n = parse_register(t)) return reg(*n);
  if (auto word = color::parse_hex(t)) {
    if (page.is_rgba()) return Color::from_rgba(*word);
    // On an indexed page a hex colour becomes the nearest register.
    return Color::index(color::nearest_register(palette, *word));
  }
  return fail(CoreError::invalid_color(text));
}

PaintContext Document::paint_context(Color color, const Brush& with_brush) const {
  PaintContext ctx;
  // The context points into the document and at with_brush, so it must not outlive them.
  ctx.stencil = stencil ? &*stencil : nullptr;
  ctx.palette = &palette;
  ctx.brush = &with_brush;
  ctx.translucency = translucency;
  ctx.range_low = range_low;
  ctx.range_high = range_high;
  ctx.fill_kind = fill_kind;
  ctx.fill_dither = fill_dither;
  ctx.draw_mode = draw_mode;
  ctx.color = color;
  ctx.bg = bg;
  return ctx;
}

}  // namespace pixoria::document
