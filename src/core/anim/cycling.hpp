#pragma once
// Automatic colour cycling: the zones that say which areas of a picture are animated, by which
// effect and how. A zone is plain data; its JSON table is in core/ops/cycling_values.hpp.
#include <cstdint>
#include <optional>

#include "core/engine/paint.hpp"

namespace pixoria::cycling {

// The animation of a zone, in the numbering of the cycling computation.
enum class Effect : uint8_t { Flow, Fire, Twinkle, Pulse };

// The automatic detections of a zone's pixels.
enum class Detect : uint8_t { Fire, Water, Lights };

// One animated area: a shape, a detection or both. Every field but the effect may be absent;
// the cycling computation gives an absent field its default.
struct Zone {
  Effect effect = Effect::Flow;
  std::optional<paint::Shape> shape;  // page pixels; covered where coverage is at least 0.5
  std::optional<Detect> detect;       // with a shape, narrows it
  std::optional<float> direction;     // degrees: 0 to the right, 90 downwards
  std::optional<float> speed;         // palette steps per second
  std::optional<float> band;          // length of one wave in page pixels
  std::optional<uint8_t> levels;      // brightness levels
  std::optional<uint8_t> phases;      // registers per level
  std::optional<float> strength;      // 0..1
  bool operator==(const Zone&) const = default;
};

}  // namespace pixoria::cycling
