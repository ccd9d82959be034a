/*
 * Draws two hand-made vector glyphs and sets them beside words in a button or a checkbox. Each
 * glyph fills a square whose side is the font size, so it fits one line of text. Both widgets
 * first reserve room with a toolkit item. They then paint the glyph and the words over that room
 * with the window's draw list.
 */
#include "app/gui/icon_label.hpp"

#include <algorithm>

namespace pixoria::gui {

void paint_glyph(ImDrawList* dl, Glyph glyph, ImVec2 at, float side, ImU32 ink) {
  // Maps unit coordinates to the glyph's square. Example: side 16 at (100, 50) turns p(0.5, 0.5)
  // into (108, 58).
  const auto p = [&](float fx, float fy) { return ImVec2(at.x + fx * side, at.y + fy * side); };
  switch (glyph) {
    case Glyph::Brush:
      dl->AddLine(p(0.85f, 0.12f), p(0.45f, 0.55f), ink, 1.8f);  // handle
      dl->AddQuad(p(0.42f, 0.48f), p(0.54f, 0.6f), p(0.3f, 0.88f), p(0.12f, 0.88f), ink, 1.3f);
      break;
    case Glyph::Walker:
      dl->AddCircleFilled(p(0.55f, 0.14f), side * 0.1f, ink);
      dl->AddLine(p(0.52f, 0.28f), p(0.45f, 0.6f), ink, 1.6f);    // body
      dl->AddLine(p(0.5f, 0.36f), p(0.28f, 0.5f), ink, 1.3f);     // back arm
      dl->AddLine(p(0.5f, 0.36f), p(0.72f, 0.48f), ink, 1.3f);    // front arm
      dl->AddLine(p(0.45f, 0.6f), p(0.25f, 0.92f), ink, 1.5f);    // back leg
      dl->AddLine(p(0.45f, 0.6f), p(0.68f, 0.92f), ink, 1.5f);    // front leg
      break;
  }
}

bool glyph_button(const char* id, Glyph glyph, const char* words, bool enabled) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float side = ImGui::GetFontSize();
  const ImVec2 text = ImGui::CalcTextSize(words);
  const float gap = ImGui::CalcTextSize(" ").x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (!enabled) ImGui::BeginDisabled();
  // The width holds the glyph, one space and the words, plus the frame padding on both sides. The
  // height is the taller of glyph and text, plus padding.
  const bool clicked =
      ImGui::Button(id, ImVec2(side + gap + text.x + 2 * style.FramePadding.x,
                               std::max(side, text.y) + 2 * style.FramePadding.y));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The ink is read before EndDisabled, so a disabled button's glyph and words take the dimmed
  // alpha too.
  const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
  if (!enabled) ImGui::EndDisabled();
  const float x = at.x + style.FramePadding.x, y = at.y + style.FramePadding.y;
  paint_glyph(dl, glyph, ImVec2(x, y), side, ink);
  // The words are centred vertically in the glyph-high line when the glyph is taller than the
  // text.
  dl->AddText(ImVec2(x + side + gap, y + (std::max(side, text.y) - text.y) / 2), ink, words);
  return clicked && enabled;
}

bool glyph_checkbox(const char* id, Glyph glyph, const char* words, bool* value) {
  const float side = ImGui::GetFontSize();
  const float gap = ImGui::CalcTextSize(" ").x;
  const bool changed = ImGui::Checkbox(id, value);
  // Places the glyph just after the box, at the toolkit's inner spacing.
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 text = ImGui::CalcTextSize(words);
  const float y = at.y + ImGui::GetStyle().FramePadding.y;
  // The dummy claims the glyph and words' room at frame height, so the next item and the layout
  // account for the drawn part.
  ImGui::Dummy(ImVec2(side + gap + text.x, ImGui::GetFrameHeight()));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
  paint_glyph(dl, glyph, ImVec2(at.x, y), side, ink);
  dl->AddText(ImVec2(at.x + side + gap, y), ink, words);
  return changed;
}

}  // namespace pixoria::gui
