#pragma once
// The floating window "Remplissage génératif": the last brush cut repainted by the local image
// model from a short description.
#include <string>

namespace pixoria::gui {

struct GenerativeFillWindowState {
  bool open = false;
  std::string prompt = "a ruined castle on the hill";  // kept between uses
};

}  // namespace pixoria::gui
