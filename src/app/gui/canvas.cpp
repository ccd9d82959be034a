/*
 * Draws the canvas each frame. A scrolling child is sized from the zoom and the screen mode's
 * pixel shape. Into it go the page texture with its shadow, the light-table and ghost overlays,
 * grid and symmetry guides, and a brush outline under the pointer. Then ImGui's mouse state is
 * turned into pointer events and the current tool runs, its ops going through run_ops and its
 * previews drawn on top. The document lock is held only to copy the grid, symmetry and brush size.
 * g_pointer carries the drag state from one frame to the next.
 */
#include "app/gui/canvas.hpp"

#include <algorithm>
#include <cmath>

#include "app/gui/app.hpp"
#include "app/gui/canvas_tools.hpp"
#include "app/gui/icons.hpp"
#include "app/gui/textures.hpp"
#include "core/engine/numeric.hpp"
#include "core/engine/screen.hpp"

namespace pixoria::gui {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }
ImVec2 grow(ImVec2 a, float d) { return ImVec2(a.x + d, a.y + d); }

// Between frames: the drag state of the canvas widget (window thread only).
PointerMemory g_pointer;

void draw_previews(ImDrawList* dl, const std::vector<Preview>& previews) {
  for (const Preview& p : previews) {
    switch (p.kind) {
      case Preview::Kind::Segment:
        dl->AddLine(p.points[0], p.points[1], p.colour, p.thickness);
        break;
      // The corners are reordered because a drag can run in any direction.
      case Preview::Kind::Rect: {
        const ImVec2 lo(std::min(p.points[0].x, p.points[1].x),
                        std::min(p.points[0].y, p.points[1].y));
        const ImVec2 hi(std::max(p.points[0].x, p.points[1].x),
                        std::max(p.points[0].y, p.points[1].y));
        dl->AddRect(lo, hi, p.colour, 0.0f, 0, p.thickness);
        break;
      }
      case Preview::Kind::Ellipse: {
        const float r = std::max(p.rx, p.ry);
        // The segment count follows the larger radius in screen pixels, clamped to 12..512: r=5
        // gives 12, r=100 gives 100, r=2000 gives 512; a NaN or infinite radius gives 12.
        const int n = std::isfinite(r) ? std::clamp(static_cast<int>(r), 12, 512) : 12;
        const auto pts = ellipse_path(p.points[0], p.rx, p.ry, n);
        dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), p.colour, ImDrawFlags_Closed,
                        p.thickness);
        break;
      }
      case Preview::Kind::Path:
        dl->AddPolyline(p.points.data(), static_cast<int>(p.points.size()), p.colour,
                        ImDrawFlags_None, p.thickness);
        break;
    }
  }
}

// A soft shadow made of stacked rounded rectangles spread over the blur width.
void drop_shadow(ImDrawList* dl, ImVec2 lo, ImVec2 hi) {
  constexpr int kLayers = 12;
  constexpr float kBlur = 34.0f;
  // The shadow is shifted 10 pixels down and widened by 2 on each side.
  lo = ImVec2(lo.x - 2.0f, lo.y + 10.0f - 2.0f);
  hi = ImVec2(hi.x + 2.0f, hi.y + 10.0f + 2.0f);
  for (int i = 0; i < kLayers; ++i) {
    // The offset e runs evenly from about -15.6 to +15.6 across the 12 layers. Each layer adds
    // alpha 170/12 = 14, so the middle, where all layers overlap, is darkest.
    const float e = -kBlur * 0.5f + kBlur * (static_cast<float>(i) + 0.5f) / kLayers;
    // A negative e shrinks the rectangle; once it would turn inside out, that layer is skipped.
    if (hi.x + e <= lo.x - e || hi.y + e <= lo.y - e) continue;
    dl->AddRectFilled(grow(lo, -e), grow(hi, e), IM_COL32(0, 0, 0, 170 / kLayers),
                      2.0f + std::max(e, 0.0f));
  }
}

