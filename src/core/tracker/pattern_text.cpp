/*
 * Converts a tracker pattern between its cells and the text form described in the header. Each
 * cell word is read on its own: the note becomes a period from PERIODS, the instrument a hex
 * number up to 1F, and the effect one hex nibble plus a two-digit parameter. format_cell, row_text
 * and pattern_text go the other way. write_rows splits the text into lines and each line into '|'
 * fields, then writes the parsed cells into the pattern. It carries only the next row to use from
 * one line to the next.
 */
#include "core/tracker/pattern_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace pixoria::tracker {

namespace {

// The six ASCII whitespace characters, checked directly rather than through the locale.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// "", "---", "...", "-.-": the empty field of a note, an instrument or an effect.
bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '-' || c == '.'; });
}

// Gives -1 for any non-hex character; parse_unsigned compares the digit with its base, so base 10
// also rejects a to f.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned number of `base` (10 or 16), a leading "+" accepted, at most `max`.
std::optional<uint64_t> parse_unsigned(std::string_view s, int base, uint64_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char c : s) {
    const int d = hex_digit(c);
    if (d < 0 || d >= base) return std::nullopt;
    v = v * uint64_t(base) + uint64_t(d);
    // Checked after every digit, so the value never grows far past max before it is refused: base
    // 16 with max 255 refuses "100" at 256, on its third digit.
    if (v > max) return std::nullopt;
  }
  return v;
}

// A row number: decimal digits of any length, a leading "+" accepted. Gives the digits without
// their leading zeros ("0" for zero), so that a number too big for any integer is still named.
std::optional<std::string_view> row_digits(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Every digit is '0' when find gives npos, and the min then keeps the last zero: "007" gives
  // "7", and "000" gives "0".
  const size_t first = std::min(s.find_first_not_of('0'), s.size() - 1);
  return s.substr(first);
}

// Splits on runs of whitespace, so no word is empty and leading or trailing spaces give no word.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Unlike words, keeps empty pieces and always gives at least one: "a||b" gives "a", "", "b", and
// "" gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::expected<uint8_t, std::string> parse_instrument(std::string_view word) {
  if (is_blank(word)) return 0;
  // The parse accepts up to FF first, so 20 to FF get the "> 1F" message and anything else the
  // general one.
  const auto v = parse_unsigned(word, 16, 255);
  if (!v) return std::unexpected(fmt::format("instrument « {} » : 01 à 1F", word));
  if (*v > 0x1F) return std::unexpected(fmt::format("instrument {} > 1F", word));
  return uint8_t(*v);
}

std::expected<std::pair<uint8_t, uint8_t>, std::string> parse_effect(std::string_view word) {
  if (is_blank(word)) return std::pair<uint8_t, uint8_t>{0, 0};
  if (word.size() != 3)
    return std::unexpected(fmt::format("effet « {} » : 3 chiffres hexa (ex. A0F, C40)", word));
  const int effect = hex_digit(word[0]);
  const auto param = parse_unsigned(word.substr(1), 16, 255);
  if (effect < 0 || !param) return std::unexpected(fmt::format("effet « {} »", word));
  return std::pair<uint8_t, uint8_t>{uint8_t(effect), uint8_t(*param)};
}

}  // namespace

