#pragma once
// The floating window "Format d'écran": a screen mode and, for the free-colour mode, a page size.
#include <array>
#include <cstdint>

#include "app/state.hpp"

#include "core/document/document.hpp"

namespace pixoria::gui {

// Its values stay from one opening to the next; they are not read back from the document.
struct ScreenFormatWindowState {
  bool open = false;
  ScreenMode mode = ScreenMode::PalLores;
  uint32_t width = 1920;  // page size for pc, 1 to 16384
  uint32_t height = 1080;
};

struct App;

struct FormatPreset {
  const char* label;
  uint32_t width, height;
};
inline constexpr std::array<FormatPreset, 5> kFormatPresets{{{"Full HD", 1920, 1080},
                                                             {"4K", 3840, 2160},
                                                             {"Carré", 1080, 1080},
                                                             {"Portrait", 1080, 1350},
                                                             {"A4 300 dpi", 2480, 3508}}};

// "Nouvelle page" or "Convertir la page": one undo step, then the window closes.
void screen_format_apply(ScreenFormatWindowState& state, SharedState& shared, bool convert);
void window_screen_format(App& app);

}  // namespace pixoria::gui
