#pragma once
// Texts longer than their place: cut at a character with a visible "…", the whole text shown
// when the pointer rests on it.
#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

namespace pixoria::gui {

struct FittedText {
  std::string shown;
  bool cut = false;  // `shown` ends with "…" in place of the rest
};

// `text` as shown in `width` points on one line: whole when it fits and has one line; else its
// longest beginning, cut between two characters, that fits followed by "…" ("…" alone when
// nothing more fits). `measure` gives the width of a text.
FittedText fit_text(std::string_view text, float width,
                    const std::function<float(std::string_view)>& measure);

// A label of the current font in `colour` fitted to `width`; when cut, hovering it shows the
// whole text (then `hint`, when there is one). Returns what it showed.
FittedText fitted_label(const ImVec4& colour, const std::string& text, float width,
                        const char* hint = nullptr);

}  // namespace pixoria::gui
