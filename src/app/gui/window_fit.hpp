#pragma once
// How the window meets the desktop when it opens: the desktop's scale (how many pixels a point
// of the interface takes) and the window's first size and place, which keep the window and its
// frame inside the screen's usable area. Plain arithmetic, so that it is tested without a
// display; src/app/gui/window.cpp reads the desktop and applies the results.
#include <optional>
#include <string_view>

#include "platform/desktop.hpp"

namespace pixoria::gui {

// A rectangle of the screen in pixels.
struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The window manager's frame around the inner area, in pixels.
using FrameSize = platform::desktop::Frame;

// A scale rounded to the nearest quarter and kept within 1..4 (NaN gives 1).
float quarter_scale(double scale);

// The value of GDK_SCALE (the whole-number scale GTK applies to its windows) as a scale, or none
// when it is unset, empty or not a positive number.
std::optional<float> gdk_scale(std::optional<std::string_view> value);

// The number after "Xft.dpi:" in the X resources (the desktop's text resolution, 96 at scale 1),
// or none.
std::optional<double> xft_dpi(std::string_view resources);

// Where the desktop's scale is read from.
struct ScaleSources {
  std::optional<std::string_view> gdk_scale;  // the GDK_SCALE variable
  std::string_view x_resources;               // what the X server holds as its resources
};

// The desktop's scale: GDK_SCALE when it is set, else Xft.dpi / 96, each rounded to a quarter;
// 1 when neither says.
float desktop_scale(const ScaleSources& sources);

// The window's inner area: `want` pixels wide and high (at most), placed with its frame in the
// middle of `usable` and shrunk so that the whole frame is inside it.
ScreenRect fit_window(int want_w, int want_h, const ScreenRect& usable, const FrameSize& frame);

// What the window remembers of its placement while the window manager's frame is not yet known
// for sure, so that it fits again once, when the frame turns out other than the one allowed for.
struct FitWatch {
  ScreenRect placed;  // the inner area as the window placed itself
  FrameSize fitted;   // the frame that placement allowed for
  bool done = false;  // fitted with the real frame, or the person took the window over
};

// The window as it is now: its inner area, the frame its window manager says it draws (none
// while unknown), and whether it is maximised or full screen.
struct WindowNow {
  ScreenRect inner;
  FrameSize frame;
  bool maximised = false;
};

enum class FitStep {
  wait,   // no frame known yet
  refit,  // a frame other than the one allowed for: fit again with it
  leave,  // fitted with the real frame, or moved, resized or maximised: never again
};

// What a newly known frame calls for. A window manager that took the placement for its frame's
// corner shows the inner area shifted by the frame's difference: that is no move of the person.
FitStep after_frame_known(const FitWatch& watch, const WindowNow& now);

// Pixels of `points` at `scale`, rounded.
int scaled_pixels(int points, float scale);

}  // namespace pixoria::gui
