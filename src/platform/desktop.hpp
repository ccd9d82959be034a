#pragma once
// What the program learns from the desktop it runs on and tells it back: the person's language
// and character set, the main window (the parent that dialogs and message boxes stay above), and
// the display's own settings (its X resources).
#include <cstdint>
#include <optional>
#include <string>

struct SDL_Window;

namespace pixoria::platform::desktop {

// Takes LC_MESSAGES and LC_CTYPE from the environment (so that GTK's dialogs speak the person's
// language), while every other category, LC_NUMERIC above all, stays "C": numbers in text keep
// their dot. Where the environment names no character set (no LANG, no LC_*: what a program
// started by another often gets), the character type is UTF-8 all the same, so that no text is
// cut at its first accent. Called once, when GTK starts (the first dialog): the main window's X
// properties are written by then in the C locale's encoding, which every X client reads.
void take_locale();
// The character type to take when the environment's gave `from_environment` (setlocale's
// answer, null when the environment named a locale this system lacks): "C.UTF-8" for none, "C"
// or "POSIX"; nothing (keep it) otherwise.
std::optional<std::string> ctype_fallback(const char* from_environment);

// Registers the main window (none once it is gone). Dialogs and message boxes shown while it is
// registered belong to it: they stay above it and its window manager keeps them together.
void set_main_window(SDL_Window* window);
// The registered main window, or null.
SDL_Window* main_window();
// The X11 window id of the registered main window, when it is shown by an X server.
std::optional<uint64_t> main_x11_window();

// The frame a window manager draws around a window, in pixels.
struct Frame {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Frame&) const = default;
};

// The frame the window manager will draw around `window`, which is not shown yet: asked of it
// (_NET_REQUEST_FRAME_EXTENTS) and awaited for at most `wait_ms`. None without an X window
// manager that offers the request, or when it did not answer in time.
std::optional<Frame> frame_before_showing(SDL_Window* window, int wait_ms);

// The resources the X server of `window` holds (what xrdb loaded, "Xft.dpi:\t192" among them);
// empty without an X server or resources.
std::string x_resources(SDL_Window* window);

}  // namespace pixoria::platform::desktop
