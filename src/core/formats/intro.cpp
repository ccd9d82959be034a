/*
 * Builds the bytes of the intro data file in one zeroed buffer. It lays each page's registers into
 * consecutive bitplanes, draws the scroll text into a wide one-plane band and generates a Copper
 * list. It then writes the header, the slot tables, the bar colours, the optional steps, the list,
 * the planes, the band and the module at offsets fixed before any byte is written. Copper records
 * the word index of every value the player rewrites, and build_intro turns each index into a byte
 * offset of the file: a slot.
 */
#include "core/formats/intro.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/engine/text.hpp"

namespace pixoria::intro {

namespace {

// Custom-chip register offsets, used as the first word of each Copper move; BPL1PTH is the high
// word of plane 1's pointer, the low word follows at +2, and each further plane is 4 bytes on.
constexpr uint16_t kBplcon0 = 0x0100;
constexpr uint16_t kBplcon1 = 0x0102;
constexpr uint16_t kBpl1mod = 0x0108;
constexpr uint16_t kBpl1pth = 0x00E0;
constexpr uint16_t kColor00 = 0x0180;
constexpr uint16_t kColor01 = 0x0182;
constexpr uint16_t kBplOn = 0x0200;  // colour burst on, no plane

// The set-up moves before the first wait.
constexpr std::pair<uint16_t, uint16_t> kSetup[] = {
    {0x01FC, 0x0000},   {0x0106, 0x0C00}, {0x010C, 0x0011},   {0x008E, 0x2C81},
    {0x0090, 0x2CC1},   {0x0092, 0x0030}, {0x0094, 0x00D0},   {kBplcon0, kBplOn},
    {kBplcon1, 0x0000}, {0x0104, 0x0024}, {kBpl1mod, 0x0000}, {0x010A, 0x0000},
};

// Red, green and blue levels (0..15) of each of the four bars at full strength; bar_colors shades
// them toward 0 at both ends.
constexpr uint16_t kBarBase[4][3] = {{15, 4, 2}, {15, 11, 2}, {3, 9, 15}, {12, 3, 13}};

// Rounds up to a multiple of 4, e.g. 69 becomes 72, so each region of the file starts on a
// long-word boundary.
uint32_t align4(uint32_t n) { return (n + 3) & ~3u; }

// Writes v big-endian at byte `at`; the vector must already hold at + 4 bytes, as build_intro
// sizes it before writing.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v >> 24);
  out[at + 1] = uint8_t(v >> 16);
  out[at + 2] = uint8_t(v >> 8);
  out[at + 3] = uint8_t(v);
}

void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v >> 8);
  out[at + 1] = uint8_t(v);
}

// The Copper list as words, with the word indexes of the values the player rewrites.
struct Copper {
  std::vector<uint16_t> words;
  std::vector<size_t> plane_slots;  // BPLmPTH value of line 11
  std::vector<size_t> color_slots;
  size_t scroll_slot = 0;
  size_t fine_slot = 0;

  // Appends a register/value pair and returns the index of the value word, which is what the slot
  // tables record.
  size_t move(uint16_t reg, uint16_t value) {
    words.push_back(reg);
    words.push_back(value);
    return words.size() - 1;
  }
  void wait(uint32_t line) {
    words.push_back(uint16_t(((0x2C + line) % 256) << 8 | 0x07));
    words.push_back(0xFFFE);
  }
  // A COLOR00 move with value 0 whose slot the player rewrites each frame with a bar colour.
  void placeholder() { color_slots.push_back(move(kColor00, 0)); }
};

struct Layout {
  uint32_t planes = 1;
  uint32_t height = 1;
  uint32_t band_row = 0;  // M
  bool orv2 = false;
};

