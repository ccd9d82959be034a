#pragma once
// The floating window "Palette": one register's red, green and blue, the document's range, a
// linear gradient across that range and the colour-cycle ranges. Every edit writes straight into
// the document; none takes an undo step.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/state.hpp"
#include "core/document/document.hpp"

namespace pixoria::gui {

// Writes a register's three bytes and moves the revision on.
void set_register_rgb(document::Document& doc, uint8_t reg, uint8_t r, uint8_t g, uint8_t b);
// The linear gradient from the lower to the higher end of the range (in either order); both
// ends keep their colours; moves the revision on.
void range_gradient(document::Document& doc);
// The cycle range that "+ plage depuis la gamme" appends: the range's ends in order, 10 steps per
// second, forwards, active.
CycleRange cycle_from_range(const document::Document& doc);
// Removes the cycle range at `index` (the later ones move up); nothing past the end.
void remove_cycle_range(document::Document& doc, size_t index);

// ImGui rows; the caller holds the document lock.
void palette_register_row(uint8_t& palette_register, document::Document& doc);
void palette_range_header(document::Document& doc);
// One row of the range list; sets `remove` to `index` when its "✖" is clicked.
void palette_range_rows(CycleRange& range, size_t index, std::optional<size_t>& remove);
// The window's contents, drawn with the document's lock held from the first widget to the last.
void palette_window(SharedState& shared, uint8_t& palette_register);

}  // namespace pixoria::gui
