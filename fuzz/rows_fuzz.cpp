// Any text through the pattern-text reader; a pattern that took its rows prints to text that
// reads back to the same pattern.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/tracker/pattern_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tracker::Pattern pattern;
  const auto rows = tracker::write_rows(pattern, text, size % 64);
  (void)tracker::parse_cell(text);
  if (!rows) return 0;
  tracker::Pattern back;
  // Notes print as the nearest of the table, which reads back as that note.
  for (auto& row : pattern.rows)
    for (auto& cell : row)
      if (cell.period != 0) cell.period = *tracker::parse_note(tracker::note_name(cell.period));
  const auto again = tracker::write_rows(back, tracker::pattern_text(pattern), 0);
  if (!again || *again != tracker::kRows || !(back == pattern)) std::abort();
  return 0;
}
