#include "app/gui/toolbar.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <system_error>

#include "app/gui/app.hpp"
#include "app/gui/era_slider.hpp"
#include "app/gui/menus.hpp"

namespace pixoria::gui {
namespace {

// A standard text button, with its hover text shown while the pointer rests on it.
bool tool_button(const char* label, const char* hover = nullptr, bool enabled = true) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label);
  if (!enabled) ImGui::EndDisabled();
  if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
  record_item(label, enabled);
  return clicked && enabled;
}

// "🗑 Effacer": the bin lies outside the 16-bit glyph range of the toolkit's build, so it is
// painted in the place of its glyph, in the text colour, before the word.
bool clear_button() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float side = ImGui::GetFontSize();
  const char* word = "Effacer";
  const ImVec2 text = ImGui::CalcTextSize(word);
  const float gap = ImGui::CalcTextSize(" ").x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked =
      ImGui::Button("##effacer", ImVec2(side + gap + text.x + 2 * style.FramePadding.x,
                                        std::max(side, text.y) + 2 * style.FramePadding.y));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
  const float x = at.x + style.FramePadding.x, y = at.y + style.FramePadding.y;
  const auto p = [&](float fx, float fy) { return ImVec2(x + fx * side, y + fy * side); };
  dl->AddLine(p(0.12f, 0.24f), p(0.88f, 0.24f), ink, 1.5f);          // lid
  dl->AddRect(p(0.38f, 0.1f), p(0.62f, 0.24f), ink, 1.0f, 0, 1.2f);  // handle
  dl->AddQuad(p(0.22f, 0.32f), p(0.78f, 0.32f), p(0.7f, 0.92f), p(0.3f, 0.92f), ink, 1.3f);
  dl->AddLine(p(0.42f, 0.42f), p(0.44f, 0.82f), ink, 1.0f);  // ribs
  dl->AddLine(p(0.58f, 0.42f), p(0.56f, 0.82f), ink, 1.0f);
  dl->AddText(ImVec2(x + side + gap, y + (std::max(side, text.y) - text.y) / 2), ink, word);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "[K]");
  record_item("🗑 Effacer", true);
  return clicked;
}

// One framed group: fill (32, 36, 45), corners of 8, margin of 3, no stroke.
void group(const std::function<void()>& body) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  constexpr float kMargin = 3.0f;
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(ImVec2(start.x + kMargin, start.y + kMargin));
  ImGui::BeginGroup();
  toolbar_row(body);
  ImGui::EndGroup();
  const ImVec2 inner = ImGui::GetItemRectMax();
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(inner.x + kMargin - start.x, inner.y + kMargin - start.y));
  ImGui::EndGroup();
  draw->ChannelsSetCurrent(0);
  draw->AddRectFilled(start, ImGui::GetItemRectMax(), IM_COL32(32, 36, 45, 255), 8.0f);
  draw->ChannelsMerge();
}

// The zoom field's text edit, while one runs: the ImGui item it belongs to and the typed text.
struct ZoomEdit {
  ImGuiID id = 0;
  bool started = false;
  char text[64] = {};
};
ZoomEdit g_zoom_edit;

// The zoom drag field: drags by 0.02 per point, shows the percentage and reads typed text with
// parse_zoom_percent (double-click or Ctrl+click to type).
void zoom_field(float& zoom) {
  zoom = clamp_zoom(zoom);
  const ImGuiID id = ImGui::GetID("##zoom");
  ImGui::SetNextItemWidth(72.0f);
  if (g_zoom_edit.id == id) {
    if (!g_zoom_edit.started) ImGui::SetKeyboardFocusHere();
    const bool entered =
        ImGui::InputText("##zoom_texte", g_zoom_edit.text, sizeof g_zoom_edit.text,
                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    const bool left = g_zoom_edit.started && !ImGui::IsItemActive();
    g_zoom_edit.started = true;
    if (entered || left) {
      // "nan" reads as a number but would leave the canvas without a scale: ignored too.
      const auto value = parse_zoom_percent(g_zoom_edit.text);
      if (value && !std::isnan(*value)) zoom = clamp_zoom(static_cast<float>(*value));
      g_zoom_edit = {};
    }
    record_item("zoom");
    return;
  }
  std::string shown = format_zoom_percent(zoom);
  std::string format;
  for (const char c : shown) {
    if (c == '%') format += '%';  // a literal percent sign in the drag field's format
    format += c;
  }
  ImGui::DragFloat(
      "##zoom", &zoom, 0.02f, kZoomMin, kZoomMax, format.c_str(),
      ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat | ImGuiSliderFlags_NoInput);
  zoom = clamp_zoom(zoom);
  const bool ctrl_click = ImGui::IsItemClicked(ImGuiMouseButton_Left) && ImGui::GetIO().KeyCtrl;
  if (ImGui::IsItemHovered() &&
      (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) || ctrl_click)) {
    g_zoom_edit = {};
    g_zoom_edit.id = id;
    std::snprintf(g_zoom_edit.text, sizeof g_zoom_edit.text, "%s", shown.c_str());
  }
  record_item("zoom");
}

}  // namespace

