#pragma once
// The era slider, last group of the toolbar: "1985", "1993" and "2026". Going back in time
// reduces the page at once; going forward is the image model's remaster job (the ✨ buttons),
// which runs on a worker thread while all three buttons stay disabled.
#include <array>
#include <string>

#include "core/retro/era.hpp"

namespace pixoria::document {
class Document;
}

namespace pixoria::gui {

struct App;

const char* era_button_text(Era era);

// The page's era: today for an RGBA page, aga1993 for an indexed page that uses a register of 32
// or above, else ocs1985.
Era page_era(bool indexed, bool high_registers);
// The era of the document's era cache while it still belongs to the current revision (after a
// step down it holds the source's era), else `page`.
Era reference_era(const document::Document& doc, Era page);

struct EraButton {
  Era era = Era::Ocs1985;
  std::string text;     // "1993 ✨" when it ranks above the reference era
  std::string tooltip;  // the era's label, plus " — l'IA remastérise (~40 s)" for a ✨ button
  bool selected = false;
  bool sparkle = false;
  bool enabled = true;
};
// The three buttons for a page era, a reference era and whether a remaster runs.
std::array<EraButton, 3> era_buttons(Era page, Era reference, bool remaster_running);

// A step down (or sideways) to `target`: the page reduced with strength 0.35 as one undo step;
// `status` takes the era's label or the French error.
void step_down_era(App& app, Era target);

// The group as the toolbar draws it.
void toolbar_era(App& app);

}  // namespace pixoria::gui
