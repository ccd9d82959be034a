#include "app/gui/status_bar.hpp"

#include <imgui.h>

#include <cmath>

#include "app/gui/app.hpp"
#include "app/gui/menus.hpp"

namespace pixoria::gui {
namespace {

const ImVec4 kJobs(120 / 255.0f, 220 / 255.0f, 150 / 255.0f, 1.0f);
const ImVec4 kStatus(222 / 255.0f, 226 / 255.0f, 234 / 255.0f, 1.0f);
const ImVec4 kGreyText(136 / 255.0f, 144 / 255.0f, 160 / 255.0f, 1.0f);

void label(const ImVec4& colour, const std::string& text) {
  ImGui::TextColored(colour, "%s", text.c_str());
  record_item(text);
}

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
  if (app.workspace == Workspace::Dessin) {
    label(kStatus, app.status);
    ImGui::SameLine();
  }
  // The right end, laid out from the right edge leftwards.
  const std::optional<std::string> pointer =
      app.canvas.hover_pixel ? std::optional(pointer_label(*app.canvas.hover_pixel)) : std::nullopt;
  const std::optional<std::string> mcp = mcp_label(last);
  const float gap = 13.0f;
  float width = 0.0f;
  if (pointer) width += ImGui::CalcTextSize(pointer->c_str()).x + gap;
  if (mcp) width += ImGui::CalcTextSize(mcp->c_str()).x;
  const float right = ImGui::GetWindowContentRegionMax().x;
  const float x = std::max(ImGui::GetCursorPosX(), right - width);
  ImGui::SetCursorPosX(x);
  if (mcp) {
    label(kGreyText, *mcp);
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", "dernière action d'une IA branchée en MCP");
    }
    if (pointer) bar_separator();
  }
  if (pointer) label(kGreyText, *pointer);
}

}  // namespace pixoria::gui
