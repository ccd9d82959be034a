#pragma once
// The periods of picture making that a page can be reduced to or remastered towards. Its JSON
// table is in core/ops/cycling_values.hpp.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/surface.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::era {

// Ranked in this order: a later era ranks above the earlier ones.
enum class Era : uint8_t { Ocs1985, Aga1993, Today };

// The era as named in messages.
constexpr std::string_view label(Era e) {
  switch (e) {
    case Era::Ocs1985:
      return "1985 · OCS 32 couleurs";
    case Era::Aga1993:
      return "1993 · AGA 256 couleurs";
    case Era::Today:
      return "2026 · peinture";
  }
  return "";
}

// Registers of an era's palette: 32 (ocs1985), 256 (aga1993); today has none (RGBA pages).
constexpr size_t color_count(Era e) { return e == Era::Ocs1985 ? 32 : e == Era::Aga1993 ? 256 : 0; }

// A register that a picture uses, with its colour.
using UsedRegister = std::pair<uint8_t, quantize::Rgb>;

// The source of an era conversion: the picture as float pixels and the registers it uses.
struct EraAnalysis {
  std::vector<quantize::Pixel> pixels;  // width x height, row by row
  std::vector<UsedRegister> used;       // ascending by register; empty for an RGBA page
  uint64_t revision = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Era era = Era::Today;
};

// 256 registers (those that receive no colour stay black) of which `count` are the era's.
struct EraPalette {
  Palette colors{};
  size_t count = 0;
};

// A picture reduced to an era: its indexed page and the era palette.
struct EraPicture {
  Surface page;
  Palette palette{};
};

// Nearest multiple of 17 of a channel: a 4-bit-per-channel register shown as 8 bits.
constexpr uint8_t round12(uint8_t x) { return uint8_t(17 * ((x + 8) / 17)); }

// The kept registers below `count` keep their colours; the free ones get a median-cut palette
// of the pixels that the kept colours do not already cover (within 24).
EraPalette era_palette(std::span<const UsedRegister> kept, std::span<const quantize::Pixel> pixels,
                       size_t count, bool round12);

// The picture fitted within 320x256 (never enlarged) and dithered onto its era palette. `era`
// is ocs1985 or aga1993; today converts as aga1993.
EraPicture convert_picture(const EraAnalysis& analysis, Era era, float strength);

// The page as the source of a conversion: its pixels as floats, and for an indexed page the
// registers it uses and its era (aga1993 when one of them is 32 or above, else ocs1985); an RGBA
// page is of today. The revision is left for the caller to set.
EraAnalysis analyse(const Surface& page, const Palette& palette);

// The analysed picture back as an opaque RGBA page (each side clamped to 1..16384).
Surface rgba_page(const EraAnalysis& analysis);

}  // namespace pixoria::era

namespace pixoria {
using era::Era;
using era::EraAnalysis;
}  // namespace pixoria