Copper build_copper(const Layout& l, std::span<const uint16_t> colors,
                    uint32_t first_plane_offset) {
  Copper c;
  for (auto [reg, value] : kSetup) c.move(reg, value);
  for (size_t i = 0; i < colors.size(); ++i) c.move(uint16_t(kColor00 + 2 * i), colors[i]);
  const uint32_t h = l.height;
  bool past_pal_line = false;
  for (uint32_t line = 0; line < 256; ++line) {
    if (line >= 13 && line <= h + 11) continue;
    if (line >= 212 && !past_pal_line) {
      c.words.push_back(0xFFDF);  // the beam passes line 255 of the counter
      c.words.push_back(0xFFFE);
      past_pal_line = true;
    }
    c.wait(line);
    // Plane pointers are loaded one line before display; plane m starts m * height * kRowBytes
    // bytes after the first, and only the high word's slot is recorded, the low word being the
    // next move.
    if (line == 11) {
      for (uint32_t m = 0; m < l.planes; ++m) {
        const uint32_t off = first_plane_offset + m * h * kRowBytes;
        c.plane_slots.push_back(c.move(uint16_t(kBpl1pth + 4 * m), uint16_t(off >> 16)));
        c.move(uint16_t(kBpl1pth + 2 + 4 * m), uint16_t(off));
      }
    } else if (line == 12) {
      c.move(kColor00, colors.empty() ? 0 : colors[0]);
      c.move(kBplcon0, uint16_t(l.planes << 12 | kBplOn));
      continue;
    } else if (line == h + 12) {
      c.move(kBplcon0, kBplOn);
    } else if (line == 213) {
      c.scroll_slot = c.move(kBpl1pth, 0);
      c.move(kBpl1pth + 2, 0);
      c.move(kBpl1mod, uint16_t(l.band_row - kRowBytes));
      c.fine_slot = c.move(kBplcon1, 0);
    } else if (line == 214) {
      c.move(kBplcon0, 0x1200);
      c.move(kColor01, text_gradient(0));
    } else if (line >= 215 && line <= 241) {
      c.move(kColor01, text_gradient(line - 214));
    } else if (line == 242) {
      c.move(kBplcon0, kBplOn);
      c.move(kBpl1mod, 0);
      c.move(kBplcon1, 0);
    }
    c.placeholder();
  }
  // End-of-list wait that no beam position reaches.
  c.words.push_back(0xFFFF);
  c.words.push_back(0xFFFE);
  return c;
}

// Sets the page's registers into the planes: bit q of register r in plane q.
void store_page(const Surface& page, const Layout& l, uint32_t first_width, uint8_t* planes) {
  // At most 320 columns are stored after a 16-pixel margin, centred on the first page's width,
  // e.g. width 256 gives left 48; bx stays below 336, so the byte stays below 42. Bits are only
  // ORed in, so the planes must start zeroed.
  const uint32_t shown = std::min(page.width(), 320u);
  const uint32_t left = (320 - std::min(first_width, 320u)) / 2 + 16;
  const size_t plane_bytes = size_t(l.height) * kRowBytes;
  for (uint32_t y = 0; y < l.height; ++y) {
    for (uint32_t x = 0; x < shown; ++x) {
      const uint8_t r = page.index_at(x, y);
      const uint32_t bx = x + left;
      const size_t at = size_t(y) * kRowBytes + bx / 8;
      const uint8_t mask = uint8_t(0x80 >> (bx % 8));
      for (uint32_t q = 0; q < l.planes; ++q) {
        if (r >> q & 1) planes[q * plane_bytes + at] |= mask;
      }
    }
  }
}

// The one-plane band: a blank screen of 336 pixels, then the text, centred in its 28 rows.
std::vector<uint8_t> scroll_band(const text::TextMask& mask, uint32_t band_row) {
  std::vector<uint8_t> band(size_t(kBandRows) * band_row, 0);
  // top is negative when the mask is taller than 28 rows; rows falling outside the band are
  // dropped.
  const int32_t top = (int32_t(kBandRows) - int32_t(mask.height)) / 2;
  for (uint32_t k = 0; k < mask.height; ++k) {
    const int64_t row = int64_t(top) + k;
    if (row < 0 || row >= int64_t(kBandRows)) continue;
    for (uint32_t j = 0; j < mask.width; ++j) {
      if (mask.at(j, k) < 0.5f) continue;
      // The text starts 336 pixels in, so the scroll begins on a blank row's width.
      const size_t bx = size_t(j) + 336;
      band[size_t(row) * band_row + bx / 8] |= uint8_t(0x80 >> (bx % 8));
    }
  }
  return band;
}

