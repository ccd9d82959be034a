#include "app/gui/frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "app/gui/app.hpp"
#include "app/gui/canvas.hpp"
#include "app/gui/colours.hpp"
#include "app/gui/floating.hpp"
#include "app/gui/items_seam.hpp"
#include "app/gui/jeux/atelier.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/page_view.hpp"
#include "app/gui/shortcuts.hpp"
#include "app/gui/side_panel.hpp"
#include "app/gui/splash.hpp"
#include "app/gui/status_bar.hpp"
#include "app/gui/textures.hpp"
#include "app/gui/theme.hpp"
#include "app/gui/toolbox.hpp"
#include "app/gui/unsaved.hpp"
#include "app/gui/windows/animation_strip.hpp"
#include "app/gui/workers.hpp"
#include "app/tracker_ui/sync.hpp"
#include "app/tracker_ui/window.hpp"

namespace pixoria::gui {
namespace {

#if PIXORIA_TEST_SEAMS
std::vector<FrameStep> g_steps;
void step(FrameStep s) { g_steps.push_back(s); }
#else
void step(FrameStep) {}
#endif

ImVec4 colour(uint32_t rgb) {
  return ImVec4(float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f,
                float(rgb & 255) / 255.0f, 1.0f);
}

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

// A panel: a fixed window at `pos` of `size` with its frame; `body` draws inside it.
template <class F>
void panel(const char* id, ImVec2 pos, ImVec2 size, const PanelFrame& frame, F&& body,
           ImGuiWindowFlags extra = 0) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(frame.fill));
  ImGui::PushStyleColor(ImGuiCol_Border, colour(frame.stroke_colour));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.stroke);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(frame.left, frame.top));
  if (ImGui::Begin(id, nullptr, kPanelFlags | extra)) body();
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

// Far longer than the gap between two takes of one frame, even on a loaded machine that keeps
// the window off its core for a while; a frame held up longer (a dialog) lets the jobs go on.
constexpr std::chrono::milliseconds kFramePrecedence{250};

std::optional<double> earliest(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// What the bars, panels and floating windows show of the window state. A frame that ends with
// it changed drew part of it before the change (the canvas sets the text anchor and cuts the
// brush after the floating windows; a window's button starts a job after the status bar), so it
// asks for one more frame instead of waiting for the next input.
struct ShownState {
  Workspace workspace = Workspace::Dessin;
  std::string status;
  std::optional<raster::Point> text_anchor;
  std::optional<ZoneRect> cut_zone;
  std::array<bool, 9> open{};
  std::array<bool, 5> running{};
  bool playing = false;
  std::string tracker_status;
  bool tracker_job = false;
  int toolbar_rows = 1;
  bool toolbox_scrolls = false;
  bool asking = false;
  bool operator==(const ShownState&) const = default;
};

ShownState shown_state(App& app) {
  ShownState s;
  s.workspace = app.workspace;
  s.status = app.status;
  s.text_anchor = app.text_window.anchor;
  s.cut_zone = app.tools.cut_zone;
  const auto& table = floating_window_table();
  for (size_t i = 0; i < table.size(); ++i) s.open[i] = table[i].shown(app);
  s.running = {app.job.has_value(), app.remaster_thread.has_value(),
               app.corrector_thread.has_value(), app.walk_cycle.worker.has_value(),
               app.painterly.running};
  s.playing = app.strip.playing;
  s.tracker_status = app.tracker.status;
  s.tracker_job = app.tracker.amiga_job.has_value();
  s.toolbar_rows = app.toolbar_flow.rows;
  s.toolbox_scrolls = app.toolbox_scrolls;
  s.asking = app.asking.pending.has_value();
  return s;
}

// A window that never settles (one the toolkit keeps hidden) stops asking for frames after this
// many in a row; a change of the shown state always asks.
constexpr uint32_t kSettleFrames = 8;

FrameResult frame_body(App& app);

// The question over the window: a song replacement clicked this frame over a song not saved is
// asked (unless a question is up already); the answer, when it came, is acted on.
void question_step(App& app, FrameResult& result) {
  if (const auto replace = std::exchange(app.tracker.replace_asked, std::nullopt)) {
    app.asking.ask(replace_song_question(), *replace == tracker_ui::SongReplace::New
                                                ? OnConfirm::NewSong
                                                : OnConfirm::OpenSong);
  }
  if (!app.asking.pending) return;
  // The music and game workspaces wrote their list already: while the question is up, the
  // window tests' list holds the question's controls, the only ones within reach.
  const bool noted = app.workspace != Workspace::Dessin;
  const std::optional<bool> answer = question_frame(*app.asking.pending, noted);
  if (noted) write_items();
  if (!answer) return;
  const std::optional<OnConfirm> then = app.asking.answer(*answer);
  if (!then) return;  // "Annuler": everything stays as it was
  switch (*then) {
    case OnConfirm::Quit:
      result.quit = true;
      break;
    case OnConfirm::NewSong:
      tracker_ui::new_song(app.tracker);
      break;
    case OnConfirm::OpenSong:
      tracker_ui::open_song(app.tracker);
      break;
  }
  // The music workspace wrote its edits back already this frame.
  tracker_ui::write_back(app.tracker, *app.shared);
}

}  // namespace

#if PIXORIA_TEST_SEAMS
const std::vector<FrameStep>& last_frame_steps() { return g_steps; }
#endif

