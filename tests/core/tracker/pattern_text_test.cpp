// Pattern text: notes, cells and rows read and written, with the readers' exact refusals.
#include "core/tracker/pattern_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pixoria::tracker;

// One reading of parse_note: the period it must give when error is empty, or else the exact
// refusal text it must return.
struct NoteCase {
  std::string text;
  uint16_t period;  // 0: no note
  std::string error;
};

// Lowercase letters, a dot in place of the dash and spaces around the note are all read; an empty
// field, "---" and "..." give period 0. Octaves outside 1 to 3, unknown letters, a missing or
// doubled octave digit and non-ASCII text each get their own message.
TEST(PatternText, NotesReadOrRefused) {
  const std::vector<NoteCase> cases = {
      {"C-1", 856, ""},
      {"B-3", 113, ""},
      {"c#2", 404, ""},
      {"C.2", 428, ""},
      {"  G-2 ", 285, ""},
      {"", 0, ""},
      {"---", 0, ""},
      {"...", 0, ""},
      {"C-4", 0, "note « C-4 » : octave 1 à 3 (ProTracker)"},
      {"H-2", 0, "note « H-2 » inconnue"},
      {"C2", 0, "note « C2 » : attendu C-2, F#3..."},
      {"C-10", 0, "note « C-10 » : attendu C-2, F#3..."},
      {"é2", 0, "note « é2 » inconnue"},
  };
  for (const auto& c : cases) {
    const auto r = parse_note(c.text);
    if (c.error.empty()) {
      // The assertion ends the case before *r is read from a refused result, and it prints the
      // refusal that came instead.
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, c.period) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// Periods between or beyond the table's entries take the nearest name: 1000, above every entry, is
// C-1, and 100, below every entry, is B-3.
TEST(PatternText, NoteNamesAreTheNearestEntry) {
  const std::vector<std::pair<uint16_t, std::string>> cases = {
      {0, "---"},    {856, "C-1"}, {113, "B-3"}, {214, "C-3"}, {404, "C#2"},
      {1000, "C-1"}, {100, "B-3"}, {832, "C-1"}, {300, "F#2"}};
  for (const auto& [period, name] : cases) EXPECT_EQ(note_name(period), name) << period;
  // Naming and then reading every table entry gives back the same period, so the names and PERIODS
  // agree.
  for (size_t i = 0; i < PERIODS.size(); ++i)
    EXPECT_EQ(parse_note(note_name(PERIODS[i])), PERIODS[i]);
}

TEST(PatternText, CellsWritten) {
  EXPECT_EQ(format_cell({428, 1, 12, 0x20}), "C-2 01 C20");
  // Instrument 0 is written as "..". A zero effect with a nonzero parameter still shows its three
  // digits, as "037".
  EXPECT_EQ(format_cell({0, 0, 0, 0x37}), "--- .. 037");
  EXPECT_EQ(format_cell({214, 31, 15, 6}), "C-3 1F F06");
  EXPECT_EQ(format_cell({}), "--- .. ...");
}

struct CellCase {
  std::string text;
  Cell cell;
  std::string error;
};

// Fields past the third are ignored, and missing fields read as zero. "+1f" reads as 1F and "f+6"
// as effect F with parameter 06. An instrument above 1F gets a range message. A non-hex
// instrument, or one with three digits, gets a format message.
TEST(PatternText, CellsReadOrRefused) {
  const std::vector<CellCase> cases = {
      {"C-2 01 C20", {428, 1, 12, 0x20}, ""},
      {"--- .. C00", {0, 0, 12, 0}, ""},
      {"", {}, ""},
      {"c-2 +1f f+6 trailing words", {428, 31, 15, 6}, ""},
      {"C-2 00 ...", {428, 0, 0, 0}, ""},
      {"C-2", {428, 0, 0, 0}, ""},
      {"C-2 20", {}, "instrument 20 > 1F"},
      {"C-2 XY", {}, "instrument « XY » : 01 à 1F"},
      {"C-2 100", {}, "instrument « 100 » : 01 à 1F"},
      {"C-2 01 C2", {}, "effet « C2 » : 3 chiffres hexa (ex. A0F, C40)"},
      {"C-2 01 G20", {}, "effet « G20 »"},
      {"C-2 01 CG0", {}, "effet « CG0 »"},
      {"C-2 01 é0", {}, "effet « é0 »"},
      {"X-2 01 C20", {}, "note « X-2 » inconnue"},
  };
  for (const auto& c : cases) {
    const auto r = parse_cell(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, c.cell) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// Each row is "NN | " followed by four ten-character cells joined by " | ", which makes 54
// characters. The 64 rows are joined by 63 newlines with none after the last: 64 × 54 + 63 = 3519.
TEST(PatternText, PatternTextOfAnEmptyPattern) {
  const std::string text = pattern_text(Pattern{});
  EXPECT_EQ(text.size(), 3519u);
  EXPECT_EQ(text.substr(0, 55), "00 | --- .. ... | --- .. ... | --- .. ... | --- .. ...\n");
  EXPECT_TRUE(text.ends_with("63 | --- .. ... | --- .. ... | --- .. ... | --- .. ..."));
  Row row{};
  row[0] = {428, 1, 12, 0x20};
  row[2] = {339, 3, 0, 0};
  EXPECT_EQ(row_text(0, row), "00 | C-2 01 C20 | --- .. ... | E-2 03 ... | --- .. ...");
}

// Lines starting with ";" are skipped. A leading number picks the row, and a line without one goes
// to the row after the previous one. An empty field between bars leaves that channel as it was.
TEST(PatternText, RowsWrittenWithNumbersCommentsAndBlankFields) {
  Pattern p;
  p.rows[8][1] = {214, 5, 0, 0};
  const auto n = write_rows(p, "; a comment\n8 | C-2 01 ... |  | E-2 02 ...\nG-2 03 ...", 0);
  ASSERT_TRUE(n.has_value()) << n.error();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(p.rows[8][0], (Cell{428, 1, 0, 0}));
  EXPECT_EQ(p.rows[8][1], (Cell{214, 5, 0, 0}));  // untouched
  EXPECT_EQ(p.rows[8][2], (Cell{339, 2, 0, 0}));
  EXPECT_EQ(p.rows[9][0], (Cell{285, 3, 0, 0}));

  // A leading bar changes nothing; a bare row number is one row written; the first row given.
  Pattern a, b;
  ASSERT_EQ(write_rows(a, "| C-2 01 ...", 5), 1u);
  ASSERT_EQ(write_rows(b, "C-2 01 ...", 5), 1u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.rows[5][0], (Cell{428, 1, 0, 0}));
  Pattern c;
  // A bare "12" counts as one row written and leaves row 12 empty. Blank and all-space lines are
  // skipped. The trailing "C-1" after the fourth channel causes no refusal.
  EXPECT_EQ(write_rows(c, "12\n\n   \n+13 | | | | A-1 .. ... | C-1", 0), 2u);
  EXPECT_EQ(c.rows[13][3], (Cell{508, 0, 0, 0}));
  EXPECT_EQ(c.rows[12], Row{});
  // The later of two writes of a row wins.
  Pattern d;
  // Both lines count in the total; the second one overwrites channel 0 with its period.
  EXPECT_EQ(write_rows(d, "1 | C-1\n1 | D-1", 0), 2u);
  EXPECT_EQ(d.rows[1][0].period, 762);
}

// "ligne" counts every line, blank ones included, and "voie" numbers channels from 1. An oversized
// row number is echoed as its digits, without its leading zeros or "+", even past 64 bits. A
// numberless line after row 63 aims at row 64 and is refused.
TEST(PatternText, RowErrorsNameTheLineAndKeepEarlierRows) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"64 | C-2", "ligne 1 : rangée 64 hors du motif (0-63)"},
      // A row number of any length is a row number, named as its digits say.
      {"1152921504606846976 | C-2", "ligne 1 : rangée 1152921504606846976 hors du motif (0-63)"},
      {"18446744073709551615 | C-2", "ligne 1 : rangée 18446744073709551615 hors du motif (0-63)"},
      {"18446744073709551616", "ligne 1 : rangée 18446744073709551616 hors du motif (0-63)"},
      {"+00099999999999999999999999999999 | C-2",
       "ligne 1 : rangée 99999999999999999999999999999 hors du motif (0-63)"},
      {"0064 | C-2", "ligne 1 : rangée 64 hors du motif (0-63)"},
      {"C-2\n\nD-2 | H-2 01 ...", "ligne 3, voie 2 : note « H-2 » inconnue"},
      {"63 | C-2\nD-2", "ligne 2 : rangée 64 hors du motif (0-63)"},
      {"1 | C-2 | | | G-2 99 ...", "ligne 1, voie 4 : instrument 99 > 1F"},
      {"1 | C-2 | ---  ZZ", "ligne 1, voie 2 : instrument « ZZ » : 01 à 1F"},
  };
  for (const auto& [text, error] : cases) {
    Pattern p;
    const auto r = write_rows(p, text, 0);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), error);
  }
  // Writing is not all-or-nothing: rows and channels read before the bad field stay in the
  // pattern.
  Pattern p;
  ASSERT_FALSE(write_rows(p, "C-2\nD-2 | X-1", 0).has_value());
  EXPECT_EQ(p.rows[0][0].period, 428);
  EXPECT_EQ(p.rows[1][0].period, 381);  // channel 1 of the same row went in before the error
}

// Every field varies: the periods cycle through all 36 entries, instruments run 0 to 31, effects 0
// to 15, and parameters r*4+ch reach at most 255.
TEST(PatternText, TextOfAPatternReadsBackToTheSamePattern) {
  Pattern p;
  for (size_t r = 0; r < kRows; ++r)
    for (size_t ch = 0; ch < kChannels; ++ch)
      p.rows[r][ch] = Cell{PERIODS[(r * 7 + ch) % 36], uint8_t((r + ch) % 32),
                           uint8_t((r * 3 + ch) % 16), uint8_t(r * 4 + ch)};
  Pattern back;
  // Every line of pattern_text carries its row number, so exactly kRows rows come back.
  ASSERT_EQ(write_rows(back, pattern_text(p), 0), kRows);
  EXPECT_EQ(back, p);
}

}  // namespace
