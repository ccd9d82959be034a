#pragma once
// The canvas: the page enlarged by the zoom and the screen mode's pixel aspect, centred in a
// scrolling area with its drop shadow, frame, light table, ghost layer, grid, symmetry guide and
// brush cursor; and the mapping of the pointer to page pixels for the tools. The geometry is
// pure; canvas_view emits the ImGui calls.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/document/document.hpp"
#include "core/engine/raster.hpp"

namespace pixoria::gui {

struct App;

// The zoom that fits a texture of tex_w x tex_h pixels with aspect (ax, ay) into `avail`, with
// 24 points of margin on each side; at least 0.05.
float fit_zoom(ImVec2 avail, uint32_t tex_w, uint32_t tex_h, float ax, float ay);

// Screen points per page pixel on each axis and the page's display size.
struct ViewScales {
  float scale_x = 1.0f, scale_y = 1.0f;
  ImVec2 disp;
};
ViewScales view_scales(float zoom, float ax, float ay, uint32_t tex_w, uint32_t tex_h);

// The canvas widget's size: the view less one point, or the page with 24 points of margin.
ImVec2 canvas_size(ImVec2 avail, ImVec2 disp);
// The page's top-left corner: centred in the canvas, rounded to whole points.
ImVec2 page_origin(ImVec2 canvas_min, ImVec2 canvas_max, ImVec2 disp);

// The page pixel under a screen position (floor, saturated, NaN to 0).
raster::Point screen_to_page(ImVec2 p, ImVec2 origin, float scale_x, float scale_y);
// The screen position of a page pixel's centre.
ImVec2 pixel_centre(raster::Point pixel, ImVec2 origin, float scale_x, float scale_y);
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
// The guide's centre on screen for a symmetry centre (cx, cy) in page pixels.
ImVec2 symmetry_centre(float cx, float cy, ImVec2 origin, float scale_x, float scale_y);

// The brush cursor's rectangle (min, max) for the pixel under the pointer.
std::pair<ImVec2, ImVec2> brush_cursor(raster::Point hover, int32_t handle_x, int32_t handle_y,
                                       uint32_t width, uint32_t height, ImVec2 origin,
                                       float scale_x, float scale_y);

// True when p lies in [lo, hi], edges included.
bool inside_rect(ImVec2 p, ImVec2 lo, ImVec2 hi);

// The body of the drawing workspace's central panel: the canvas and its tools, for one frame.
// Called by the frame inside the central panel it creates.
void canvas_view(App& app);

}  // namespace pixoria::gui