void canvas(App& app, const ViewScales& v, ImVec2 avail) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 size = canvas_size(avail, v.disp);
  // The button is kept at least one pixel each way, so the widget exists even when the area is
  // empty.
  const bool activated =
      ImGui::InvisibleButton("canvas", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)),
                             ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const bool deactivated = ImGui::IsItemDeactivated();
  const ImVec2 cmin = ImGui::GetItemRectMin(), cmax = ImGui::GetItemRectMax();
  const ImVec2 origin = page_origin(cmin, cmax, v.disp);
  const ImVec2 page_max = add(origin, v.disp);
  ImDrawList* dl = ImGui::GetWindowDrawList();

  drop_shadow(dl, origin, page_max);
  dl->AddRect(grow(origin, -0.5f), grow(page_max, 0.5f), IM_COL32(255, 255, 255, 24), 0.0f, 0,
              1.0f);

  // Clipping keeps the overlays, guides and brush outline inside the page.
  dl->PushClipRect(origin, page_max, true);
  // The page texture is present here because canvas_view returns early without it.
  draw_texture(dl, *app.textures.page, origin, page_max);
  if (app.textures.table) {
    draw_texture(dl, *app.textures.table, origin, page_max, IM_COL32(255, 255, 255, 80));
  }
  const GhostView view = app.art_corrector.ghost_view;
  // Avant hides the ghost. Fantome draws it at alpha 150 and Apres fully opaque; any other view
  // tints it green.
  if (view != GhostView::Avant && app.textures.ghost) {
    const ImU32 tint = view == GhostView::Fantome ? IM_COL32(255, 255, 255, 150)
                       : view == GhostView::Apres ? IM_COL32(255, 255, 255, 255)
                                                  : IM_COL32(90, 255, 140, 170);
    draw_texture(dl, *app.textures.ghost, origin, page_max, tint);
  }

  std::optional<std::pair<uint32_t, uint32_t>> grid;
  std::optional<Symmetry> symmetry;
  uint32_t bw = 1, bh = 1;
  int32_t hx = 0, hy = 0;
  {
    auto doc = app.shared->document.lock();
    grid = doc->grid;
    symmetry = doc->symmetry;
    bw = doc->brush.surface.width();
    bh = doc->brush.surface.height();
    hx = doc->brush.handle_x;
    hy = doc->brush.handle_y;
  }
  // Grid lines are limited to the visible clip range plus one pixel, so a large zoomed page emits
  // no lines off screen.
  const ImVec2 clip_lo = dl->GetClipRectMin(), clip_hi = dl->GetClipRectMax();
  // The grid shows only when a cell is at least 6 screen pixels on both sides.
  if (grid && grid_visible(*grid, v.scale_x, v.scale_y)) {
    constexpr ImU32 kGrid = IM_COL32(255, 255, 255, 28);
    for (float x : grid_offsets(static_cast<float>(grid->first) * v.scale_x, v.disp.x,
                                clip_lo.x - origin.x - 1.0f, clip_hi.x - origin.x + 1.0f)) {
      dl->AddLine(ImVec2(origin.x + x, origin.y), ImVec2(origin.x + x, page_max.y), kGrid, 1.0f);
    }
    for (float y : grid_offsets(static_cast<float>(grid->second) * v.scale_y, v.disp.y,
                                clip_lo.y - origin.y - 1.0f, clip_hi.y - origin.y + 1.0f)) {
      dl->AddLine(ImVec2(origin.x, origin.y + y), ImVec2(page_max.x, origin.y + y), kGrid, 1.0f);
    }
  }
  if (symmetry) {
    const ImVec2 c = symmetry_centre(symmetry->cx, symmetry->cy, origin, v.scale_x, v.scale_y);
    for (const auto& [a, b] : symmetry_rays(c, symmetry->order, std::max(v.disp.x, v.disp.y))) {
      dl->AddLine(a, b, IM_COL32(255, 200, 60, 90), 1.0f);
    }
    dl->AddCircle(c, 6.0f, IM_COL32(255, 200, 60, 255), 0, 2.0f);
  }

  // The hover pixel and brush outline exist only while the pointer is valid, over the widget, and
  // inside the page.
  if (hovered && ImGui::IsMousePosValid() && inside_rect(io.MousePos, origin, page_max)) {
    const raster::Point at = screen_to_page(io.MousePos, origin, v.scale_x, v.scale_y);
    app.canvas.hover_pixel = at;
    const auto [lo, hi] = brush_cursor(at, hx, hy, bw, bh, origin, v.scale_x, v.scale_y);
    dl->AddRect(grow(lo, -0.5f), grow(hi, 0.5f), IM_COL32(255, 255, 255, 140), 0.0f, 0, 1.0f);
  } else {
    app.canvas.hover_pixel.reset();
  }
  dl->PopClipRect();

  RawPointer raw;
  raw.activated = activated;
  raw.active = active;
  // Index 0 is the left button and 1 the right.
  for (int b = 0; b < 2; ++b) {
    raw.down[b] = io.MouseDown[b];
    raw.released[b] = ImGui::IsMouseReleased(b);
    raw.past_drag_threshold[b] = ImGui::IsMouseDragging(b);
  }
  raw.double_pressed = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && (active || hovered);
  // Pointer events are derived before the early return below, so g_pointer sees every frame,
  // including releases made away from the canvas.
  const PointerEvents events = derive_pointer_events(g_pointer, raw);

  // A press or drag on the canvas follows the pointer even when it has left the canvas.
  if (!(active || deactivated || activated || hovered) || !ImGui::IsMousePosValid()) return;
  ToolFrame frame;
  frame.events = events;
  frame.raw_pixel = screen_to_page(io.MousePos, origin, v.scale_x, v.scale_y);
  const auto snapped = [&](raster::Point at) {
    return grid && tool_snaps(app.tools.tool) ? snap_to_grid(at, *grid) : at;
  };
  frame.pixel = snapped(frame.raw_pixel);
  if (events.drag_started) {
    // The drag belongs to the left button when it is down and past the threshold, otherwise to the
    // right. Its start pixel comes from that button's click position.
    const int b = raw.down[0] && raw.past_drag_threshold[0] ? 0 : 1;
    frame.press_pixel =
        snapped(screen_to_page(io.MouseClickedPos[b], origin, v.scale_x, v.scale_y));
  }
  frame.origin = origin;
  frame.scale_x = v.scale_x;
  frame.scale_y = v.scale_y;
  frame.ghost_shown = app.textures.ghost.has_value();

  const std::vector<Preview> previews =
      run_canvas_tool(app.tools, app.text_window.anchor, *app.shared, frame,
                      [&app](std::vector<op::Op> ops) { run_ops(app, std::move(ops)); });
  draw_previews(dl, previews);
}

}  // namespace

