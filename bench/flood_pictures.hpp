#pragma once
// The two pages of the flood benchmarks: an open field and a maze of one-pixel corridors.
#include <cstdint>
#include <vector>

#include "core/engine/color.hpp"

namespace pixoria::bench {

inline constexpr uint32_t kFloodSide = 4096;
inline constexpr uint32_t kWall = color::rgba(0, 0, 0), kFloor = color::rgba(255, 255, 255);

inline std::vector<uint32_t> open_field(uint32_t side) {
  return std::vector<uint32_t>(size_t(side) * side, kFloor);
}

// A perfect maze carved by a randomised depth-first walk: cells at odd coordinates, walls of one
// pixel between them, every corridor pixel reachable from (1, 1).
inline std::vector<uint32_t> maze(uint32_t side, uint64_t seed = 0x9E3779B97F4A7C15ull) {
  std::vector<uint32_t> px(size_t(side) * side, kWall);
  const uint32_t cells = (side - 1) / 2;
  auto at = [&](uint32_t cx, uint32_t cy) -> uint32_t& {
    return px[size_t(2 * cy + 1) * side + 2 * cx + 1];
  };
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::vector<uint32_t> stack{0};
  at(0, 0) = kFloor;
  const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
  while (!stack.empty()) {
    const uint32_t c = stack.back(), cx = c % cells, cy = c / cells;
    int options[4], count = 0;
    for (int d = 0; d < 4; ++d) {
      const int64_t nx = int64_t(cx) + dx[d], ny = int64_t(cy) + dy[d];
      if (nx < 0 || ny < 0 || nx >= cells || ny >= cells) continue;
      if (at(uint32_t(nx), uint32_t(ny)) == kWall) options[count++] = d;
    }
    if (count == 0) {
      stack.pop_back();
      continue;
    }
    const int d = options[next() % uint64_t(count)];
    const uint32_t nx = cx + dx[d], ny = cy + dy[d];
    px[size_t(2 * cy + 1 + dy[d]) * side + 2 * cx + 1 + dx[d]] = kFloor;
    at(nx, ny) = kFloor;
    stack.push_back(ny * cells + nx);
  }
  return px;
}

}  // namespace pixoria::bench
