#include "app/gui/server_press.hpp"

#include <SDL_syswm.h>

namespace pixoria::gui {

std::optional<ServerPress> server_button_press(const SDL_Event& ev) {
  if (ev.type != SDL_SYSWMEVENT || ev.syswm.msg == nullptr) return std::nullopt;
  const SDL_SysWMmsg& msg = *ev.syswm.msg;
  if (msg.subsystem != SDL_SYSWM_X11 || msg.msg.x11.event.type != ButtonPress) return std::nullopt;
  const XButtonEvent& x = msg.msg.x11.event.xbutton;
  // X numbers the buttons as SDL does: 1 left, 2 middle, 3 right.
  return ServerPress{uint8_t(x.button), ClickPress{uint32_t(x.time), x.x, x.y}};
}

}  // namespace pixoria::gui
