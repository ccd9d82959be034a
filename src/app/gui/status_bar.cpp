/*
 * Draws the bottom status row left to right in one pass. It shows a spinner and the running job
 * names (or a lone dot when none run), then the status line in the drawing workspace, then the
 * last MCP message pushed toward the right, then the hovered page pixel at the far right. The
 * right-hand widths are measured before anything there is drawn, so share_bar can split the
 * remaining room and fitted_label cuts each text to its share.
 */
#include "app/gui/status_bar.hpp"

#include <imgui.h>

#include <cmath>

#include "app/gui/app.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/text_fit.hpp"

namespace pixoria::gui {
namespace {

const ImVec4 kJobs(120 / 255.0f, 220 / 255.0f, 150 / 255.0f, 1.0f);
const ImVec4 kStatus(222 / 255.0f, 226 / 255.0f, 234 / 255.0f, 1.0f);
const ImVec4 kGreyText(136 / 255.0f, 144 / 255.0f, 160 / 255.0f, 1.0f);
// Shown under the whole MCP line in its tooltip when the line is cut, or alone as the tooltip when
// it is not.
constexpr const char* kMcpHint = "dernière action d'une IA branchée en MCP";

float text_width(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

void label(const ImVec4& colour, const std::string& text) {
  ImGui::TextColored(colour, "%s", text.c_str());
  record_item(text);
}

// Leaves 6 points, draws a 1-point line one frame high, then leaves 6 more. The Dummy reserves the
// line's width so the next item starts after it.
void bar_separator() {
  ImGui::SameLine(0.0f, 6.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x, at.y + h),
                                      ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
  ImGui::Dummy(ImVec2(1.0f, h));
  ImGui::SameLine(0.0f, 6.0f);
}

// A quarter arc turning with the toolkit's clock.
void spinner() {
  const float r = ImGui::GetFontSize() * 0.4f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 c(at.x + r, at.y + ImGui::GetFrameHeight() / 2);
  // Turns at 6 radians per second; the stroked arc spans 4.2 radians from that angle.
  const float a = float(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(c, r, a, a + 4.2f, 16);
  dl->PathStroke(ImGui::GetColorU32(kJobs), 0, 2.0f);
  ImGui::Dummy(ImVec2(2 * r, ImGui::GetFrameHeight()));
  ImGui::SameLine();
}

}  // namespace

std::vector<std::string> running_job_names(const App& app) {
  std::vector<std::string> names;
  // Each source is checked on its own, so several names can show at once, always in this order.
  if (app.job) names.push_back(app.job->name);
  if (app.walk_cycle.worker) names.emplace_back("cycle de marche");
  if (app.corrector_thread) names.emplace_back("correcteur");
  if (app.remaster_thread) names.emplace_back("remastérisation");
  if (app.painterly.running) names.emplace_back("peinture");
  return names;
}

std::string jobs_label(const std::vector<std::string>& names) {
  std::string out = "IA : ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

std::string pointer_label(raster::Point pixel) {
  return "x " + std::to_string(pixel.first) + "  y " + std::to_string(pixel.second);
}

std::optional<std::string> mcp_label(const std::string& last) {
  if (last.empty()) return std::nullopt;
  return "MCP · " + last;
}

void ai_status_bar(App& app) {
  const std::string last = app.shared->last_message();
  ImGui::AlignTextToFramePadding();
  const std::vector<std::string> names = running_job_names(app);
  if (!names.empty()) {
    spinner();
    label(kJobs, jobs_label(names));
    bar_separator();
  } else {
    label(kJobs, "●");
    ImGui::SameLine();
  }
  // The right end, laid out from the right edge leftwards.
  const std::optional<std::string> pointer =
      app.canvas.hover_pixel ? std::optional(pointer_label(*app.canvas.hover_pixel)) : std::nullopt;
  const std::optional<std::string> mcp = mcp_label(last);
  // Matches the 6 + 1 + 6 points bar_separator puts before the pointer.
  const float gap = 13.0f;
  const float pointer_w = pointer ? ImGui::CalcTextSize(pointer->c_str()).x + gap : 0.0f;
  const float right = ImGui::GetWindowContentRegionMax().x;
  // The status line and the last MCP line share the rest of the row; a text cut to its share
  // shows whole on hover.
  const bool with_status = app.workspace == Workspace::Dessin;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // When both texts show, SameLine adds one item spacing between them, taken out here; clamped at
  // zero for a narrow window.
  const float room = std::max(
      0.0f, right - ImGui::GetCursorPosX() - pointer_w - (with_status && mcp ? spacing : 0.0f));
  const BarShares shares =
      share_bar(room, with_status ? text_width(app.status) : 0.0f, mcp ? text_width(*mcp) : 0.0f);
  if (with_status) {
    record_item(fitted_label(kStatus, app.status, shares.status).shown);
    ImGui::SameLine();
  }
  if (mcp) {
    const FittedText shown = fit_text(*mcp, shares.mcp, text_width);
    // Right-aligns the MCP line against the pointer but never moves it left over what is already
    // drawn. This fit_text gives the same cut fitted_label makes, since both use the same width
    // and measure.
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), right - pointer_w - text_width(shown.shown)));
    record_item(fitted_label(kGreyText, *mcp, shares.mcp, kMcpHint).shown);
    if (pointer) bar_separator();
  } else {
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - pointer_w));
  }
  if (pointer) label(kGreyText, *pointer);
}

// Example: room 100, wants 80 and 50. Together 130 do not fit, so the MCP line gets min(50,
// max(20, 40)) = 40 and the status line min(80, 60) = 60. With wants 30 and 90, the MCP line gets
// 70 and the status line keeps 30.
BarShares share_bar(float room, float status, float mcp) {
  if (status + mcp <= room) return {status, mcp};
  const float mcp_share = std::min(mcp, std::max(room - status, room * 0.4f));
  return {std::min(status, room - mcp_share), mcp_share};
}

}  // namespace pixoria::gui
