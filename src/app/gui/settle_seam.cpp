/*
 * Writes the steady-clock time, in seconds with six decimals, to the file named by
 * PIXORIA_TEST_SETTLED each time note_settled runs with SDL's event queue empty; everything is
 * compiled only when PIXORIA_TEST_SEAMS is set.
 */
#include "app/gui/settle_seam.hpp"

#if PIXORIA_TEST_SEAMS
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace pixoria::gui {
namespace {

// Written beside and renamed, so that a reader never sees half a file.
void replace_file(const char* file, const std::string& text) {
  const std::string part = std::string(file) + ".part";
  if (std::FILE* out = std::fopen(part.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    std::rename(part.c_str(), file);
  }
}

}  // namespace

void note_settled() {
  // Read once, on the first call, so later changes to the environment are not seen.
  static const char* const file = std::getenv("PIXORIA_TEST_SETTLED");
  if (file == nullptr || *file == '\0') return;
  SDL_PumpEvents();
  // Pumping first moves events waiting in the system into SDL's queue, so any event still pending
  // skips the note.
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  replace_file(file, fmt::format("{:.6f}\n", now));
}

}  // namespace pixoria::gui
#endif
