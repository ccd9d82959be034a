#pragma once
// The round trip of a page zone through an outside image model: the Document methods
// shape_zone, zone_png and paste_ai_edit (zone.cpp), and the two rules of the paste that the
// window and the tests read as well.
#include <array>
#include <cstdint>
#include <span>

#include "core/document/document.hpp"

namespace pixoria::zone {

// The blur radius that feathers the pasted mask's edge: a fortieth of the zone's smaller side,
// at least 1.5 pixels.
float feather_radius(uint32_t w, uint32_t h);

// The registers a paste on an indexed page may use: all but those of the active cycle ranges,
// ends included in either order. Active ranges covering all 256 leave every register usable.
std::array<bool, 256> allowed_registers(std::span<const CycleRange> cycles);

}  // namespace pixoria::zone
