// How the window meets the desktop: the scale read from GDK_SCALE or Xft.dpi, the first size and
// place that keep the window and its frame on the screen, when a newly known frame calls for
// fitting again, and the text fields' editing keys mapped by letter in the layout in use.
#include "app/gui/window_fit.hpp"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/gui/window.hpp"

namespace {

using pixoria::gui::FrameSize;
using pixoria::gui::ScreenRect;

TEST(WindowFit, TheDesktopScaleComesFromGdkScaleThenXftDpi) {
  struct Case {
    std::optional<std::string> gdk;
    std::string resources;
    float scale;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "", 1.0f},
      {std::nullopt, "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2.0f},
      {std::nullopt, "Xft.dpi: 120", 1.25f},  // 1.25 exactly
      {std::nullopt, "Xft.dpi:\t144\n", 1.5f},
      {std::nullopt, "Xft.dpi:\t110\n", 1.25f},  // 1.146 to the nearest quarter
      {std::nullopt, "Xft.dpi:\t72\n", 1.0f},    // never below 1
      {std::nullopt, "Xft.dpi:\tbeaucoup\n", 1.0f},
      {std::nullopt, "*dpi:\t192\n", 1.0f},  // only Xft's own
      {"2", "Xft.dpi:\t96\n", 2.0f},         // GDK_SCALE first
      {"1", "Xft.dpi:\t192\n", 1.0f},
      {"", "Xft.dpi:\t192\n", 2.0f},  // empty: as if unset
      {"deux", "", 1.0f},
      {"0", "", 1.0f},
      {"-2", "", 1.0f},
      {"3", "", 3.0f},
      {"12", "", 4.0f},  // at most 4
      {"1.5", "", 1.5f},
      {"nan", "Xft.dpi:\t144\n", 1.5f},
  };
  for (const Case& c : cases) {
    pixoria::gui::ScaleSources s;
    if (c.gdk) s.gdk_scale = *c.gdk;
    s.x_resources = c.resources;
    EXPECT_EQ(pixoria::gui::desktop_scale(s), c.scale)
        << (c.gdk ? *c.gdk : "-") << " | " << c.resources;
  }
  EXPECT_EQ(pixoria::gui::quarter_scale(std::nan("")), 1.0f);
  EXPECT_EQ(pixoria::gui::quarter_scale(1.374), 1.25f);
  EXPECT_EQ(pixoria::gui::quarter_scale(1.376), 1.5f);
}

TEST(WindowFit, TheWindowAndItsFrameStayInsideTheUsableArea) {
  struct Case {
    const char* what;
    int want_w, want_h;
    ScreenRect usable;
    FrameSize frame;
    ScreenRect inner;
  };
  const std::vector<Case> cases = {
      // The screens of the window tests: what SDL's centring gave, to the pixel.
      {"1280x1024, no frame", 1280, 900, {0, 0, 1280, 1024}, {}, {0, 62, 1280, 900}},
      {"1920x1080", 1280, 900, {0, 0, 1920, 1080}, {}, {320, 90, 1280, 900}},
      // A laptop: the window is shrunk to the height; with a panel and a frame, all inside.
      {"1366x768, no frame", 1280, 900, {0, 0, 1366, 768}, {}, {43, 0, 1280, 768}},
      {"1366x768 under a panel, framed",
       1280,
       900,
       {0, 27, 1366, 741},
       {4, 4, 30, 4},
       {43, 57, 1280, 707}},
      {"narrow too", 1280, 900, {0, 0, 1024, 600}, {2, 2, 20, 2}, {2, 20, 1020, 578}},
      // At scale 2 on a 4K screen it fits; on a full-HD one it is cut down to the screen.
      {"4K at scale 2", 2560, 1800, {0, 0, 3840, 2160}, {}, {640, 180, 2560, 1800}},
      {"full HD at scale 2", 2560, 1800, {0, 0, 1920, 1080}, {}, {0, 0, 1920, 1080}},
      // A second screen to the right of the first.
      {"second screen", 1280, 900, {1920, 0, 1366, 768}, {1, 1, 1, 1}, {1963, 1, 1280, 766}},
      // Openbox's frame (1, 1, 20, 5) on a laptop's screen, under a panel, and on full HD.
      {"1366x768 under openbox", 1280, 900, {0, 0, 1366, 768}, {1, 1, 20, 5}, {43, 20, 1280, 743}},
      {"1366x768 work area below a panel",
       1280,
       900,
       {0, 24, 1366, 744},
       {1, 1, 20, 5},
       {43, 44, 1280, 719}},
      {"1920x1080 under openbox",
       1280,
       900,
       {0, 0, 1920, 1080},
       {1, 1, 20, 5},
       {320, 97, 1280, 900}},
      // Nonsense areas keep a window of at least one pixel, its corner inside the area.
      {"no room", 1280, 900, {0, 0, 10, 10}, {20, 20, 20, 20}, {20, 20, 1, 1}},
      {"frame larger than the area", 1280, 900, {0, 0, 100, 50}, {60, 60, 40, 40}, {60, 40, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixoria::gui::fit_window(c.want_w, c.want_h, c.usable, c.frame), c.inner) << c.what;
    const ScreenRect r = c.inner;
    if (r.w > 1) {
      EXPECT_GE(r.x - c.frame.left, c.usable.x) << c.what;
      EXPECT_GE(r.y - c.frame.top, c.usable.y) << c.what;
      EXPECT_LE(r.x + r.w + c.frame.right, c.usable.x + c.usable.w) << c.what;
      EXPECT_LE(r.y + r.h + c.frame.bottom, c.usable.y + c.usable.h) << c.what;
    }
  }
  EXPECT_EQ(pixoria::gui::scaled_pixels(1280, 1.25f), 1600);
  EXPECT_EQ(pixoria::gui::scaled_pixels(900, 1.75f), 1575);
}

TEST(WindowFit, ANewlyKnownFrameCallsForOneFitUnlessThePersonTookTheWindowOver) {
  using pixoria::gui::FitStep;
  using pixoria::gui::FitWatch;
  using pixoria::gui::WindowNow;
  const FrameSize openbox{1, 1, 20, 5};
  // Placed before any frame was known, and placed with openbox's answer before showing.
  const FitWatch blind{{43, 0, 1280, 768}, {}, false};
  const FitWatch told{{43, 20, 1280, 743}, openbox, false};
  struct Case {
    const char* what;
    FitWatch watch;
    WindowNow now;
    FitStep step;
  };
  const std::vector<Case> cases = {
      {"no frame yet", blind, {{43, 0, 1280, 768}, {}, false}, FitStep::wait},
      {"frame corner where the inner area was asked",
       blind,
       {{44, 20, 1280, 768}, openbox, false},
       FitStep::refit},
      {"inner area where it was asked",
       blind,
       {{43, 0, 1280, 768}, openbox, false},
       FitStep::refit},
      {"the frame told before showing",
       told,
       {{43, 20, 1280, 743}, openbox, false},
       FitStep::leave},
      {"a frame other than the one told",
       told,
       {{44, 30, 1280, 743}, {2, 2, 30, 6}, false},
       FitStep::refit},
      {"moved by the person", blind, {{300, 200, 1280, 768}, openbox, false}, FitStep::leave},
      {"resized by the person", blind, {{43, 0, 1000, 700}, {}, false}, FitStep::leave},
      {"maximised", blind, {{1, 20, 1364, 743}, openbox, true}, FitStep::leave},
      {"already fitted",
       {{43, 20, 1280, 743}, openbox, true},
       {{44, 30, 1280, 743}, {2, 2, 30, 6}, false},
       FitStep::leave},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pixoria::gui::after_frame_known(c.watch, c.now), c.step) << c.what;
}

TEST(WindowFit, EditingKeysFollowTheLettersOfTheLayout) {
  // AZERTY: A sits where QWERTY has Q, Z where it has W; C, V and X where QWERTY has them.
  const auto azerty = [](char letter) -> int {
    switch (letter) {
      case 'a':
        return SDL_SCANCODE_Q;
      case 'z':
        return SDL_SCANCODE_W;
      case 'y':
        return SDL_SCANCODE_Y;
      default:
        return SDL_SCANCODE_A + (letter - 'a');
    }
  };
  const auto qwertz = [](char letter) -> int {
    if (letter == 'z') return SDL_SCANCODE_Y;
    if (letter == 'y') return SDL_SCANCODE_Z;
    return SDL_SCANCODE_A + (letter - 'a');
  };
  const auto no_latin = [](char) { return 0; };  // a layout without these letters
  struct Case {
    const char* layout;
    std::function<int(char)> position_of;
    std::vector<int> a_c_v_x_y_z;
  };
  const std::vector<Case> cases = {
      {"azerty",
       azerty,
       {SDL_SCANCODE_Q, SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_X, SDL_SCANCODE_Y,
        SDL_SCANCODE_W}},
      {"qwertz",
       qwertz,
       {SDL_SCANCODE_A, SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_X, SDL_SCANCODE_Z,
        SDL_SCANCODE_Y}},
      {"none",
       no_latin,
       {SDL_SCANCODE_A, SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_X, SDL_SCANCODE_Y,
        SDL_SCANCODE_Z}},
  };
  for (const Case& c : cases) {
    int key_map[ImGuiKey_COUNT] = {};
    key_map[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    pixoria::gui::map_editing_keys(key_map, c.position_of);
    const std::vector<int> got = {key_map[ImGuiKey_A], key_map[ImGuiKey_C], key_map[ImGuiKey_V],
                                  key_map[ImGuiKey_X], key_map[ImGuiKey_Y], key_map[ImGuiKey_Z]};
    EXPECT_EQ(got, c.a_c_v_x_y_z) << c.layout;
    EXPECT_EQ(key_map[ImGuiKey_Tab], SDL_SCANCODE_TAB) << c.layout;  // the others stay
  }
}

}  // namespace
