/*
 * Turns what the desktop reports into the window's opening scale and placement. A strict number
 * parser feeds gdk_scale and xft_dpi; desktop_scale tries those two in that order and snaps the
 * result with quarter_scale. fit_window sizes the inner area and centres it within the usable
 * rectangle, and after_frame_known decides whether a frame learned later calls for one more fit.
 * Every function depends only on its arguments, so the caller reads the environment and applies
 * the results.
 */
#include "app/gui/window_fit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace pixoria::gui {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Accepts only a trimmed text that parses whole as a finite number above zero, so "2x", "0" and
// "-1" give none; !(v > 0) also turns away NaN.
std::optional<double> number(std::string_view s) {
  s = trimmed(s);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !(v > 0) || !std::isfinite(v))
    return std::nullopt;
  return v;
}

}  // namespace

float quarter_scale(double scale) {
  // NaN is the only value unequal to itself, and std::clamp would pass it through unchanged, so it
  // is caught first.
  if (!(scale == scale)) return 1.0f;
  // For example, 1.3 becomes 5.2, which rounds to 5 and gives 1.25, while 1.4 becomes 5.6, which
  // rounds to 6 and gives 1.5.
  const double q = std::round(std::clamp(scale, 1.0, 4.0) * 4.0) / 4.0;
  return float(q);
}

std::optional<float> gdk_scale(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const auto v = number(*value);
  if (!v) return std::nullopt;
  return quarter_scale(*v);
}

std::optional<double> xft_dpi(std::string_view resources) {
  constexpr std::string_view kKey = "Xft.dpi:";
  while (!resources.empty()) {
    const size_t end = resources.find('\n');
    const std::string_view line = resources.substr(0, end);
    // A last line with no newline takes the rest of the text, so the loop always ends.
    resources.remove_prefix(end == std::string_view::npos ? resources.size() : end + 1);
    const std::string_view t = trimmed(line);
    // The first Xft.dpi line decides, even when its value is not a number (that gives none).
    if (t.starts_with(kKey)) return number(t.substr(kKey.size()));
  }
  return std::nullopt;
}

float desktop_scale(const ScaleSources& sources) {
  if (const auto g = gdk_scale(sources.gdk_scale)) return *g;
  // For example, 144 dpi gives 1.5, and 120 dpi gives 1.25.
  if (const auto dpi = xft_dpi(sources.x_resources)) return quarter_scale(*dpi / 96.0);
  return 1.0f;
}

ScreenRect fit_window(int want_w, int want_h, const ScreenRect& usable, const FrameSize& frame) {
  const int room_w = usable.w - frame.left - frame.right;
  const int room_h = usable.h - frame.top - frame.bottom;
  ScreenRect r;
  // Each side is at least 1 pixel, even when the frame leaves no room.
  r.w = std::max(1, std::min(want_w, room_w));
  r.h = std::max(1, std::min(want_h, room_h));
  // Centred with its frame; a frame larger than the area keeps the inner part's top left inside.
  r.x = usable.x + frame.left + std::max(0, room_w - r.w) / 2;
  r.y = usable.y + frame.top + std::max(0, room_h - r.h) / 2;
  return r;
}

FitStep after_frame_known(const FitWatch& watch, const WindowNow& now) {
  if (watch.done || now.maximised) return FitStep::leave;
  if (now.inner.w != watch.placed.w || now.inner.h != watch.placed.h) return FitStep::leave;
  // An all-zero frame means the window manager has not said yet.
  if (now.frame == FrameSize{}) return FitStep::wait;
  const int shift_x = now.frame.left - watch.fitted.left;
  const int shift_y = now.frame.top - watch.fitted.top;
  const bool where_placed = now.inner.x == watch.placed.x && now.inner.y == watch.placed.y;
  // For example, allowing for a frame of 0 but getting left 4 and top 30 shows the inner area 4
  // pixels right and 30 down, which is the manager's offset rather than a move.
  const bool where_framed =
      now.inner.x == watch.placed.x + shift_x && now.inner.y == watch.placed.y + shift_y;
  if (!where_placed && !where_framed) return FitStep::leave;
  return now.frame == watch.fitted ? FitStep::leave : FitStep::refit;
}

int scaled_pixels(int points, float scale) {
  return int(std::lround(double(points) * double(scale)));
}

}  // namespace pixoria::gui
