#include "app/gui/floating.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/gui/app.hpp"
#include "app/gui/canvas_tools.hpp"
#include "app/gui/palette_window.hpp"
#include "core/ops/op.hpp"

namespace pixoria::gui {
namespace {

void palette_body(App& app) { palette_window(*app.shared, app.palette_register); }

constexpr std::array<const char*, 9> kFonts{"arial",   "georgia", "times",  "consola", "segoeui",
                                            "verdana", "trebuc",  "impact", "comic"};

// In frame order: the three job windows, the walk cycle, perspective and import, then (after the
// Texte window) palette, console and screen format.
const std::array<FloatingWindow, 9> kWindows{{
    {"Remplissage génératif", &App::genfill_open, WriteBack::And, 0.0f, nullptr},
    {"Envoyer vers l'Amiga", &App::send_open, WriteBack::And, 0.0f, nullptr},
    {"Convertir pour un jeu Amiga", &App::convert_open, WriteBack::And, 460.0f, nullptr},
    {"Cycle de marche", &App::walk_open, WriteBack::And, 0.0f, nullptr},
    {"Perspective", &App::perspective_open, WriteBack::Keep, 0.0f, nullptr},
    {"Importer en page Amiga", &App::import_open, WriteBack::Keep, 0.0f, nullptr},
    {"Palette", &App::palette_open, WriteBack::Keep, 0.0f, palette_body},
    {"Console DPaint (commandes ARexx de Deluxe Paint V)", &App::console_open, WriteBack::Keep,
     520.0f, nullptr},
    {"Format d'écran", &App::format_open, WriteBack::ClearWhenClosed, 0.0f, nullptr},
}};

}  // namespace

bool written_back(WriteBack rule, bool flag, bool local) {
  switch (rule) {
    case WriteBack::Keep:
      return local;
    case WriteBack::And:
    case WriteBack::ClearWhenClosed:
      return flag && local;
  }
  return local;
}

const std::array<FloatingWindow, 9>& floating_window_table() { return kWindows; }

op::Op text_operation(std::pair<int32_t, int32_t> anchor, const std::string& text, float size,
                      const std::string& font, Color foreground) {
  op::Text t;
  t.x = anchor.first;
  t.y = anchor.second;
  t.text = text;
  t.size = size;
  t.color = color_spec_of(foreground);
  t.font = font;
  return op::Op(std::move(t));
}

void window_text(std::string& text, float& size, std::string& font, bool& place) {
  ImGui::InputTextMultiline(
      "##texte", &text,
      ImVec2(-1.0f, ImGui::GetTextLineHeight() * 2.0f + ImGui::GetStyle().FramePadding.y * 2.0f));
  ImGui::SliderFloat("taille", &size, 6.0f, 400.0f, "%.0f",
                     ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp);
  if (ImGui::BeginCombo("##police", font.c_str())) {
    for (const char* name : kFonts) {
      if (ImGui::Selectable(name, font == name)) font = name;
    }
    ImGui::EndCombo();
  }
  if (ImGui::Button("Poser le texte")) place = true;
}

void text_window(App& app) {
  if (!app.text_anchor) return;
  bool shown = true;
  bool place = false;
  if (ImGui::Begin("Texte", &shown))
    window_text(app.text_content, app.text_size, app.text_font, place);
  ImGui::End();
  if (place) {
    Color fg;
    {
      auto doc = app.shared->document.lock();
      fg = doc->fg;
    }
    std::vector<op::Op> ops;
    ops.push_back(
        text_operation(*app.text_anchor, app.text_content, app.text_size, app.text_font, fg));
    run_ops(app, std::move(ops));
    app.text_anchor.reset();
  }
  if (!shown) app.text_anchor.reset();
}

void show_floating(App& app, const FloatingWindow& window) {
  bool& flag = app.*window.flag;
  if (!flag) return;
  bool local = true;
  if (window.default_width > 0.0f) {
    ImGui::SetNextWindowSize(ImVec2(window.default_width, 0.0f), ImGuiCond_FirstUseEver);
  }
  if (ImGui::Begin(window.title, &local) && window.body != nullptr) window.body(app);
  ImGui::End();
  flag = written_back(window.write_back, flag, local);
}

void floating_windows(App& app) {
  for (size_t i = 0; i < 6; ++i) show_floating(app, kWindows[i]);
  text_window(app);
  for (size_t i = 6; i < kWindows.size(); ++i) show_floating(app, kWindows[i]);
}

}  // namespace pixoria::gui
