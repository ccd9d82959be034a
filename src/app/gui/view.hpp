#pragma once
// Where the page sits on screen: the pixel aspect of a screen mode, the zoom that fits the page,
// the page's origin in the canvas, and the two ways between page pixels and screen points that
// the canvas, its tools and their previews share.
#include <imgui.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/document/document.hpp"
#include "core/engine/raster.hpp"

namespace pixoria::gui {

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
// The guide's centre on screen for a symmetry centre (cx, cy) in page pixels.
ImVec2 symmetry_centre(float cx, float cy, ImVec2 origin, float scale_x, float scale_y);

// The brush cursor's rectangle (min, max) for the pixel under the pointer.
std::pair<ImVec2, ImVec2> brush_cursor(raster::Point hover, int32_t handle_x, int32_t handle_y,
                                       uint32_t width, uint32_t height, ImVec2 origin,
                                       float scale_x, float scale_y);

// True when p lies in [lo, hi], edges included.
bool inside_rect(ImVec2 p, ImVec2 lo, ImVec2 hi);

// Screen points at the centres of page pixels: origin + (p + 0.5) * scale, in float32.
std::vector<ImVec2> page_points_to_screen(std::span<const raster::Point> pixels, ImVec2 origin,
                                          float scale_x, float scale_y);

}  // namespace pixoria::gui
