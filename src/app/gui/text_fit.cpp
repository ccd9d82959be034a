#include "app/gui/text_fit.hpp"

#include <vector>

namespace pixoria::gui {
namespace {

constexpr std::string_view kEllipsis = "…";

}  // namespace

FittedText fit_text(std::string_view text, float width,
                    const std::function<float(std::string_view)>& measure) {
  const size_t end_of_line = text.find('\n');
  if (end_of_line == std::string_view::npos && measure(text) <= width)
    return {std::string(text), false};
  const std::string_view line = text.substr(0, end_of_line);
  // Where a character begins, after the first: the places a cut may fall.
  std::vector<size_t> cuts;
  for (size_t i = 1; i < line.size(); ++i) {
    if ((uint8_t(line[i]) & 0xC0) != 0x80) cuts.push_back(i);
  }
  cuts.push_back(line.size());
  const auto shown = [&](size_t n) {
    return std::string(line.substr(0, n)) + std::string(kEllipsis);
  };
  // The widths grow with the length: the longest beginning that fits, by halving.
  size_t lo = 0, hi = cuts.size();  // cuts[0, lo) fit; cuts[hi, end) do not
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (measure(shown(cuts[mid])) <= width) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return {lo == 0 ? std::string(kEllipsis) : shown(cuts[lo - 1]), true};
}

FittedText fitted_label(const ImVec4& colour, const std::string& text, float width,
                        const char* hint) {
  const FittedText fitted = fit_text(text, width, [](std::string_view t) {
    return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
  });
  ImGui::TextColored(colour, "%s", fitted.shown.c_str());
  if (ImGui::IsItemHovered()) {
    if (fitted.cut) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
      ImGui::TextUnformatted(text.c_str());
      if (hint != nullptr) ImGui::TextDisabled("%s", hint);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    } else if (hint != nullptr) {
      ImGui::SetTooltip("%s", hint);
    }
  }
  return fitted;
}

}  // namespace pixoria::gui
