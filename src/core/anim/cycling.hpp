#pragma once
// Automatic colour cycling: the zones that say which areas of a picture are animated, by which
// effect and how, their automatic detection, and the indexed page whose palette blocks animate
// them. A zone is plain data; its JSON table is in core/ops/cycling_values.hpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/paint.hpp"
#include "core/engine/screen.hpp"
#include "core/retro/quantize.hpp"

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

// "Flow", "Fire", "Twinkle", "Pulse": the effect as the report lines name it.
std::string_view report_name(Effect effect);

// The zones animated when none are given: fire, water and lights, in this order.
std::vector<Zone> default_zones();

// The pixels of a width x height picture (RGB on the 0..255 scale, row by row) that a detection
// stands for: 1 in the mask, else 0. A pixel list of another length gives an empty mask.
std::vector<uint8_t> detect_mask(std::span<const quantize::Pixel> pixels, uint32_t width,
                                 uint32_t height, Detect detect);

// Seeded two-dimensional fractal value noise in 0..1, five octaves.
float fbm_noise(float x, float y, int32_t seed);

// An indexed page animated by palette cycling, with one report line per zone.
struct CycleBuild {
  Surface page;
  Palette palette{};
  std::vector<screen::CycleRange> cycles;
  std::vector<std::string> report;
};

// The picture at page size made into still colours plus, for every zone, blocks of registers
// that the cycle ranges rotate. Fails with a French text and produces nothing else.
std::expected<CycleBuild, std::string> auto_cycle(std::span<const quantize::Pixel> pixels,
                                                  uint32_t width, uint32_t height,
                                                  std::span<const Zone> zones, uint64_t colors,
                                                  float dither);

}  // namespace pixoria::cycling
