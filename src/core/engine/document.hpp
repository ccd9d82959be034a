#pragma once
// The open picture and everything that painting on it needs.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/brush.hpp"
#include "core/engine/color.hpp"
#include "core/engine/error.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::document {

// The eight screen modes, in index order.
enum class ScreenMode : uint8_t {
  PalLores,
  PalLoresLaced,
  PalHires,
  PalHiresLaced,
  NtscLores,
  NtscHiresLaced,
  SuperHires,
  Pc,
};

// One colour-cycling range; it acts only when active, high > low and rate > 0.
struct CycleRange {
  uint8_t low = 0;
  uint8_t high = 0;
  float rate = 0.0f;  // steps per second
  bool reverse = false;
  bool active = true;
  bool operator==(const CycleRange&) const = default;
};

// Kaleidoscope state; present only while symmetry is on.
struct Symmetry {
  uint32_t order = 1;
  float cx = 0.0f;
  float cy = 0.0f;
  bool mirror = false;
  bool operator==(const Symmetry&) const = default;
};

}  // namespace pixoria::document

namespace pixoria {
using document::CycleRange;
using document::ScreenMode;
using document::Symmetry;
}  // namespace pixoria
