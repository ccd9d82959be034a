#pragma once
// The floating window "Envoyer vers l'Amiga": the page sent once, or live, over a COM port or a
// TCP port.
#include <cstdint>
#include <string>

namespace pixoria::gui {

struct SendAmigaWindowState {
  bool open = false;
  std::string target = "127.0.0.1:1234";  // a COM port name or host:port
  uint32_t baud = 38400;                  // one of the five speeds offered
};

}  // namespace pixoria::gui
