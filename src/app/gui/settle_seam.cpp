#include "app/gui/settle_seam.hpp"

#if PIXORIA_TEST_SEAMS
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace pixoria::gui {

void note_settled() {
  static const char* const file = std::getenv("PIXORIA_TEST_SETTLED");
  if (file == nullptr || *file == '\0') return;
  SDL_PumpEvents();
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // Written beside and renamed, so that a reader never sees half a number.
  const std::string part = std::string(file) + ".part";
  if (std::FILE* out = std::fopen(part.c_str(), "wb")) {
    fmt::print(out, "{:.6f}\n", now);
    std::fclose(out);
    std::rename(part.c_str(), file);
  }
}

}  // namespace pixoria::gui
#endif
