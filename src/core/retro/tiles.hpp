#pragma once
// A scrolling game level as unique square tiles and a map of tile numbers.
//
// `build_tile_level` cuts an indexed picture into tiles, merges the identical ones (and, with a
// tolerance, the nearly identical ones into the earliest similar tile) and can raise the
// tolerance by itself until the level fits a tile budget. The level then becomes what a game
// loads: the tile sheet picture, the map as big-endian words or as 68000 source, and the picture
// rebuilt from tiles and map, which shows what merging cost.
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

namespace pixoria::jeu {

struct TileLevel {
  std::vector<uint16_t> map;                // per cell, row by row: its tile's number
  std::vector<std::vector<uint8_t>> tiles;  // side x side registers each, in first-use order
  uint32_t side = 0;
  uint32_t columns = 0, rows = 0;
  uint32_t width = 0, height = 0;  // of the picture that was cut
  float tolerance = 0.0f;          // the merge tolerance finally used
};

// Largest tile side: the game conversion job lays 320 / side tiles on a sheet row.
inline constexpr uint32_t kMaxTileSide = 320;
// A 16-bit map numbers at most this many tiles.
inline constexpr size_t kMaxUniqueTiles = 65536;

// Refuses a tile side above kMaxTileSide.
CoreResult<void> check_tile_side(uint32_t side);

// The tiles of one cut, `pixels` registers each, one after another.
struct TileCut {
  std::vector<uint8_t> bytes;
  size_t pixels = 0;
  size_t count() const { return pixels ? bytes.size() / pixels : 0; }
};

// The outcome of one merge: the positions of the unique tiles in the cut, and per tile the
// number of its unique tile.
struct Dedupe {
  std::vector<uint32_t> unique;
  std::vector<uint32_t> map;
};

// Merges the tiles of a cut. Tiles are compared through their colours in `palette`: a tile joins
// the earliest unique tile whose bytes are equal or, with a tolerance above 0, whose summed RGB
// distance is at most tolerance x pixels per tile.
Dedupe dedupe_tiles(const TileCut& tiles, const Palette& palette, float pixels_per_tile,
                    float tolerance);

// The unique tiles' pixels, in order.
std::vector<std::vector<uint8_t>> clone_unique_tiles(const TileCut& tiles,
                                                     std::span<const uint32_t> unique);

// The level of an indexed picture (an RGBA one is taken through the palette's nearest registers)
// with tiles of `side` (at least 4) and, when a budget is given, the tolerance raised until it
// fits when it can. Refused for a side above kMaxTileSide or more unique tiles than a 16-bit map
// numbers.
CoreResult<TileLevel> build_tile_level(const Surface& picture, const Palette& palette,
                                       uint32_t side, float tolerance,
                                       std::optional<size_t> budget);

// The unique tiles, `per_row` to a row (0 counts as 1); refused when it would be larger than a
// surface.
CoreResult<Surface> tile_sheet_image(const TileLevel& level, uint32_t per_row);

// The picture rebuilt from the map and the tiles, of the cut picture's size.
Surface level_image(const TileLevel& level);

// Columns, rows, then every map entry, big-endian 16-bit words.
std::vector<uint8_t> map_bin(const TileLevel& level);

// The map as 68000 source: its sizes as equates and one dc.w line per row of cells.
std::string map_asm(const TileLevel& level, std::string_view label);

}  // namespace pixoria::jeu
