/*
 * Turns a picture into a tile level and exports it. The picture is cut into square tiles and the
 * tiles are merged. Identical tiles are found by hashing their bytes. With a tolerance, near tiles
 * are found through a grid of mean colours and a table of register distances. `build_tile_level`
 * can rerun the merge, doubling and then bisecting the tolerance until the unique count fits a
 * budget. The resulting level feeds the sheet picture, the rebuilt picture, the big-endian map and
 * the 68000 listing.
 */
#include "core/retro/tiles.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace pixoria::jeu {

namespace {

// Tolerances tried while the level exceeds its budget: doubling from this one up to the last.
constexpr float kFirstBudgetTolerance = 4.0f;
constexpr float kLastBudgetTolerance = 200.0f;
// Each bisection step halves the interval between a failing and a fitting tolerance.
constexpr int kBisectionSteps = 10;

// The Euclidean distance between the colours of two registers, as a tile's colour form gives it.
struct PairDistance {
  // Reads all 256 registers, three bytes each, into a 256 x 256 table kept on the heap.
  explicit PairDistance(const Palette& p) : table(std::make_unique<std::array<float, 65536>>()) {
    for (size_t a = 0; a < 256; ++a) {
      for (size_t b = 0; b < 256; ++b) {
        const float dr = float(p[3 * a]) - float(p[3 * b]);
        const float dg = float(p[3 * a + 1]) - float(p[3 * b + 1]);
        const float db = float(p[3 * a + 2]) - float(p[3 * b + 2]);
        (*table)[a << 8 | b] = std::sqrt(dr * dr + dg * dg + db * db);
      }
    }
  }
  float operator()(uint8_t a, uint8_t b) const { return (*table)[size_t(a) << 8 | b]; }
  std::unique_ptr<std::array<float, 65536>> table;
};

// The summed distance of two tiles is at least the pixel count times the distance of their mean
// colours; candidates farther than that are skipped, the bound widened by what float sums of that
// many distances may lose so that no match is ever skipped.
struct MeanIndex {
  using Mean = std::array<double, 3>;

  // The cell is never smaller than reach, so any mean within reach lies in the same cell or an
  // adjacent one. For tolerance 10 over 256 pixels, reach is about 10.00064 and the cell is
  // 10.00064.
  MeanIndex(float tolerance, size_t pixels)
      : reach(double(tolerance) * (1.0 + 2.5e-7 * double(pixels)) + 1e-6),
        cell(std::max(reach, 4.0)) {}

  // Ten bits per axis. Means lie in 0..255 and cells are at least 4 wide, so indices stay below
  // 64.
  uint32_t key(int64_t r, int64_t g, int64_t b) const {
    return uint32_t(r & 0x3FF) << 20 | uint32_t(g & 0x3FF) << 10 | uint32_t(b & 0x3FF);
  }
  std::array<int64_t, 3> cell_of(const Mean& m) const {
    return {int64_t(std::floor(m[0] / cell)), int64_t(std::floor(m[1] / cell)),
            int64_t(std::floor(m[2] / cell))};
  }
  // Positions arrive as consecutive unique numbers, so each cell's list stays ascending.
  void add(const Mean& m, uint32_t position) {
    const auto c = cell_of(m);
    cells[key(c[0], c[1], c[2])].push_back(position);
    means.push_back(m);
  }
  // Unique positions below `before` whose mean lies within reach, ascending.
  void candidates(const Mean& m, uint32_t before, std::vector<uint32_t>& out) const {
    out.clear();
    const auto c = cell_of(m);
    for (int64_t dr = -1; dr <= 1; ++dr) {
      for (int64_t dg = -1; dg <= 1; ++dg) {
        for (int64_t db = -1; db <= 1; ++db) {
          // Means are never negative, so cells below zero hold nothing.
          if (c[0] + dr < 0 || c[1] + dg < 0 || c[2] + db < 0) continue;
          const auto it = cells.find(key(c[0] + dr, c[1] + dg, c[2] + db));
          if (it == cells.end()) continue;
          for (uint32_t u : it->second) {
            // The list is ascending, so nothing later in this cell is below `before`.
            if (u >= before) break;
            const Mean& o = means[u];
            const double er = o[0] - m[0], eg = o[1] - m[1], eb = o[2] - m[2];
            if (std::sqrt(er * er + eg * eg + eb * eb) <= reach) out.push_back(u);
          }
        }
      }
    }
    // Sorting across the 27 cells lets the caller try the earliest unique tile first.
    std::sort(out.begin(), out.end());
  }

