#pragma once
// The floating window "Remplissage génératif": the last brush cut repainted by the local image
// model from a short description.
#include <optional>
#include <string>

#include "core/document/document.hpp"
#include "core/engine/paint.hpp"

namespace pixoria::gui {

struct App;

struct GenerativeFillWindowState {
  bool open = false;
  std::string prompt = "a ruined castle on the hill";  // kept between uses
};

// "Zone : la dernière brosse découpée (64×48 en 10,20)".
std::string generative_fill_zone_label(const ZoneRect& zone);
// The zone as the job's rectangle.
paint::Shape generative_fill_shape(const ZoneRect& zone);
// "Peindre": the job in the slot ("remplissage génératif"), the window closed. Nothing starts
// without a cut zone or while the slot is busy.
void start_generative_fill(App& app);

// The window's body.
void window_generative_fill(App& app);

}  // namespace pixoria::gui
