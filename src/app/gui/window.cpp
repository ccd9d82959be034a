#include "app/gui/window.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/gui/app.hpp"
#include "app/gui/frame.hpp"
#include "app/gui/items_seam.hpp"
#include "app/gui/server_press.hpp"
#include "app/gui/settle_seam.hpp"
#include "app/gui/shortcuts.hpp"
#include "app/gui/textures.hpp"
#include "app/gui/unsaved.hpp"
#include "app/gui/window_fit.hpp"
#include "app/gui/workers.hpp"
#include "platform/desktop.hpp"
#include "platform/gl.hpp"

namespace pixoria::gui {
namespace {

// The SDL event type that wakes the loop; registered once SDL runs.
Uint32 g_wake_event = Uint32(-1);

void put(std::vector<uint8_t>& px, int x, int y, uint32_t rgb, uint8_t a = 255) {
  if (x < 0 || y < 0 || x >= int(kIconSide) || y >= int(kIconSide)) return;
  uint8_t* p = px.data() + (size_t(y) * kIconSide + size_t(x)) * 4;
  p[0] = uint8_t(rgb >> 16);
  p[1] = uint8_t(rgb >> 8);
  p[2] = uint8_t(rgb);
  p[3] = a;
}

// The GLSL version of the backend's shaders: 130 when the context has it, else 110.
const char* glsl_version() {
  const char* v = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  if (v == nullptr) return "#version 110";
  const double n = std::atof(v);
  return n >= 1.3 ? "#version 130" : "#version 110";
}

void* lookup(const char* name) { return SDL_GL_GetProcAddress(name); }

// The toolkit's index of an SDL mouse button: left, right, middle, then the two side buttons.
std::optional<size_t> imgui_button(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    case SDL_BUTTON_X1:
      return 3;
    case SDL_BUTTON_X2:
      return 4;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<uint8_t> icon_pixels() {
  std::vector<uint8_t> px(size_t(kIconSide) * kIconSide * 4, 0);
  const int n = int(kIconSide);
  // A rounded dark tile with a palette strip and an orange brush stroke across it.
  const float r = 40.0f;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float cx = std::clamp(float(x) + 0.5f, r, float(n) - r);
      const float cy = std::clamp(float(y) + 0.5f, r, float(n) - r);
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      if (dx * dx + dy * dy <= r * r) put(px, x, y, 0x20242d);
    }
  }
  const uint32_t strip[8] = {0xf08a3c, 0xe0c040, 0x60c060, 0x40a0e0,
                             0x5c62ff, 0xc060c0, 0xdee2ea, 0x964e1e};
  for (int i = 0; i < 8; ++i) {
    for (int y = 188; y < 220; ++y) {
      for (int x = 36 + i * 23; x < 36 + i * 23 + 20; ++x) put(px, x, y, strip[i]);
    }
  }
  for (int t = 0; t < 400; ++t) {
    const float u = float(t) / 399.0f;
    const float x = 48.0f + u * 160.0f;
    const float y = 150.0f - std::sin(u * 3.14159f) * 90.0f;
    const float w = 10.0f + 8.0f * std::sin(u * 3.14159f);
    for (int yy = int(y - w); yy <= int(y + w); ++yy) {
      for (int xx = int(x - w); xx <= int(x + w); ++xx) {
        const float ddx = float(xx) - x, ddy = float(yy) - y;
        if (ddx * ddx + ddy * ddy <= w * w) put(px, xx, yy, 0xf08a3c);
      }
    }
  }
  return px;
}

int count_click(ClickState& state, const ClickPress& press) {
  const bool again = state.count > 0 && press.time_ms - state.last.time_ms <= kDoubleClickMs &&
                     std::abs(press.x - state.last.x) <= kDoubleClickRadius &&
                     std::abs(press.y - state.last.y) <= kDoubleClickRadius;
  state.count = again ? std::min(state.count + 1, 255) : 1;
  state.last = press;
  return state.count;
}

std::function<void()> repaint_waker() {
  const Uint32 wake = g_wake_event;
  return [wake] {
    if (wake == Uint32(-1)) return;
    SDL_Event e;
    SDL_zero(e);
    e.type = wake;
    SDL_PushEvent(&e);
  };
}

void map_editing_keys(int* key_map, const std::function<int(char letter)>& position_of) {
  static constexpr std::pair<ImGuiKey, char> kEditing[] = {
      {ImGuiKey_A, 'a'}, {ImGuiKey_C, 'c'}, {ImGuiKey_V, 'v'},
      {ImGuiKey_X, 'x'}, {ImGuiKey_Y, 'y'}, {ImGuiKey_Z, 'z'},
  };
  for (const auto& [key, letter] : kEditing) {
    const int position = position_of(letter);
    key_map[key] = position > 0 ? position : int(SDL_SCANCODE_A) + (letter - 'a');
  }
}

std::string window_failure_text(const std::string& error) {
  return "La fenêtre n'a pas pu s'ouvrir : " + error +
         "\n\nLe studio demande OpenGL 2.0 ou plus (pilote de la carte graphique à jour).";
}

namespace {

// The editing keys of the layout in use.
void map_editing_keys_of_layout() {
  map_editing_keys(ImGui::GetIO().KeyMap,
                   [](char letter) { return int(SDL_GetScancodeFromKey(SDL_Keycode(letter))); });
}

// The toolkit lays out in points: the display and the pointer in window units divided by the
// scale, the drawable's pixels behind them.
void to_points(SDL_Window* window, float scale) {
  ImGuiIO& io = ImGui::GetIO();
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  if (w <= 0 || h <= 0) return;
  io.DisplaySize = ImVec2(float(w) / scale, float(h) / scale);
  io.DisplayFramebufferScale = ImVec2(float(dw) / io.DisplaySize.x, float(dh) / io.DisplaySize.y);
  if (io.MousePos.x > -FLT_MAX / 2 && io.MousePos.y > -FLT_MAX / 2) {
    io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
  }
}

// SDL places the inner area by the frame it knows of: where the window manager's frame is one
// SDL has not seen yet, the frame's own corner is asked for.
void place(SDL_Window* window, const ScreenRect& r, const FrameSize& frame) {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = 0;
  SDL_SetWindowSize(window, r.w, r.h);
  SDL_SetWindowPosition(window, r.x - (frame.left - left), r.y - (frame.top - top));
}

// The usable area of the window's display (the work area a window manager keeps), or the
// wanted size at the origin where SDL cannot say.
ScreenRect usable_area(SDL_Window* window, int want_w, int want_h) {
  SDL_Rect area{0, 0, want_w, want_h};
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
  if (SDL_GetDisplayUsableBounds(display, &area) != 0) area = SDL_Rect{0, 0, want_w, want_h};
  return ScreenRect{area.x, area.y, area.w, area.h};
}

// How the window first met the desktop, and what it waits for to fit again with its frame.
struct Opened {
  float scale = 1.0f;  // window units a point takes
  int want_w = 0, want_h = 0;
  FitWatch watch;
};

// The drawable's pixels to one window unit: above 1 where SDL scales the window by itself.
float sdl_pixel_ratio(SDL_Window* window) {
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  return w > 0 && dw > w ? float(dw) / float(w) : 1.0f;
}

// Sizes the hidden window for the desktop's scale, places it with its frame inside the usable
// area of its display and shows it. The scale is the window units a point takes: the desktop's
// scale, or 1 where SDL scales the window by itself (its drawable then has more pixels than its
// size). A window manager that tells its frame before the window shows has it allowed for at
// once; otherwise the frame is awaited (see refit_with_frame).
Opened open_on_desktop(SDL_Window* window) {
  Opened opened;
  if (sdl_pixel_ratio(window) == 1.0f) {
    const std::string resources = platform::desktop::x_resources(window);
    ScaleSources sources;
    if (const char* gdk = std::getenv("GDK_SCALE")) sources.gdk_scale = gdk;
    sources.x_resources = resources;
    opened.scale = desktop_scale(sources);
  }
  opened.want_w = scaled_pixels(kWindowWidth, opened.scale);
  opened.want_h = scaled_pixels(kWindowHeight, opened.scale);
  const auto told = platform::desktop::frame_before_showing(window, 1000);
  if (told) SDL_PumpEvents();  // SDL reads the frame from the window manager's answer
  const FrameSize frame = told.value_or(FrameSize{});
  const ScreenRect inner = fit_window(opened.want_w, opened.want_h,
                                      usable_area(window, opened.want_w, opened.want_h), frame);
  place(window, inner, frame);
  opened.watch = FitWatch{inner, frame, false};
  SDL_ShowWindow(window);
  return opened;
}

// Once the window manager's frame is known, fits the window again when its placement allowed
// for another frame; then, or once the person moved, resized or maximised it, leaves it be.
void refit_with_frame(SDL_Window* window, Opened& opened) {
  FitWatch& watch = opened.watch;
  if (watch.done) return;
  WindowNow now;
  SDL_GetWindowPosition(window, &now.inner.x, &now.inner.y);
  SDL_GetWindowSize(window, &now.inner.w, &now.inner.h);
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0)
    now.frame = FrameSize{left, right, top, bottom};
  now.maximised =
      (SDL_GetWindowFlags(window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) != 0;
  switch (after_frame_known(watch, now)) {
    case FitStep::wait:
      return;
    case FitStep::leave:
      watch.done = true;
      return;
    case FitStep::refit:
      break;
  }
  const ScreenRect inner = fit_window(opened.want_w, opened.want_h,
                                      usable_area(window, opened.want_w, opened.want_h), now.frame);
  place(window, inner, now.frame);
  watch = FitWatch{inner, now.frame, true};
}

// SDL took a driver that shows nothing. When the environment names a display, SDL could not
// reach it (its probe says nothing of why): the display's own driver is asked for by name, in
// SDL's order, which either starts it after all or leaves SDL's reason. The error names each
// display that could not be opened, or says that none is named.
std::expected<void, std::string> reach_named_display(const std::string& fallback) {
  struct Named {
    const char* variable;
    const char* driver;
  };
  static constexpr Named kNamed[] = {{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}};
  std::string failures;
  for (const Named& named : kNamed) {
    const char* display = std::getenv(named.variable);
    if (display == nullptr || *display == '\0') continue;
    SDL_VideoQuit();
    if (SDL_VideoInit(named.driver) == 0) return {};
    if (!failures.empty()) failures += " ; ";
    failures += "impossible d'ouvrir l'écran « " + std::string(display) + " » : " + SDL_GetError();
  }
  if (!failures.empty()) return std::unexpected(failures);
  return std::unexpected(std::string("aucun écran disponible (ni DISPLAY ni WAYLAND_DISPLAY) : ") +
                         "le pilote vidéo « " + fallback + " » n'affiche rien");
}

}  // namespace

std::expected<void, std::string> run_window(std::shared_ptr<SharedState> shared) {
  // The window class names the application, whatever the executable is called.
  setenv("SDL_VIDEO_X11_WMCLASS", kApplicationId, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", kApplicationId, 0);
  SDL_SetHint(SDL_HINT_APP_NAME, kApplicationId);
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Where no X server times the presses, SDL counts the clicks (see the loop), with the same
  // time and distance.
  SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, std::to_string(kDoubleClickMs).c_str());
  SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, std::to_string(kDoubleClickRadius).c_str());
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string(SDL_GetError()));
  struct SdlQuit {
    ~SdlQuit() { SDL_Quit(); }
  } sdl_quit;
  // With no display SDL falls back to a driver that shows nothing, and its window would wait
  // for ever unseen; such a driver is taken only when SDL_VIDEODRIVER asks for it by name.
  if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked == nullptr || *asked == '\0') {
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    if (name == "offscreen" || name == "dummy") {
      if (auto reached = reach_named_display(name); !reached) return reached;
    }
  }

  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_Window* window = SDL_CreateWindow(
      kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth, kWindowHeight,
      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (window == nullptr) return std::unexpected(std::string(SDL_GetError()));
  struct WindowGone {
    SDL_Window* w;
    ~WindowGone() {
      platform::desktop::set_main_window(nullptr);
      SDL_DestroyWindow(w);
    }
  } window_gone{window};

  std::vector<uint8_t> icon = icon_pixels();
  if (SDL_Surface* s =
          SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), int(kIconSide), int(kIconSide), 32,
                                             int(kIconSide) * 4, SDL_PIXELFORMAT_RGBA32)) {
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
  }

  // Points of the interface to window units: the window, its text and its spacing follow the
  // desktop's scale.
  Opened opened = open_on_desktop(window);
  const float scale = opened.scale;
  platform::desktop::set_main_window(window);

  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) return std::unexpected(std::string(SDL_GetError()));
  struct ContextGone {
    SDL_GLContext c;
    ~ContextGone() { SDL_GL_DeleteContext(c); }
  } context_gone{context};
  SDL_GL_MakeCurrent(window, context);
  SDL_GL_SetSwapInterval(1);
  {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version == nullptr || std::atof(version) < 2.0) {
      return std::unexpected("OpenGL " + std::string(version ? version : "?") +
                             " : version trop ancienne");
    }
  }
  if (!platform::gl::load(lookup))
    return std::unexpected(std::string("OpenGL : fonctions introuvables"));

  g_wake_event = SDL_RegisterEvents(1);
  IMGUI_CHECKVERSION();
  ImGuiContext* imgui = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // nothing is saved between runs
  ImGui::GetIO().LogFilename = nullptr;

  // The fonts are drawn at the pixels a point takes on screen, SDL's own scale included.
  const float font_scale = scale * sdl_pixel_ratio(window);
  std::optional<App> app;
  app.emplace(shared, repaint_waker(), font_scale);

  if (!ImGui_ImplSDL2_InitForOpenGL(window, context) || !ImGui_ImplOpenGL3_Init(glsl_version())) {
    *shared->repaint.lock() = nullptr;
    app.reset();
    ImGui::DestroyContext(imgui);
    return std::unexpected(std::string("OpenGL : le rendu de l'interface n'a pas pu démarrer"));
  }
  init_gl();
  map_editing_keys_of_layout();

  using Steady = std::chrono::steady_clock;
  std::optional<Steady::time_point> repaint_at;
  int extra_frames = 2;  // the toolkit settles hover and layout over a frame or two after input
  bool running = true;
  bool close_asked = false;       // the title bar, the window manager or a quit event
  std::optional<ImVec2> pointer;  // where the last pointer event inside the window was
  // The buttons as the window's own events left them. Each frame takes at most one change of a
  // button: a click or a double click that arrives within one slow frame is kept for the next
  // frames instead of vanishing (the toolkit only sees the state at each frame).
  std::array<bool, 5> held{};
  std::optional<SDL_Event> carried;
  // Presses as the X server timed them, when it is an X server, and the clicks they count.
  std::array<std::optional<ClickPress>, 5> server_press{};
  std::array<ClickState, 5> click_state{};
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  while (running) {
    SDL_Event ev;
    bool got = false;
    std::array<bool, 5> changed{};
    std::array<int, 5> clicks{};  // the click count of a press of this frame
    if (carried) {
      ev = *carried;
      carried.reset();
      got = true;
    } else if (extra_frames > 0) {
      got = SDL_PollEvent(&ev) != 0;
    } else {
      for (;;) {
        int ms = -1;  // no timed repaint due: wait for the next event
        if (repaint_at) {
          const auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(*repaint_at - Steady::now());
          ms = int(std::clamp<int64_t>(left.count(), 0, 1000));
        }
#if PIXORIA_TEST_SEAMS
        note_settled();
        if (ms < 0 || ms > kSettledPollMs) {
          got = SDL_WaitEventTimeout(&ev, kSettledPollMs) != 0;
          if (!got && (!repaint_at || Steady::now() < *repaint_at)) continue;
          break;
        }
#endif
        got = (ms < 0 ? SDL_WaitEvent(&ev) : SDL_WaitEventTimeout(&ev, ms)) != 0;
        break;
      }
    }
    while (got) {
      // The display server's own event comes just before SDL's button event: its time is when
      // the button went down, however late the loop reads it.
      if (ev.type == SDL_SYSWMEVENT) {
        if (const auto pressed = server_button_press(ev)) {
          if (const auto b = imgui_button(pressed->sdl_button)) server_press[*b] = pressed->press;
        }
        got = SDL_PollEvent(&ev) != 0;
        continue;
      }
      if ((ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) &&
          ev.button.windowID == SDL_GetWindowID(window)) {
        if (const auto b = imgui_button(ev.button.button)) {
          if (changed[*b]) {
            carried = ev;
            break;
          }
          changed[*b] = true;
          held[*b] = ev.type == SDL_MOUSEBUTTONDOWN;
          clicks[*b] = 0;
          if (held[*b]) {
            clicks[*b] = server_press[*b] ? count_click(click_state[*b], *server_press[*b])
                                          : ev.button.clicks;
          }
          server_press[*b].reset();
        }
      }
      if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) held = {};
      ImGui_ImplSDL2_ProcessEvent(&ev);
      if (ev.type == SDL_KEYMAPCHANGED) map_editing_keys_of_layout();
      record_shortcut_event(ev);
      if (ev.type == SDL_MOUSEMOTION && ev.motion.windowID == SDL_GetWindowID(window))
        pointer = ImVec2(float(ev.motion.x), float(ev.motion.y));
      if ((ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) &&
          ev.button.windowID == SDL_GetWindowID(window))
        pointer = ImVec2(float(ev.button.x), float(ev.button.y));
      if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_LEAVE) pointer.reset();
      if (ev.type == SDL_QUIT) close_asked = true;
      if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE &&
          ev.window.windowID == SDL_GetWindowID(window)) {
        close_asked = true;
      }
      extra_frames = std::max(extra_frames, 2);
      got = SDL_PollEvent(&ev) != 0;
    }
    // The window manager's close and SDL's quit come together: one question for both, drawn
    // over the page while the loop goes on; a close during another question waits for it.
    if (close_asked) {
      const CloseStep step = request_close(*shared, app->asking);
      close_asked = step == CloseStep::Later;
      running = step != CloseStep::CloseNow;
    }
    if (!running) break;
    if (repaint_at && Steady::now() >= *repaint_at) repaint_at.reset();
    if (extra_frames > 0) --extra_frames;
    // The window manager's frame, once known, may call for fitting the window again.
    refit_with_frame(window, opened);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The backend reads the pointer from the global mouse state, which stays where a button went
    // down on X servers without a window manager; the pointer events themselves are right.
    if (pointer) ImGui::GetIO().MousePos = *pointer;
    if (scale != 1.0f) to_points(window, scale);
    for (size_t i = 0; i < held.size(); ++i) ImGui::GetIO().MouseDown[i] = held[i];
    ImGui::NewFrame();
    // A double click is judged by the time between the presses themselves, not by the
    // toolkit's frame clock: with a press per frame, slow frames would otherwise turn it into
    // two single clicks.
    for (size_t i = 0; i < clicks.size(); ++i) {
      if (clicks[i] <= 0) continue;
      ImGuiIO& io = ImGui::GetIO();
      io.MouseClickedCount[i] = io.MouseClickedLastCount[i] = ImU16(clicks[i]);
      io.MouseDoubleClicked[i] = clicks[i] == 2;
    }
    const FrameResult frame = update(*app);
#if PIXORIA_TEST_SEAMS
    // The music workspace lists its own controls in the same file.
    if (app->workspace == Workspace::Dessin) write_drawn_items();
#endif
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(14.0f / 255.0f, 16.0f / 255.0f, 21.0f / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    if (frame.quit) running = false;
    if (frame.repaint_after) {
      const auto due = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                           std::chrono::duration<double>(*frame.repaint_after));
      if (!repaint_at || due < *repaint_at) repaint_at = due;
    }
  }

  // No thread may push into SDL once it is gone.
  *shared->repaint.lock() = nullptr;
  // A worker still running would be left without its window: the process ends with it.
  if (workers_running(*app)) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  app.reset();
  shutdown_gl();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(imgui);
  platform::gl::unload();
  return {};
}

}  // namespace pixoria::gui
