#pragma once
// The canvas: the page enlarged by the zoom and the screen mode's pixel aspect, centred in a
// scrolling area with its drop shadow, frame, light table, ghost layer, grid, symmetry guide and
// brush cursor (the page-to-screen mapping is view.hpp). The geometry is pure; canvas_view emits
// the ImGui calls.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/gui/view.hpp"
#include "core/document/document.hpp"
#include "core/engine/raster.hpp"

namespace pixoria::gui {

struct App;

// The pixel on the nearest grid node (halves away from zero, float32, saturated).
raster::Point snap_to_grid(raster::Point pixel, std::pair<uint32_t, uint32_t> grid);

// Grid lines are drawn only when both cells are at least 6 points on screen.
bool grid_visible(std::pair<uint32_t, uint32_t> grid, float scale_x, float scale_y);
// Offsets 0, step, 2 step ... (accumulated by addition) up to `extent`, keeping only those
// within [lo, hi] (the visible part).
std::vector<float> grid_offsets(float step, float extent, float lo, float hi);

// Rays of the symmetry guide from `centre`, the first pointing right, the others clockwise on
// screen; an order of 0 gives one ray. More rays than the engine paints copies are not drawn.
inline constexpr uint32_t kMaxGuideRays = 1024;
std::vector<std::pair<ImVec2, ImVec2>> symmetry_rays(ImVec2 centre, uint32_t order, float length);
// The body of the drawing workspace's central panel: the canvas and its tools, for one frame.
// Called by the frame inside the central panel it creates.
void canvas_view(App& app);

}  // namespace pixoria::gui