FrameResult update(App& app) {
#if PIXORIA_TEST_SEAMS
  g_steps.clear();
#endif
  const ShownState before = shown_state(app);
  FrameResult result = frame_body(app);
  question_step(app, result);
  const bool changed = !(shown_state(app) == before);
  const bool unsettled = windows_settling();
  app.settle_frames = unsettled ? app.settle_frames + 1 : 0;
  if (changed || (unsettled && app.settle_frames <= kSettleFrames)) result.repaint_after = 0.0;
  return result;
}

namespace {

FrameResult frame_body(App& app) {
  FrameResult result;
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 display = io.DisplaySize;
  // The panels take the document one after the other: a job laying batch after batch would
  // otherwise slip a batch in before each of those takes, and the frame would wait for as many.
  // With precedence the frame waits at most for the hold under way when it began.
  const auto first = app.shared->document.precedence(kFramePrecedence);

  // 0. The splash card takes the input while it shows.
  const bool swallowed = splash_input(app);

  // 1. Music flag.
  step(FrameStep::MusicFlag);
  if (app.shared->take_show_music()) app.workspace = Workspace::Musique;
  app.tracker.music_shown = app.workspace == Workspace::Musique;

  // 2. Shortcuts, unless a widget or the question has the keyboard or the tracker edits a cell.
  const bool tracker_editing = app.workspace == Workspace::Musique && app.tracker.cursor;
  if (!swallowed && !io.WantCaptureKeyboard && !tracker_editing && !app.asking.pending) {
    step(FrameStep::Shortcuts);
    shortcuts(app);
  }

  // 3. Top bar and status bar.
  const float bar = ImGui::GetFrameHeight();
  const float top_h = top_bar_height(app) + kTopBarFrame.top + kTopBarFrame.bottom;
  const float status_h = bar + kStatusBarFrame.top + kStatusBarFrame.bottom;
  step(FrameStep::TopBar);
  panel("##barre_haut", ImVec2(0, 0), ImVec2(display.x, top_h), kTopBarFrame,
        [&] { top_bar(app); });
  step(FrameStep::StatusBar);
  panel("##barre_etat", ImVec2(0, display.y - status_h), ImVec2(display.x, status_h),
        kStatusBarFrame, [&] { ai_status_bar(app); });

  const float body_top = top_h;
  float body_bottom = display.y - status_h;

  // 4. Workspace.
  if (app.workspace == Workspace::Jeux || app.workspace == Workspace::Musique) {
    const bool games = app.workspace == Workspace::Jeux;
    if (games) {
      app.tracker.stop_player();
      app.tracker.cursor.reset();
      if (!app.workshop) app.workshop = jeux::moteurs(wake_window(app.shared));
      step(FrameStep::GamesWorkspace);
      // Jobs are polled only on these frames: while one runs, repaint four times a second.
      if (jeux::atelier_frame(*app.workshop, ImVec2(0, body_top),
                              ImVec2(display.x, body_bottom - body_top))) {
        result.repaint_after = 0.25;
      }
    } else {
      step(FrameStep::MusicWorkspace);
      result.repaint_after = tracker_ui::tracker_window(app.tracker, app.shared, 0, body_top,
                                                        display.x, body_bottom - body_top);
    }
    step(FrameStep::Splash);
    result.repaint_after = earliest(result.repaint_after, splash(app));
    return result;
  }
  app.tracker.stop_player();
  app.tracker.cursor.reset();

  // 5. Animation strip, toolbox, side panel.
  const float strip_h = std::max(bar, app.strip.height) + kStripFrame.top + kStripFrame.bottom;
  body_bottom -= strip_h;
  step(FrameStep::AnimationStrip);
  panel("##bande_animation", ImVec2(0, body_bottom), ImVec2(display.x, strip_h), kStripFrame,
        [&] { animation_panel(app); });
  const float body_h = body_bottom - body_top;
  step(FrameStep::Toolbox);
  // When the toolbox is taller than the panel, the panel widens by the scroll bar of its scroll
  // area so that the bar stands beside the tools, and the canvas gives up that width.
  const float toolbox_w =
      kToolboxWidth + (app.toolbox_scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f);
  panel(
      "##boite_outils", ImVec2(0, body_top), ImVec2(toolbox_w, body_h), kToolboxFrame,
      [&] { toolbox_panel(app); },
      ImGuiWindowFlags_NoScrollbar);  // the panel's own: its scroll area has the one bar
  step(FrameStep::SidePanel);
  panel("##panneau_droit", ImVec2(display.x - kSideWidth, body_top), ImVec2(kSideWidth, body_h),
        kSideFrame, [&] { right_panel(app); });

  // 6. Workers and floating windows.
  step(FrameStep::Workers);
  floating_windows(app);

  // 7. Textures.
  step(FrameStep::Textures);
  update_textures(app, ImGui::IsMouseDown(ImGuiMouseButton_Left));

  // 8. Central panel with the canvas.
  step(FrameStep::CentralPanel);
  const float central_w = display.x - toolbox_w - kSideWidth;
  panel(
      "##centre", ImVec2(toolbox_w, body_top), ImVec2(central_w > 1 ? central_w : 1, body_h),
      kCentralFrame, [&] { canvas_view(app); },
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);

  // 9-11. Timed repaint around the splash.
  step(FrameStep::RepaintDelay);
  std::optional<double> delay = repaint_timer_delay(app);
  step(FrameStep::Splash);
  const std::optional<double> card = splash(app);
  // The send window's live counters move without any event.
  if (app.send_amiga.open && app.send_amiga.refresh) delay = std::min(delay.value_or(0.25), 0.25);
  if (delay) {
    step(FrameStep::RepaintRequest);
    result.repaint_after = delay;
  }
  result.repaint_after = earliest(result.repaint_after, card);
  return result;
}

}  // namespace

}  // namespace pixoria::gui