// Newlines become three spaces, e.g. "A\nB" gives "A   B", as the band holds one line.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "   ";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Zero colours still need one plane; anything above 16 gives 5, e.g. both 17 and 64.
uint32_t plane_count(uint32_t colors) {
  if (colors <= 2) return 1;
  if (colors <= 4) return 2;
  if (colors <= 8) return 3;
  if (colors <= 16) return 4;
  return 5;
}

uint16_t color12(uint8_t r, uint8_t g, uint8_t b) {
  // Rounds each component to 0..15, e.g. 128 gives (1920 + 127) / 255 = 8, and 255 gives 15.
  auto n = [](uint8_t x) { return uint16_t((x * 15 + 127) / 255); };
  return uint16_t(n(r) << 8 | n(g) << 4 | n(b));
}

// Each bar is 12 shaded words followed by 6 words of 0x0001, so four bars make 72. The shade is f
// squared, with f = 1 - |i - 5.5| / 6, which peaks at i = 5 and 6. For base 15, i = 5 gives
// round(15 * 0.840) = 13 and i = 0 gives 0.
std::vector<uint16_t> bar_colors() {
  std::vector<uint16_t> out;
  out.reserve(kBarWords);
  for (const auto& base : kBarBase) {
    for (int i = 0; i < 12; ++i) {
      const float f = 1.0f - std::fabs((float(i) - 5.5f) / 6.0f);
      uint16_t word = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const float v = std::round((f * float(base[ch])) * f);
        word = uint16_t(word << 4 | std::min(15, int(v)));
      }
      out.push_back(word);
    }
    out.insert(out.end(), 6, 0x0001);
  }
  return out;
}

// Red stays 15, green falls linearly from 15 to 6, and blue falls quadratically from 10 to 0; y =
// 0 gives 0x0FFA.
uint16_t text_gradient(uint32_t y) {
  const float u = float(y) / 27.0f;
  const int g = int(std::round(u * -9.0f + 15.0f));
  const int b = int(std::round(((1.0f - u) * 10.0f) * (1.0f - u)));
  return uint16_t(0x0F00 | g << 4 | b);
}

