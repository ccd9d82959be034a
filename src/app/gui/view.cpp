/*
 * Maps between page pixels and screen points for the canvas. The zoom from fit_zoom and a pixel
 * aspect give per-axis scales through view_scales. Those scales and the page size set the canvas
 * size and the centred page origin. Every later conversion uses that same origin and scale pair,
 * so the pixel_centre of a pixel floors back to the same pixel in screen_to_page.
 */
#include "app/gui/view.hpp"

#include <algorithm>
#include <cmath>

#include "core/engine/numeric.hpp"

namespace pixoria::gui {

float fit_zoom(ImVec2 avail, uint32_t tex_w, uint32_t tex_h, float ax, float ay) {
  // The 48 is the 24-point margin on both sides: with avail 848 x 648 and a 320 x 200 page at
  // aspect 1, zx = 800 / 320 = 2.5 and zy = 600 / 200 = 3.
  const float zx = (avail.x - 48.0f) / (static_cast<float>(tex_w) * ax);
  const float zy = (avail.y - 48.0f) / (static_cast<float>(tex_h) * ay);
  // A NaN axis (0 / 0) is ignored so that the other axis decides; otherwise the smaller zoom wins,
  // here 2.5.
  float z = std::isnan(zx) ? zy : std::isnan(zy) ? zx : std::min(zx, zy);
  if (!std::isfinite(z)) return 0.05f;  // only a texture of no pixels gets here
  // A view narrower than the margins gives a negative zoom, which is raised to 0.05.
  return std::max(z, 0.05f);
}

ViewScales view_scales(float zoom, float ax, float ay, uint32_t tex_w, uint32_t tex_h) {
  ViewScales v;
  v.scale_x = ax * zoom;
  v.scale_y = ay * zoom;
  v.disp = ImVec2(static_cast<float>(tex_w) * v.scale_x, static_cast<float>(tex_h) * v.scale_y);
  return v;
}

ImVec2 canvas_size(ImVec2 avail, ImVec2 disp) {
  // With avail.x 800.6 and disp.x 640 the width is 799; a page of 900 points makes it 948 instead.
  return ImVec2(std::max(std::floor(avail.x) - 1.0f, disp.x + 48.0f),
                std::max(std::floor(avail.y) - 1.0f, disp.y + 48.0f));
}

ImVec2 page_origin(ImVec2 canvas_min, ImVec2 canvas_max, ImVec2 disp) {
  // With a canvas from 0 to 799 and a 640-point page, 399.5 - 320 = 79.5 rounds to 80.
  return ImVec2(std::round((canvas_min.x + canvas_max.x) * 0.5f - disp.x * 0.5f),
                std::round((canvas_min.y + canvas_max.y) * 0.5f - disp.y * 0.5f));
}

raster::Point screen_to_page(ImVec2 p, ImVec2 origin, float scale_x, float scale_y) {
  // Flooring, not truncating, maps a point half a pixel left of the origin to -1 rather than 0.
  return {numeric::floor_to<int32_t>((p.x - origin.x) / scale_x),
          numeric::floor_to<int32_t>((p.y - origin.y) / scale_y)};
}

ImVec2 pixel_centre(raster::Point pixel, ImVec2 origin, float scale_x, float scale_y) {
  return ImVec2(origin.x + (static_cast<float>(pixel.first) + 0.5f) * scale_x,
                origin.y + (static_cast<float>(pixel.second) + 0.5f) * scale_y);
}

ImVec2 symmetry_centre(float cx, float cy, ImVec2 origin, float scale_x, float scale_y) {
  return ImVec2(origin.x + (cx + 0.5f) * scale_x, origin.y + (cy + 0.5f) * scale_y);
}

std::pair<ImVec2, ImVec2> brush_cursor(raster::Point hover, int32_t handle_x, int32_t handle_y,
                                       uint32_t width, uint32_t height, ImVec2 origin,
                                       float scale_x, float scale_y) {
  // Subtracting in 64 bits keeps hover minus handle from overflowing int32; hover (10, 4), handle
  // (2, 2) and scale 3 put the corner at origin + (24, 6).
  const ImVec2 lo(
      origin.x + static_cast<float>(int64_t{hover.first} - int64_t{handle_x}) * scale_x,
      origin.y + static_cast<float>(int64_t{hover.second} - int64_t{handle_y}) * scale_y);
  return {lo, ImVec2(lo.x + static_cast<float>(width) * scale_x,
                     lo.y + static_cast<float>(height) * scale_y)};
}

bool inside_rect(ImVec2 p, ImVec2 lo, ImVec2 hi) {
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y;
}

std::vector<ImVec2> page_points_to_screen(std::span<const raster::Point> pixels, ImVec2 origin,
                                          float scale_x, float scale_y) {
  std::vector<ImVec2> out;
  out.reserve(pixels.size());
  for (const raster::Point& p : pixels) out.push_back(pixel_centre(p, origin, scale_x, scale_y));
  return out;
}

}  // namespace pixoria::gui
