#include "platform/desktop.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <string_view>
#include <vector>

namespace pixoria::platform::desktop {
namespace {

std::atomic<SDL_Window*> g_main_window{nullptr};

std::optional<SDL_SysWMinfo> x11_info(SDL_Window* window) {
  if (window == nullptr) return std::nullopt;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return std::nullopt;
  return info;
}

// The 32-bit items of a property of `window` of type `type`, at most `most` of them.
std::vector<long> property_items(Display* display, Window window, Atom property, Atom type,
                                 long most) {
  Atom got = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(display, window, property, 0, most, False, type, &got, &format, &count,
                         &after, &data) == Success &&
      got == type && format == 32) {
    const long* v = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as longs
    items.assign(v, v + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

// The frame a window manager says it draws around `window`, once it said so.
std::optional<Frame> extents_of(Display* display, Window window, Atom property) {
  const std::vector<long> v = property_items(display, window, property, XA_CARDINAL, 4);
  if (v.size() != 4) return std::nullopt;
  return Frame{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

// Whether the root window's list of what the window manager supports names `atom`.
bool supported(Display* display, Atom atom) {
  const Atom list = XInternAtom(display, "_NET_SUPPORTED", True);
  if (list == None || atom == None) return false;
  const std::vector<long> atoms =
      property_items(display, DefaultRootWindow(display), list, XA_ATOM, 4096);
  return std::find(atoms.begin(), atoms.end(), long(atom)) != atoms.end();
}

}  // namespace

std::optional<std::string> ctype_fallback(const char* from_environment) {
  const std::string_view got = from_environment != nullptr ? from_environment : "";
  if (got.empty() || got == "C" || got == "POSIX") return "C.UTF-8";
  return std::nullopt;
}

void take_locale() {
  std::setlocale(LC_MESSAGES, "");
  if (const auto fallback = ctype_fallback(std::setlocale(LC_CTYPE, "")))
    std::setlocale(LC_CTYPE, fallback->c_str());
}

void set_main_window(SDL_Window* window) { g_main_window.store(window); }

SDL_Window* main_window() { return g_main_window.load(); }

std::optional<uint64_t> main_x11_window() {
  const auto info = x11_info(main_window());
  if (!info) return std::nullopt;
  return uint64_t(info->info.x11.window);
}

std::optional<Frame> frame_before_showing(SDL_Window* window, int wait_ms) {
  const auto info = x11_info(window);
  if (!info || info->info.x11.display == nullptr) return std::nullopt;
  Display* display = info->info.x11.display;
  const Window xwindow = info->info.x11.window;
  const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", True);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  if (!supported(display, request)) return std::nullopt;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xwindow;
  ev.xclient.message_type = request;
  ev.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(display);
  // The answer is a property of the window: read it until it is there (each read is a round
  // trip, so the window manager has had its turn), leaving the events for SDL.
  const Uint64 until = SDL_GetTicks64() + Uint64(std::max(0, wait_ms));
  for (;;) {
    if (auto frame = extents_of(display, xwindow, extents)) return frame;
    if (SDL_GetTicks64() >= until) return std::nullopt;
    SDL_Delay(5);
  }
}

std::string x_resources(SDL_Window* window) {
  const auto info = x11_info(window);
  if (!info || info->info.x11.display == nullptr) return {};
  const char* text = XResourceManagerString(info->info.x11.display);
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace pixoria::platform::desktop