std::expected<IntroData, std::string> build_intro(const IntroSpec& spec) {
  if (spec.pages.empty()) return std::unexpected(std::string("aucune image"));
  const Surface& first = spec.pages.front();
  Layout l;
  l.planes = plane_count(spec.colors);
  // The requested height or 176, no more than 200 or the first page's height, and at least 1.
  l.height = std::max(
      1u, std::min(std::min(spec.height.value_or(kDefaultHeight), kMaxHeight), first.height()));
  // Steps are written only when there are steps and more than one page; otherwise the header's
  // step fields are 0.
  l.orv2 = !spec.steps.empty() && spec.pages.size() > 1;
  const size_t page_bytes = size_t(l.planes) * l.height * kRowBytes;
  std::vector<uint8_t> planes(page_bytes * spec.pages.size(), 0);
  for (size_t p = 0; p < spec.pages.size(); ++p) {
    const Surface& page = spec.pages[p];
    if (!page.is_indexed()) {
      return std::unexpected(
          std::string("les images doivent être des pages indexées (mode Amiga)"));
    }
    // The size is checked before store_page runs, so every page fits the layout taken from the
    // first.
    if (page.width() != first.width() || page.height() != first.height()) {
      return std::unexpected(
          std::string("toutes les images de la scène doivent avoir la même taille"));
    }
    store_page(page, l, first.width(), planes.data() + p * page_bytes);
  }

  auto font = text::load_font(spec.font ? spec.font : std::optional<std::string>("arialbd"));
  if (!font) return std::unexpected(font.error().text());
  const std::string line = one_line(spec.text);
  // The width is known before any pixel is drawn, so an over-long text costs no raster.
  const text::Layout laid = text::layout(*font, line, kTextSize);
  // Band row width in bytes, rounded down to even; e.g. a text 1000 pixels wide gives 1687 / 8 =
  // 210.
  const uint64_t band_row = ((uint64_t(laid.width) + 687) / 8) & ~uint64_t(1);
  if (band_row - kRowBytes > 32767) {
    return std::unexpected(
        std::string("texte trop long pour une seule bande (environ 3 000 caractères au plus)"));
  }
  l.band_row = uint32_t(band_row);
  const text::TextMask mask = text::draw_text(*font, line, kTextSize, text::MaskWindow{});

  const uint32_t slots = 256 - l.height;
  // With height 176 and one plane: plane table at 68, colour table at 72, bars at 392 and steps at
  // 536, so with no steps the list starts at 536.
  const uint32_t plane_table = kHeaderBytes;
  const uint32_t color_table = plane_table + 4 * l.planes;
  const uint32_t bar_table = color_table + 4 * slots;
  const uint32_t step_table = bar_table + 2 * kBarWords;
  const uint32_t steps_end = step_table + (l.orv2 ? 8 * uint32_t(spec.steps.size()) : 0);
  const uint32_t copper_at = align4(steps_end);

  Palette black{};
  const Palette& pal = spec.palette ? *spec.palette : black;
  std::vector<uint16_t> colors;
  // Registers 0 to 2^planes - 1 are read as RGB triples of the palette; planes is at most 5, so
  // there are at most 32.
  for (uint32_t i = 0; i < std::min(1u << l.planes, 32u); ++i) {
    colors.push_back(color12(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]));
  }
  // The list's length does not depend on the plane offsets, so one pass finds where they go.
  Copper copper = build_copper(l, colors, 0);
  const uint32_t planes_at = align4(copper_at + 2 * uint32_t(copper.words.size()));
  copper = build_copper(l, colors, planes_at);
  const uint32_t band_at = align4(planes_at + uint32_t(planes.size()));
  const std::vector<uint8_t> band = scroll_band(mask, l.band_row);
  const uint32_t module_at = band_at + uint32_t(band.size());

  if (l.orv2) {
    for (size_t i = 0; i < spec.steps.size(); ++i) {
      if (spec.steps[i].page >= spec.pages.size()) {
        return std::unexpected(
            fmt::format("étape {} : image {} inexistante", i, spec.steps[i].page));
      }
    }
  }

  IntroData out(module_at + spec.module.size(), 0);
  auto slot = [&](size_t word) { return uint32_t(copper_at + 2 * word); };
  // 17 long words, i.e. kHeaderBytes; the module offset is 0 when there is no module.
  const uint32_t header[17] = {
      uint32_t(l.orv2 ? 0x4F525632 : 0x4F525631),
      copper_at,
      spec.module.empty() ? 0 : module_at,
      l.planes,
      plane_table,
      slot(copper.scroll_slot),
      slot(copper.fine_slot),
      band_at,
      laid.width + 320,
      slots,
      color_table,
      bar_table,
      kBarWords,
      std::clamp(spec.speed, 1u, 8u),
      l.orv2 ? uint32_t(spec.steps.size()) : 0,
      l.orv2 ? step_table : 0,
      l.orv2 ? l.height * kRowBytes : 0,
  };
  for (size_t i = 0; i < 17; ++i) put32(out, 4 * i, header[i]);
  for (size_t m = 0; m < copper.plane_slots.size(); ++m) {
    put32(out, plane_table + 4 * m, slot(copper.plane_slots[m]));
  }
  for (size_t s = 0; s < copper.color_slots.size(); ++s) {
    put32(out, color_table + 4 * s, slot(copper.color_slots[s]));
  }
  const auto bars = bar_colors();
  for (size_t i = 0; i < bars.size(); ++i) put16(out, bar_table + 2 * i, bars[i]);
  if (l.orv2) {
    for (size_t i = 0; i < spec.steps.size(); ++i) {
      const IntroStep& s = spec.steps[i];
      // Each 8-byte step holds the file offset of its page's planes, its duration (0 becomes 1
      // frame) and its flash value.
      put32(out, step_table + 8 * i, uint32_t(planes_at + s.page * page_bytes));
      put16(out, step_table + 8 * i + 4, std::max<uint16_t>(s.duration, 1));
      put16(out, step_table + 8 * i + 6, s.flash);
    }
  }
  for (size_t i = 0; i < copper.words.size(); ++i) put16(out, copper_at + 2 * i, copper.words[i]);
  std::copy(planes.begin(), planes.end(), out.begin() + planes_at);
  std::copy(band.begin(), band.end(), out.begin() + band_at);
  std::copy(spec.module.begin(), spec.module.end(), out.begin() + module_at);
  return out;
}

}  // namespace pixoria::intro
