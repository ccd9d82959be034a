/*
 * Holds the table of nine floating windows and draws them each frame. Each entry gives a title, a
 * getter for its shown flag in App, a write-back rule, a default width and a body. show_floating
 * opens the window only while its flag is set, keeps it on screen, runs the body and then merges
 * the close button into the flag. floating_windows runs the table by index ranges 0–2, 3, 4–5 and
 * 6–8, with the workers' result collection and two other windows placed between them, so
 * reordering the table moves windows across those steps. windows_settling reads the toolkit's
 * internal window list to tell whether another frame is needed.
 */
#include "app/gui/floating.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/gui/app.hpp"
#include "app/gui/windows/arexx_console.hpp"
#include "app/gui/windows/art_corrector.hpp"
#include "app/gui/windows/game_convert.hpp"
#include "app/gui/windows/generative_fill.hpp"
#include "app/gui/windows/import_page.hpp"
#include "app/gui/windows/palette.hpp"
#include "app/gui/windows/perspective.hpp"
#include "app/gui/windows/screen_format.hpp"
#include "app/gui/windows/send_amiga.hpp"
#include "app/gui/windows/text.hpp"
#include "app/gui/windows/walk_cycle.hpp"
#include "app/gui/workers.hpp"

namespace pixoria::gui {
namespace {

// The shown flag of the record at `Record` in the window state.
template <auto Record>
bool& open_flag(App& app) {
  // The template gives one plain function per record member, so each table entry can hold it as an
  // ordinary function pointer.
  return (app.*Record).open;
}

void palette_body(App& app) { palette_window(*app.shared, app.palette_window.register_index); }
void console_body(App& app) { window_arexx_console(app.arexx_console, *app.shared); }
void send_amiga_body(App& app) {
  window_send_amiga(app.shared, app.send_amiga, app.job, app.status);
}

// In frame order: the three job windows, the walk cycle, perspective and import, then (after the
// Texte window) palette, console and screen format.
const std::array<FloatingWindow, 9> kWindows{{
    {"Remplissage génératif", open_flag<&App::generative_fill>, WriteBack::And, 0.0f,
     window_generative_fill},
    {"Envoyer vers l'Amiga", open_flag<&App::send_amiga>, WriteBack::And, 0.0f, send_amiga_body},
    {"Convertir pour un jeu Amiga", open_flag<&App::game_convert>, WriteBack::And, 460.0f,
     window_game_convert},
    {"Cycle de marche", open_flag<&App::walk_cycle>, WriteBack::And, 0.0f, window_walk_cycle},
    {"Perspective", open_flag<&App::perspective>, WriteBack::Keep, 0.0f, window_perspective},
    {"Importer en page Amiga", open_flag<&App::import_page>, WriteBack::Keep, 0.0f,
     window_import_amiga_page},
    {"Palette", open_flag<&App::palette_window>, WriteBack::Keep, 0.0f, palette_body},
    {"Console DPaint (commandes ARexx de Deluxe Paint V)", open_flag<&App::arexx_console>,
     WriteBack::Keep, 520.0f, console_body},
    {"Format d'écran", open_flag<&App::screen_format>, WriteBack::ClearWhenClosed, 0.0f,
     window_screen_format},
}};

}  // namespace

// With Keep, a body that clears the flag is overridden by the local copy, which is still true when
// the close button was not used. With And, either side being false closes the window.
bool written_back(WriteBack rule, bool flag, bool local) {
  switch (rule) {
    case WriteBack::Keep:
      return local;
    case WriteBack::And:
    case WriteBack::ClearWhenClosed:
      return flag && local;
  }
  // Reached only for a value outside the enum; it falls back to Keep's rule.
  return local;
}

const std::array<FloatingWindow, 9>& floating_window_table() { return kWindows; }

void keep_on_screen(const char* title) {
  const ImGuiWindow* window = ImGui::FindWindowByName(title);
  // A window not yet created this run has no position to correct.
  if (window == nullptr) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Clamps the top-left corner into the display. Example: display 800 wide, window 300 wide at x
  // 600, so min(600, 500) gives 500. A window wider than the display is pinned at 0 by the outer
  // max.
  const ImVec2 pos(std::max(0.0f, std::min(window->Pos.x, display.x - window->SizeFull.x)),
                   std::max(0.0f, std::min(window->Pos.y, display.y - window->SizeFull.y)));
  // The position is set only when it moved, so a window already on screen is left free to be
  // dragged.
  if (pos.x != window->Pos.x || pos.y != window->Pos.y) ImGui::SetNextWindowPos(pos);
}

bool windows_settling() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (!window->Active || window->Collapsed || (window->Flags & ImGuiWindowFlags_ChildWindow))
      continue;
    // A hidden window or one with pending auto-fit frames is still being measured by the toolkit.
    if (window->Hidden || window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0) return true;
    // Popups and tooltips take size limits of their own, which the fit below would not know.
    const ImGuiWindowFlags own = ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip;
    if ((window->Flags & ImGuiWindowFlags_AlwaysAutoResize) && !(window->Flags & own)) {
      const ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(window);
      // A half-point tolerance keeps rounding from counting as an unsettled size.
      if (std::abs(fit.x - window->SizeFull.x) >= 0.5f ||
          std::abs(fit.y - window->SizeFull.y) >= 0.5f) {
        return true;
      }
    }
  }
  return false;
}

void show_floating(App& app, const FloatingWindow& window) {
  bool& flag = window.shown(app);
  if (!flag) return;
  // Begin clears this copy when the close button is pressed, and only then.
  bool local = true;
  if (window.default_width > 0.0f) {
    // A height of 0 lets the toolkit choose the height. FirstUseEver applies the width only when
    // no saved size exists.
    ImGui::SetNextWindowSize(ImVec2(window.default_width, 0.0f), ImGuiCond_FirstUseEver);
  }
  keep_on_screen(window.title);
  const bool open = ImGui::Begin(window.title, &local, kFloatingFlags);
  if (window.default_width > 0.0f) {
    // The default width stays the least the window takes while it fits its content: wrapped
    // text alone would let it narrow.
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The content's right edge is the window's width minus both paddings. Example: width 460 and
    // padding 8 give start plus 444. Raising both max positions to it makes auto-resize keep at
    // least that width.
    const float right = w->DC.CursorStartPos.x + window.default_width - 2 * w->WindowPadding.x;
    w->DC.IdealMaxPos.x = std::max(w->DC.IdealMaxPos.x, right);
    w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, right);
  }
  // The body runs only when Begin reports the window as visible. End is called either way, as the
  // toolkit requires.
  if (open && window.body != nullptr) window.body(app);
  ImGui::End();
  flag = written_back(window.write_back, flag, local);
}

void floating_windows(App& app) {
  // Each collect step comes before the windows drawn after it, so those windows show the worker's
  // result in this same frame.
  collect_job_slot(app);
  for (size_t i = 0; i < 3; ++i) show_floating(app, kWindows[i]);
  collect_remaster(app);
  collect_walk(app);
  show_floating(app, kWindows[3]);
  collect_corrector(app);
  art_corrector_window(app.art_corrector, app.tools, *app.shared, app.status);
  collect_painterly(app);
  for (size_t i = 4; i < 6; ++i) show_floating(app, kWindows[i]);
  text_window(app.text_window, *app.shared, app.status);
  for (size_t i = 6; i < kWindows.size(); ++i) show_floating(app, kWindows[i]);
}

}  // namespace pixoria::gui
