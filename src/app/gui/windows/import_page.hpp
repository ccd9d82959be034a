#pragma once
// The floating window "Importer en page Amiga": a picture file turned into the current page in
// an Amiga screen mode, with a number of registers and a dithering strength.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state.hpp"
#include "platform/dialogs.hpp"

#include "core/document/document.hpp"

namespace pixoria::gui {

// Its values stay from one opening to the next.
struct ImportPageWindowState {
  bool open = false;
  std::optional<std::string> image;        // the picture file to import
  ScreenMode mode = ScreenMode::PalLores;  // never pc
  uint32_t colors = 256;
  float dither = 0.5f;  // 0 to 1
};

struct App;

// The register choices in the order shown.
inline constexpr std::array<std::pair<uint32_t, const char*>, 6> kImportDepths{
    {{256, "256 AGA"}, {64, "64 EHB"}, {32, "32 ECS"}, {16, "16 OCS"}, {4, "4"}, {2, "2"}}};

// "Choisir l'image…": the answer replaces the picture, so a cancel clears it.
std::vector<platform::dialogs::Filter> import_picture_filters();
void choose_import_picture(ImportPageWindowState& state);
// "Convertir": the import as one undo step; "page Amiga : <n> couleurs" or the error, and the
// view fitted to the page on the next frame either way.
void convert_import(ImportPageWindowState& state, SharedState& shared, std::string& status,
                    bool& fit_pending);
void window_import_amiga_page(App& app);

}  // namespace pixoria::gui