std::expected<uint16_t, std::string> parse_note(std::string_view text) {
  const std::string_view t = trim(text);
  if (is_blank(t)) return 0;
  if (t.size() != 3) return std::unexpected(fmt::format("note « {} » : attendu C-2, F#3...", t));
  // '.' is read as '-' and lowercase as uppercase, so "c.2" and "C-2" name the same note.
  std::string name(t.substr(0, 2));
  for (char& c : name) {
    if (c == '.') c = '-';
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  const auto found = std::find(NOTE_NAMES.begin(), NOTE_NAMES.end(), name);
  if (found == NOTE_NAMES.end()) return std::unexpected(fmt::format("note « {} » inconnue", t));
  if (t[2] < '1' || t[2] > '3')
    return std::unexpected(fmt::format("note « {} » : octave 1 à 3 (ProTracker)", t));
  // Octave '1' to '3' selects a run of 12 entries: '2' selects entries 12 to 23, and the note's
  // place in NOTE_NAMES picks one of them.
  return PERIODS[size_t(t[2] - '1') * 12 + size_t(found - NOTE_NAMES.begin())];
}

std::string note_name(uint16_t period) {
  if (period == 0) return "---";
  size_t best = 0;
  // With strict '<', a tie keeps the earlier index. Periods outside the table take its nearest
  // end. Index 13 prints NOTE_NAMES[1] with octave 2.
  for (size_t i = 1; i < PERIODS.size(); ++i) {
    if (std::abs(int(PERIODS[i]) - int(period)) < std::abs(int(PERIODS[best]) - int(period)))
      best = i;
  }
  return fmt::format("{}{}", NOTE_NAMES[best % 12], best / 12 + 1);
}

std::string format_cell(const Cell& cell) {
  const std::string instrument = cell.sample == 0 ? ".." : fmt::format("{:02X}", cell.sample);
  // A zero effect with a zero parameter is shown as "...", which parse_effect reads back as 0 and
  // 0. Masking the effect keeps it to one hex digit.
  const std::string effect = cell.effect == 0 && cell.param == 0
                                 ? "..."
                                 : fmt::format("{:X}{:02X}", cell.effect & 0x0F, cell.param);
  return fmt::format("{} {} {}", note_name(cell.period), instrument, effect);
}

std::expected<Cell, std::string> parse_cell(std::string_view text) {
  const auto w = words(text);
  // Missing words are empty and read as blank, so "C-2" alone gives instrument 0 and no effect.
  // Words after the third are ignored.
  const auto word = [&](size_t i) { return i < w.size() ? w[i] : std::string_view(); };
  const auto period = parse_note(word(0));
  if (!period) return std::unexpected(period.error());
  const auto instrument = parse_instrument(word(1));
  if (!instrument) return std::unexpected(instrument.error());
  const auto effect = parse_effect(word(2));
  if (!effect) return std::unexpected(effect.error());
  return Cell{*period, *instrument, effect->first, effect->second};
}

std::string row_text(size_t row, const Row& cells) {
  std::string out = fmt::format("{:02}", row);
  for (const Cell& c : cells) {
    out += " | ";
    out += format_cell(c);
  }
  return out;
}

std::string pattern_text(const Pattern& pattern) {
  std::string out;
  for (size_t r = 0; r < kRows; ++r) {
    if (r > 0) out += '\n';
    out += row_text(r, pattern.rows[r]);
  }
  return out;
}

std::expected<size_t, std::string> write_rows(Pattern& pattern, std::string_view text,
                                              size_t first_row) {
  size_t current = first_row;
  size_t written = 0;
  size_t line_number = 0;
  for (const std::string_view raw : split(text, '\n')) {
    ++line_number;
    const std::string_view line = trim(raw);
    // Skipped lines still count toward line_number, so error messages name the line as it appears
    // in the text.
    if (line.empty() || line.front() == ';') continue;
    auto fields = split(line, '|');
    size_t row = current;
    const auto digits = row_digits(trim(fields.front()));
    if (digits) {
      row = kRows;  // three digits and more are all past the pattern's end
      if (digits->size() <= 2) {
        row = 0;
        // At most two digits, so the value stays below 100 and cannot overflow.
        for (const char c : *digits) row = row * 10 + size_t(c - '0');
      }
      fields.erase(fields.begin());
    } else if (fields.front().empty() && fields.size() > 1) {
      fields.erase(fields.begin());
    }
    // This also refuses an unnumbered line that follows row 63, since current is then kRows.
    if (row >= kRows)
      return std::unexpected(fmt::format("ligne {} : rangée {} hors du motif (0-63)", line_number,
                                         digits ? std::string(*digits) : fmt::format("{}", row)));
    // Extra fields are ignored, and channels with no field keep their cells.
    for (size_t ch = 0; ch < kChannels && ch < fields.size(); ++ch) {
      const std::string_view field = trim(fields[ch]);
      if (field.empty()) continue;
      const auto cell = parse_cell(field);
      if (!cell)
        return std::unexpected(
            fmt::format("ligne {}, voie {} : {}", line_number, ch + 1, cell.error()));
      // Written at once, so cells of earlier channels in this row stay written if a later
      // channel's field fails.
      pattern.rows[row][ch] = *cell;
    }
    // The next unnumbered line continues after this row, even when this line jumped backward.
    current = row + 1;
    ++written;
  }
  return written;
}

}  // namespace pixoria::tracker
