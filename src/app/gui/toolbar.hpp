#pragma once
// The toolbar, second row of the top bar in the drawing workspace: undo and redo, spare page and
// clear, zoom, the two window openers and the era slider, each group in its own frame. What a
// button does is a plain function over the shared document or the App's fields.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"

namespace pixoria::gui {

struct App;

inline constexpr float kZoomMin = 0.1f;
inline constexpr float kZoomMax = 32.0f;
inline constexpr float kZoomStep = 1.5f;

// "Annuler" and "Rétablir": one step back or forward; an empty list does nothing.
void undo_step(SharedState& shared);
void redo_step(SharedState& shared);
// "Rechange": page and spare page exchanged.
void swap_spare_page(SharedState& shared);
// "🗑 Effacer": one undo step, then the whole page in the background colour (stencil, symmetry
// and draw mode play no part).
void clear_page(SharedState& shared);

// " − " and " + ".
float zoom_out(float zoom);
float zoom_in(float zoom);
// The zoom brought inside 0.1..32 (NaN to the lower bound).
float clamp_zoom(float zoom);
// The zoom field's text: 3.0 shows "300 %".
std::string format_zoom_percent(double value);
// The value typed into the zoom field: "250", "250 %" or "250%%" read 2.5; none when the rest
// is not a decimal number.
std::optional<double> parse_zoom_percent(std::string_view text);

// The group bodies, each inside its frame and row.
void toolbar_undo_redo(SharedState& shared);
void toolbar_spare_page(SharedState& shared);
void toolbar_zoom(float& zoom, bool& zoom_fit_pending);
void toolbar_format_console(bool& console_open, bool& format_open);
// The row each group body runs in: horizontal, 2 points between items.
void toolbar_row(const std::function<void()>& body);

// The whole toolbar for one frame, inside the top bar's row.
void toolbar(App& app);

}  // namespace pixoria::gui
