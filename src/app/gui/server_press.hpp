#pragma once
// The X server's own record of a button press, read from the raw window-system event SDL passes
// on just before its button event (SDL_SYSWMEVENT, enabled by the window): the time there is when
// the button went down, however late the event loop reads it. Apart from the window's loop
// because the X headers define names (Bool, Status, None) that clash with ordinary code.
#include <SDL.h>

#include <cstdint>
#include <optional>

#include "app/gui/window.hpp"

namespace pixoria::gui {

struct ServerPress {
  uint8_t sdl_button = 0;  // SDL_BUTTON_LEFT, ...
  ClickPress press;
};

// The press an SDL_SYSWMEVENT carries, when it is an X ButtonPress; nothing otherwise.
std::optional<ServerPress> server_button_press(const SDL_Event& ev);

}  // namespace pixoria::gui
