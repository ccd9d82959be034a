#include "platform/desktop.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <clocale>
#include <string_view>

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

std::string x_resources(SDL_Window* window) {
  const auto info = x11_info(window);
  if (!info || info->info.x11.display == nullptr) return {};
  const char* text = XResourceManagerString(info->info.x11.display);
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace pixoria::platform::desktop