  double reach, cell;
  std::unordered_map<uint32_t, std::vector<uint32_t>> cells;
  std::vector<Mean> means;  // by unique position
};

// Whether two tiles lie within `limit` of summed colour distance, stopping once past it.
bool near_enough(const uint8_t* a, const uint8_t* b, size_t n, const PairDistance& dist,
                 float limit) {
  float sum = 0.0f;
  for (size_t k = 0; k < n; ++k) {
    sum += dist(a[k], b[k]);
    // Stops as soon as the running sum passes the limit, before the whole tile is summed.
    if (sum > limit) return false;
  }
  return true;
}

MeanIndex::Mean mean_colour(const uint8_t* tile, size_t n, const Palette& p) {
  MeanIndex::Mean m{0, 0, 0};
  for (size_t k = 0; k < n; ++k) {
    for (int c = 0; c < 3; ++c) m[size_t(c)] += p[3 * tile[k] + size_t(c)];
  }
  // An empty tile yields a zero mean instead of a division by zero.
  for (double& v : m) v /= double(n ? n : 1);
  return m;
}

// The picture cut row of cells by row of cells, register 0 beyond its edges.
TileCut cut_tiles(const Surface& picture, uint32_t side, uint32_t columns, uint32_t rows) {
  TileCut cut;
  cut.pixels = size_t(side) * side;
  cut.bytes.assign(size_t(columns) * rows * cut.pixels, 0);
  const uint32_t w = picture.width();
  for (uint32_t y = 0; y < picture.height(); ++y) {
    uint8_t* band =
        cut.bytes.data() + size_t(y / side) * columns * cut.pixels + size_t(y % side) * side;
    picture.for_row_index(y, 0, w - 1, [&](const uint8_t* row, uint32_t x0, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = x0 + i;
        band[size_t(x / side) * cut.pixels + x % side] = row[i];
      }
    });
  }
  return cut;
}

CoreError too_large_sheet(uint64_t w, uint64_t h) {
  return CoreError::message(
      fmt::format("planche trop grande : {}x{} ({} au plus)", w, h, Surface::kMaxSide));
}

}  // namespace

CoreResult<void> check_tile_side(uint32_t side) {
  if (side <= kMaxTileSide) return {};
  return fail(CoreError::message(
      fmt::format("taille de tuile trop grande : {} px ({} au plus)", side, kMaxTileSide)));
}

Dedupe dedupe_tiles(const TileCut& tiles, const Palette& palette, float pixels_per_tile,
                    float tolerance) {
  Dedupe out;
  const size_t n = tiles.pixels, count = tiles.count();
  // Views in `exact` point into `tiles.bytes`, which outlives this function.
  out.map.resize(count);
  const bool tolerant = tolerance > 0.0f;
  // The limit is per tile: tolerance per pixel times the pixel count.
  const float limit = tolerance * pixels_per_tile;
  std::unordered_map<std::string_view, uint32_t> exact;
  exact.reserve(count < 4096 ? count : 4096);
  std::optional<PairDistance> dist;
  std::optional<MeanIndex> index;
  if (tolerant) {
    dist.emplace(palette);
    index.emplace(tolerance, n);
  }
  std::vector<uint32_t> near;
  auto tile = [&](size_t i) { return tiles.bytes.data() + i * n; };
  for (size_t i = 0; i < count; ++i) {
    const std::string_view bytes(reinterpret_cast<const char*>(tile(i)), n);
    const auto same = exact.find(bytes);
    uint32_t found = same != exact.end() ? same->second : uint32_t(out.unique.size());
    MeanIndex::Mean mean{};
    if (tolerant) {
      // An earlier unique tile within the tolerance comes before the identical one.
      mean = mean_colour(tile(i), n, palette);
      // Only unique tiles below `found` are searched, so an exact match is kept unless an earlier
      // near tile exists.
      index->candidates(mean, found, near);
      for (uint32_t u : near) {
        if (near_enough(tile(i), tile(out.unique[u]), n, *dist, limit)) {
          found = u;
          break;
        }
      }
    }
    // A tile becomes unique only when neither an exact nor a near match was found. Only then is it
    // registered in both lookups.
    if (found == out.unique.size()) {
      exact.emplace(bytes, found);
      out.unique.push_back(uint32_t(i));
      if (tolerant) index->add(mean, found);
    }
    out.map[i] = found;
  }
  return out;
}