raster::Point snap_to_grid(raster::Point pixel, std::pair<uint32_t, uint32_t> grid) {
  // A step of 0 means no grid on that axis.
  auto snap = [](int32_t v, uint32_t step) {
    if (step == 0) return v;
    const float s = static_cast<float>(step);
    return numeric::saturate<int32_t>(std::round(static_cast<float>(v) / s) * s);
  };
  return {snap(pixel.first, grid.first), snap(pixel.second, grid.second)};
}

bool grid_visible(std::pair<uint32_t, uint32_t> grid, float scale_x, float scale_y) {
  return static_cast<float>(grid.first) * scale_x >= 6.0f &&
         static_cast<float>(grid.second) * scale_y >= 6.0f;
}

// Returns the multiples of `step` from 0 to `extent` inclusive that fall within [lo, hi]. A step
// that is not positive, or an extent that is negative or NaN, gives nothing. For example, step 10,
// extent 35, lo 12, hi 31 gives 20 and 30. The walk always starts at 0, so its cost grows with
// extent/step.
std::vector<float> grid_offsets(float step, float extent, float lo, float hi) {
  std::vector<float> out;
  if (!(step > 0.0f) || !(extent >= 0.0f)) return out;
  for (float x = 0.0f; x <= extent;) {
    if (x >= lo && x <= hi) out.push_back(x);
    const float next = x + step;
    if (!(next > x)) break;  // the step vanished against the offset
    x = next;
  }
  return out;
}

std::vector<std::pair<ImVec2, ImVec2>> symmetry_rays(ImVec2 centre, uint32_t order, float length) {
  // Order 0 is treated as 1, and the count is capped at kMaxGuideRays. The rays are evenly spaced
  // from +x: order 4 gives 0, 90, 180 and 270 degrees, turning clockwise on screen since y points
  // down.
  const uint32_t n = std::min(order == 0 ? 1u : order, kMaxGuideRays);
  std::vector<std::pair<ImVec2, ImVec2>> out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const float a = static_cast<float>(i) * kTwoPi / static_cast<float>(n);
    out.emplace_back(centre,
                     ImVec2(centre.x + std::cos(a) * length, centre.y + std::sin(a) * length));
  }
  return out;
}

void canvas_view(App& app) {
  // Without a page texture there is nothing to draw.
  if (!app.textures.page) return;
  ScreenMode mode = ScreenMode::PalLores;
  {
    auto doc = app.shared->document.lock();
    mode = doc->mode;
  }
  const auto [shape_x, shape_y] = screen::pixel_shape(mode);
  const float ax = static_cast<float>(shape_x), ay = static_cast<float>(shape_y);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const GuiTexture& tex = *app.textures.page;
  // The fit is applied once, on the first frame after it is requested, from the available area and
  // the texture size.
  if (app.canvas.zoom_fit_pending) {
    app.canvas.zoom = fit_zoom(avail, tex.width(), tex.height(), ax, ay);
    app.canvas.zoom_fit_pending = false;
  }
  const ViewScales v = view_scales(app.canvas.zoom, ax, ay, tex.width(), tex.height());
  // Zero padding lets the canvas start at the child's edge.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  if (ImGui::BeginChild("canvas_defilement", avail, false, ImGuiWindowFlags_HorizontalScrollbar)) {
    canvas(app, v, avail);
  }
  // ImGui requires EndChild whatever BeginChild returned.
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace pixoria::gui
