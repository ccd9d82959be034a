#pragma once
// Game targets and the conversion of a set of modern pictures into the assets of one game.
//
// All pictures of one `convert_for_target` call share one palette built from all of them, so that
// sprites and decor can be shown on the same screen: each picture is fitted to the target screen
// (one common scale, or its own wanted height), its transparency kept in register 0, every colour
// reduced to the machine's depth and dithered onto the common palette. On request one picture
// gets per-line Copper colours (copper.hpp) and one is cut into a tile level (tiles.hpp).
//
//   jeu::ConvertOptions o;            // the defaults are those of an OCS/ECS game
//   o.copper = 8;                     // the decor, visual 0, shows more colours
//   auto done = jeu::convert_for_target(visuals, o);
//   if (!done) report(done.error().text());
//
// Pure functions; the Cible's JSON table is in core/ops/cycling_values.hpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/error.hpp"
#include "core/engine/surface.hpp"
#include "core/retro/copper.hpp"
#include "core/retro/target.hpp"
#include "core/retro/tiles.hpp"

namespace pixoria::jeu {

// One component reduced to `bits` bits and shown again on 0..255 (4 bits: multiples of 17).
constexpr uint8_t reduce_depth(uint8_t v, uint8_t bits) {
  if (bits >= 8) return v;
  const unsigned m = (1u << bits) - 1;
  return uint8_t((((v * m + 127) / 255) * 255) / m);
}

// One input picture.
struct Visual {
  std::string name;                       // the caller's, not used by the conversion
  std::vector<uint32_t> pixels;           // RGBA words (bytes R, G, B, A in memory), row by row
  std::optional<uint32_t> target_height;  // wanted height on the target; none: the common scale
  uint32_t width = 0, height = 0;
};

// A register whose colour is imposed: register number, R, G, B.
using FixedEntry = std::array<uint8_t, 4>;

// What the caller asks for. The defaults are the game conversion job's for an OCS/ECS target.
struct ConvertOptions {
  std::optional<size_t> max_tiles;        // tile budget of the level
  std::vector<FixedEntry> fixed_entries;  // kept in their registers
  std::optional<float> scale;             // none: computed so the largest picture fits the box
  size_t colors = 32;
  uint32_t max_width = 320, max_height = 256;
  size_t copper = 0;  // registers recomputed on every line of the Copper picture
  size_t copper_visual = 0;
  size_t tiles_visual = 0;
  float dither = 0.25f;
  uint32_t tiles = 0;  // tile side; 0: no tile level
  float tile_tolerance = 0.0f;
  bool transparent = true;  // register 0 is the transparent colour
  bool width16 = false;     // widths rounded up to a multiple of 16
  bool crop = true;         // transparent margins trimmed first
  Cible target = Cible::Ecs;
};

struct Conversion {
  std::vector<Surface> visuals;  // indexed, in input order
  std::optional<CopperLines> copper;
  std::optional<TileLevel> level;
  Palette palette{};  // registers from `colors` on are black
  size_t colors = 0;
  float scale = 1.0f;
};

// Largest side of a prepared picture.
inline constexpr uint32_t kMaxPreparedSide = 16384;

// The visual trimmed to its pixels of alpha 128 or more (unchanged when none or all are).
Visual crop_to_opaque(const Visual& visual);

// The pictures converted onto one common palette of the target; refused as a French text when
// there is nothing to convert or the asked sizes cannot be made.
CoreResult<Conversion> convert_for_target(std::span<const Visual> visuals,
                                          const ConvertOptions& options);

}  // namespace pixoria::jeu