std::vector<std::vector<uint8_t>> clone_unique_tiles(const TileCut& tiles,
                                                     std::span<const uint32_t> unique) {
  std::vector<std::vector<uint8_t>> out;
  out.reserve(unique.size());
  for (uint32_t u : unique) {
    const uint8_t* t = tiles.bytes.data() + size_t(u) * tiles.pixels;
    out.emplace_back(t, t + tiles.pixels);
  }
  return out;
}

CoreResult<TileLevel> build_tile_level(const Surface& picture, const Palette& palette,
                                       uint32_t side, float tolerance,
                                       std::optional<size_t> budget) {
  // The check comes before the clamp, so sides 0 to 3 pass and become 4.
  if (auto ok = check_tile_side(side); !ok) return fail(ok.error());
  TileLevel level;
  level.side = std::max<uint32_t>(side, 4);
  level.width = picture.width();
  level.height = picture.height();
  // This is a rounding-up division: width 100 with side 16 gives 7 columns, the last padded with
  // register 0.
  level.columns = (level.width + level.side - 1) / level.side;
  level.rows = (level.height + level.side - 1) / level.side;
  const Surface indexed = picture.is_indexed() ? picture : picture.converted(true, palette);
  const TileCut cut = cut_tiles(indexed, level.side, level.columns, level.rows);
  const float pixels = float(cut.pixels);

  if (tolerance != tolerance) tolerance = 0.0f;  // NaN would never end the budget search
  const float t0 = tolerance < 0.0f ? 0.0f : tolerance;
  level.tolerance = t0;
  Dedupe merged = dedupe_tiles(cut, palette, pixels, t0);
  if (budget && merged.unique.size() > *budget) {
    auto fits = [&](const Dedupe& d) { return d.unique.size() <= *budget; };
    // lo is the last tolerance known not to fit. Doubling from 4 tests 4, 8, …, 128, then 256,
    // where the loop stops whether or not it fits.
    float d = std::max(tolerance, kFirstBudgetTolerance), lo = t0;
    for (;;) {
      if (fits(dedupe_tiles(cut, palette, pixels, d)) || d >= kLastBudgetTolerance) break;
      lo = d;
      d = 2.0f * d;
    }
    // If even d does not fit, every step raises lo only, and the level is built at d over budget.
    for (int step = 0; step < kBisectionSteps; ++step) {
      const float mid = (d + lo) / 2.0f;
      if (fits(dedupe_tiles(cut, palette, pixels, mid))) {
        d = mid;
      } else {
        lo = mid;
      }
    }
    merged = dedupe_tiles(cut, palette, pixels, d);
    level.tolerance = d;
  }
  // Map entries are 16-bit, so the numbers 0 to 65535 are the most a map holds.
  if (merged.unique.size() > kMaxUniqueTiles) {
    return fail(CoreError::message(
        fmt::format("trop de tuiles uniques pour une carte 16 bits : {}", merged.unique.size())));
  }
  level.tiles = clone_unique_tiles(cut, merged.unique);
  // Narrowing to 16 bits is exact after the check above.
  level.map.assign(merged.map.begin(), merged.map.end());
  return level;
}

