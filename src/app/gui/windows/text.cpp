/*
 * Shows the "Texte" window while the canvas has left an anchor. When asked, it turns the typed
 * text, size, font and the current foreground colour into a single `text` operation and runs it.
 * The anchor works as the window's open flag: placing the text or closing the window clears it.
 */
#include "app/gui/windows/text.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <array>
#include <utility>
#include <vector>

#include "app/gui/app.hpp"
#include "app/gui/canvas_tools.hpp"
#include "app/gui/floating.hpp"
#include "app/gui/menus.hpp"
#include "core/ops/op.hpp"

namespace pixoria::gui {
namespace {

constexpr std::array<const char*, 9> kFonts{"arial",   "georgia", "times",  "consola", "segoeui",
                                            "verdana", "trebuc",  "impact", "comic"};

}  // namespace

op::Op text_operation(raster::Point anchor, const std::string& text, float size,
                      const std::string& font, Color foreground) {
  op::Text t;
  // The point's first member is the page column and its second is the row.
  t.x = anchor.first;
  t.y = anchor.second;
  t.text = text;
  t.size = size;
  t.color = color_spec_of(foreground);
  t.font = font;
  return op::Op(std::move(t));
}

void window_text(TextWindowState& state, bool& place) {
  ImGui::InputTextMultiline(
      "##texte", &state.text,
      ImVec2(-1.0f, ImGui::GetTextLineHeight() * 2.0f + ImGui::GetStyle().FramePadding.y * 2.0f));
  record_item("texte");
  ImGui::SliderFloat("taille", &state.size, 6.0f, 400.0f, "%.0f",
                     ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp);
  record_item("taille");
  // The preview shows the stored name even if it is not one of the nine listed fonts.
  if (ImGui::BeginCombo("##police", state.font.c_str())) {
    for (const char* name : kFonts) {
      if (ImGui::Selectable(name, state.font == name)) state.font = name;
    }
    ImGui::EndCombo();
  }
  if (ImGui::Button("Poser le texte")) place = true;
  record_item("Poser le texte");
}

void text_window(TextWindowState& state, SharedState& shared, std::string& status) {
  // Without an anchor nothing is drawn, not even an empty window.
  if (!state.anchor) return;
  bool shown = true;
  bool place = false;
  keep_on_screen("Texte");
  if (ImGui::Begin("Texte", &shown, kFloatingFlags)) window_text(state, place);
  ImGui::End();
  if (place) {
    Color fg;
    {
      // The lock is taken only to read the colour and is released before `run_ops` runs.
      auto doc = shared.document.lock();
      fg = doc->fg;
    }
    std::vector<op::Op> ops;
    ops.push_back(text_operation(*state.anchor, state.text, state.size, state.font, fg));
    run_ops(shared, status, std::move(ops));
    // Once the text is placed the anchor is dropped, and the next text needs a new click with the
    // tool.
    state.anchor.reset();
  }
  // Closing the window with its close box also drops the anchor; text, font and size are kept.
  if (!shown) state.anchor.reset();
}

}  // namespace pixoria::gui
