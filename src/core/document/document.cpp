#include "core/document/document.hpp"

#include <algorithm>

namespace pixoria::document {

namespace {

constexpr uint8_t kRampBases[15][3] = {
    {255, 0, 0},   {255, 128, 0}, {255, 220, 0}, {128, 255, 0},   {0, 200, 0},
    {0, 255, 160}, {0, 220, 255}, {0, 120, 255}, {0, 0, 255},     {128, 0, 255},
    {220, 0, 255}, {255, 0, 160}, {140, 90, 50}, {220, 170, 120}, {100, 120, 140},
};

// Decodes the UTF-8 code point starting at s[i]; its length goes to `len`, 0 when malformed.
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c0 = b(i);
  size_t n = c0 < 0x80 ? 1 : (c0 >> 5) == 6 ? 2 : (c0 >> 4) == 14 ? 3 : (c0 >> 3) == 30 ? 4 : 0;
  len = 0;
  if (n == 0 || i + n > s.size()) return 0;
  char32_t cp = n == 1 ? c0 : n == 2 ? (c0 & 0x1F) : n == 3 ? (c0 & 0x0F) : (c0 & 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  len = n;
  return cp;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view t) {
  size_t begin = 0;
  while (begin < t.size()) {
    size_t len = 0;
    const char32_t c = decode_at(t, begin, len);
    if (len == 0 || !is_white_space(c)) break;
    begin += len;
  }
  size_t end = t.size();
  while (end > begin) {
    size_t start = end - 1;  // back over continuation bytes to the start of the last code point
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80)
      --start;
    size_t len = 0;
    const char32_t c = decode_at(t, start, len);
    if (len != end - start || !is_white_space(c)) break;
    end = start;
  }
  return t.substr(begin, end - begin);
}

// Digits only, leading zeros allowed, at most one leading '+', value 0..255.
std::optional<uint8_t> parse_register(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + uint32_t(ch - '0');
    if (v > 255) return std::nullopt;
  }
  return static_cast<uint8_t>(v);
}

}  // namespace

Palette default_palette() {
  Palette p{};
  for (int k = 0; k < 16; ++k) p[3 * k] = p[3 * k + 1] = p[3 * k + 2] = uint8_t(17 * k);
  for (int h = 0; h < 15; ++h) {
    for (int i = 0; i < 16; ++i) {
      const float a = float(i) / 15.0f;
      for (int ch = 0; ch < 3; ++ch) {
        const float c = float(kRampBases[h][ch]);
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
  cycles.push_back(CycleRange{16, 31, 8.0f, false, true});
}

CoreResult<Color> Document::resolve_color(const ColorSpec& spec) const {
  const auto reg = [&](uint8_t n) {
    return page.is_rgba() ? Color::from_rgba(color::register_rgba(palette, n)) : Color::index(n);
  };
  if (spec.is_index()) return reg(std::get<uint8_t>(spec.value));
  const std::string& text = std::get<std::string>(spec.value);
  const std::string_view t = trim_white_space(text);
  if (!t.empty() && (t.front() == 'p' || t.front() == 'P')) {
    if (auto n = parse_register(t.substr(1))) return reg(*n);
    return fail(CoreError::invalid_color(text));
  }
  if (t == "fg") return fg;
  if (t == "bg") return bg;
  if (auto n = parse_register(t)) return reg(*n);
  if (auto word = color::parse_hex(t)) {
    if (page.is_rgba()) return Color::from_rgba(*word);
    return Color::index(color::nearest_register(palette, *word));
  }
  return fail(CoreError::invalid_color(text));
}

PaintContext Document::paint_context(Color color, const Brush& with_brush) const {
  PaintContext ctx;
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