CoreResult<Surface> tile_sheet_image(const TileLevel& level, uint32_t per_row) {
  const uint64_t count = level.tiles.size();
  uint64_t p = per_row == 0 ? 1 : per_row;
  // per_row is capped at the tile count (at least 1). With 10 tiles, per_row 4 and side 16, the
  // sheet is 64 x 48. With no tiles it is one blank tile.
  if (std::max<uint64_t>(count, 1) < p) p = std::max<uint64_t>(count, 1);
  const uint64_t side = level.side;
  const uint64_t w = p * side;
  const uint64_t h = side * std::max<uint64_t>((count + p - 1) / p, 1);
  if (w > Surface::kMaxSide || h > Surface::kMaxSide) return fail(too_large_sheet(w, h));
  Surface sheet = Surface::new_indexed(uint32_t(w), uint32_t(h), 0);
  for (uint64_t t = 0; t < count; ++t) {
    const uint64_t x0 = (t % p) * side, y0 = (t / p) * side;
    const std::vector<uint8_t>& tile = level.tiles[t];
    for (uint64_t y = 0; y < side && y0 + y < sheet.height(); ++y) {
      for (uint64_t x = 0; x < side && x0 + x < sheet.width(); ++x) {
        const uint64_t k = y * side + x;
        if (k < tile.size()) sheet.set_index(uint32_t(x0 + x), uint32_t(y0 + y), tile[k]);
      }
    }
  }
  return sheet;
}

Surface level_image(const TileLevel& level) {
  Surface out =
      Surface::new_indexed(Surface::clamp_side(level.width), Surface::clamp_side(level.height), 0);
  const uint64_t side = level.side;
  // A default level has side 0, which would divide by zero below.
  if (side == 0) return out;
  for (uint32_t y = 0; y < out.height(); ++y) {
    const uint64_t cy = y / side, ly = y % side;
    if (cy >= level.rows) break;
    out.for_row_index_mut(y, 0, out.width() - 1, [&](uint8_t* row, uint32_t x0, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) {
        const uint64_t x = uint64_t(x0) + i, cx = x / side;
        const uint64_t cell = cy * level.columns + cx;
        // Cells outside the map, or naming a tile that is absent, keep register 0.
        if (cx >= level.columns || cell >= level.map.size()) continue;
        const uint16_t t = level.map[cell];
        if (t >= level.tiles.size()) continue;
        const uint64_t k = ly * side + x % side;
        if (k < level.tiles[t].size()) row[i] = level.tiles[t][k];
      }
    });
  }
  return out;
}

std::vector<uint8_t> map_bin(const TileLevel& level) {
  std::vector<uint8_t> out;
  out.reserve(4 + 2 * level.map.size());
  auto word = [&](uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
  };
  // Only the low 16 bits of columns and rows are written.
  word(level.columns);
  word(level.rows);
  for (uint16_t t : level.map) word(t);
  return out;
}

std::string map_asm(const TileLevel& level, std::string_view label) {
  std::string s = fmt::format(
      "; {} : carte du niveau ({} x {} tuiles de {} px, {} tuiles uniques) — Pixoria\n"
      "{}_largeur:\tequ\t{}\n{}_hauteur:\tequ\t{}\n{}_carte:\n",
      label, level.columns, level.rows, level.side, level.tiles.size(), label, level.columns, label,
      level.rows, label);
  for (uint64_t r = 0; r < level.rows; ++r) {
    s += "\tdc.w\t";
    for (uint64_t c = 0; c < level.columns; ++c) {
      const uint64_t cell = r * level.columns + c;
      if (c > 0) s += ',';
      // Cells beyond the map are written as 0.
      s += fmt::format("{}", cell < level.map.size() ? level.map[cell] : 0);
    }
    s += '\n';
  }
  return s;
}

}  // namespace pixoria::jeu