void undo_step(SharedState& shared) { shared.document.lock()->undo(); }

void redo_step(SharedState& shared) { shared.document.lock()->redo(); }

void swap_spare_page(SharedState& shared) { shared.document.lock()->swap_spare(); }

void clear_page(SharedState& shared) {
  auto doc = shared.document.lock();
  doc->checkpoint();
  doc->page.fill(doc->bg, doc->palette);
  ++doc->revision;
}

float clamp_zoom(float zoom) {
  if (std::isnan(zoom)) return kZoomMin;
  return std::clamp(zoom, kZoomMin, kZoomMax);
}

float zoom_out(float zoom) { return std::max(zoom / kZoomStep, kZoomMin); }

float zoom_in(float zoom) { return std::min(zoom * kZoomStep, kZoomMax); }

std::string format_zoom_percent(double value) {
  const double percent = std::round(value * 100.0);
  char buf[64];
  // Whole numbers only; outside the int64 range the value is shown as it is.
  if (std::isfinite(percent) && std::fabs(percent) < 9.2e18) {
    const auto end = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(percent)).ptr;
    return std::string(buf, end) + " %";
  }
  const auto end = std::to_chars(buf, buf + sizeof buf, percent).ptr;
  return std::string(buf, end) + " %";
}

std::optional<double> parse_zoom_percent(std::string_view text) {
  while (!text.empty() && text.back() == '%') text.remove_suffix(1);
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value / 100.0;
}

void toolbar_row(const std::function<void()>& body) {
  ImGuiStyle& style = ImGui::GetStyle();
  const float spacing = style.ItemSpacing.x;
  style.ItemSpacing.x = 2.0f;
  body();
  style.ItemSpacing.x = spacing;
}

void toolbar_undo_redo(SharedState& shared) {
  if (tool_button("Annuler", "[u]")) undo_step(shared);
  ImGui::SameLine();
  if (tool_button("Rétablir")) redo_step(shared);
}

void toolbar_spare_page(SharedState& shared) {
  if (tool_button("Rechange", "page de rechange [j]")) swap_spare_page(shared);
  ImGui::SameLine();
  if (clear_button()) clear_page(shared);
}

void toolbar_zoom(float& zoom, bool& zoom_fit_pending) {
  if (tool_button(" − ", "dézoomer")) zoom = zoom_out(zoom);
  ImGui::SameLine();
  zoom_field(zoom);
  ImGui::SameLine();
  if (tool_button(" + ", "zoomer")) zoom = zoom_in(zoom);
  ImGui::SameLine();
  if (tool_button("⛶ Ajuster")) zoom_fit_pending = true;
}

void toolbar_format_console(bool& console_open, bool& format_open) {
  if (tool_button("Format…", nullptr, kFormatWindowReady)) format_open = true;
  ImGui::SameLine();
  if (tool_button("Console ARexx…")) console_open = true;
}

void toolbar(App& app) {
  ImGuiStyle& style = ImGui::GetStyle();
  const float spacing = style.ItemSpacing.x;
  style.ItemSpacing.x = 4.0f;
  SharedState& shared = *app.shared;
  const std::array<std::function<void()>, 5> bodies = {
      [&] { toolbar_undo_redo(shared); },
      [&] { toolbar_spare_page(shared); },
      [&] { toolbar_zoom(app.canvas.zoom, app.canvas.zoom_fit_pending); },
      [&] { toolbar_format_console(app.arexx_console.open, app.screen_format.open); },
      [&] { toolbar_era(app); },
  };
  // A group that would pass the bar's right edge (by its width on the last frame) starts a new
  // row, so that a narrow window keeps every button within reach.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  App::ToolbarFlow flow = app.toolbar_flow;
  flow.rows = 1;
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (i > 0) {
      const float gap = i + 1 == bodies.size() ? 4.0f + 8.0f : 4.0f;
      if (ImGui::GetItemRectMax().x + gap + app.toolbar_flow.widths[i] <= right) {
        ImGui::SameLine(0.0f, gap);
      } else {
        ++flow.rows;
      }
    }
    group(bodies[i]);
    flow.widths[i] = ImGui::GetItemRectSize().x;
  }
  app.toolbar_flow = flow;
  style.ItemSpacing.x = spacing;
}

}  // namespace pixoria::gui
