// The script runner, the line executor and the argument helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dpcmd/dpcmd.hpp"
#include "support/dpcmd.hpp"

namespace pixoria {
namespace {

using test::Session;

// Each script holds no command, only blank lines, a block comment over two lines, # comments or
// both kinds. run_script still returns an empty report, and the document moves on by exactly one
// revision and one undo step, so a run is one edit whatever it holds.
TEST(DpcmdScript, NothingToRunIsStillOneUndoStepAndOneRevision) {
  for (const char* script : {"", "\n\n  \n", "/* a\nb */", "# x\n   # y", "/* a */\n#b\n"}) {
    SCOPED_TRACE(script);
    Session s;
    const uint64_t rev = s.doc.revision;
    const size_t steps = s.doc.undo_stack.size();
    EXPECT_TRUE(dpcmd::run_script(s.state, s.doc, script).empty());
    EXPECT_EQ(s.doc.revision, rev + 1);
    EXPECT_EQ(s.doc.undo_stack.size(), steps + 1);
  }
}

// Each row pairs a script with its whole report. A line that runs is echoed as written, with → and
// its value when it answers; a failure reads rc, its code, the line and the message. Later lines
// still run after a failure, carriage returns are dropped from the echo, and the keyword in an
// unknown-command message is upper-cased (foo becomes FOO).
TEST(DpcmdScript, LinesCommentsAndFailures) {
  struct Row {
    const char* script;
    const char* report;
  };
  const Row rows[] = {
      {"rect 20 20 60 40 fill", "rect 20 20 60 40 fill"},
      {"RECT 10 20 30", "rc 17 · RECT 10 20 30 : argument numérique 4 manquant"},
      {"/* only a comment */", ""},
      {"NOP /* then a comment", "NOP"},
      {"/* x */ GETCOORD", ""},
      {"/*/ GETCOORD\nGETCOORD Y", "GETCOORD Y → 0"},
      {"/* open\nGETCOORD\nGETCOORD\n still */  GETCOORD Y  ", "GETCOORD Y → 0"},
      {"   # skipped\nA#B", "rc 18 · A#B : commande inconnue : A#B"},
      {"foo bar", "rc 18 · foo bar : commande inconnue : FOO"},
      {"NOP any words at all\nHELP\nREQUESTSTRING \"Titre\" x",
       "NOP any words at all\nHELP\n"
       "REQUESTSTRING \"Titre\" x"},
      {"FOO\nMOVETO 3\nGETCOORD",
       "rc 18 · FOO : commande inconnue : FOO\n"
       "rc 17 · MOVETO 3 : argument numérique 2 manquant\n"
       "GETCOORD → 3"},
      {"MOVETO 3 4\r\nGETCOORD\r\n", "MOVETO 3 4\nGETCOORD → 3"},
      {"MOVETO\xC2\xA0"
       "5\xE2\x80\x83"
       "7\nGETCOORD\xE3\x80\x80Y",
       "MOVETO\xC2\xA0"
       "5\xE2\x80\x83"
       "7\nGETCOORD\xE3\x80\x80Y → 7"},
      {"\xE2\x80\xA8  getcoord  \xC2\x85", "getcoord → 0"},
      {"MOVETO 9223372036854775808 1 2\nGETCOORD\nGETCOORD Y",
       "MOVETO 9223372036854775808 1 2\nGETCOORD → 1\nGETCOORD Y → 2"},
      {"MOVETO 4294967297 -4294967297\nGETCOORD\nGETCOORD Y",
       "MOVETO 4294967297 -4294967297\nGETCOORD → 1\nGETCOORD Y → -1"},
      {"PERSP\nFILLSCREEN",
       "rc 18 · PERSP : commande inconnue : PERSP\n"
       "rc 18 · FILLSCREEN : commande inconnue : FILLSCREEN"},
  };
  // A fresh session per row keeps the position set by MOVETO in one row from reaching GETCOORD in
  // the next.
  for (const Row& row : rows) {
    Session s;
    EXPECT_EQ(s.run(row.script), row.report) << row.script;
  }
}

// Case is ignored in keywords and flag words alike: both spellings draw the same page, and that
// page differs from a blank one, so RECT really drew.
TEST(DpcmdScript, KeywordsIgnoreCaseAndAnOpenCommentEndsWithItsScript) {
  Session upper, lower;
  upper.run("RECT 20 20 60 40 FILL");
  lower.run("rect 20 20 60 40 fill");
  EXPECT_EQ(upper.doc.page, lower.doc.page);
  EXPECT_NE(upper.doc.page, Session().doc.page);

  Session s;
  EXPECT_EQ(s.run("MOVETO 8 9\n/* never closed"), "MOVETO 8 9");
  EXPECT_EQ(s.run("GETCOORD"), "GETCOORD → 8");  // the state goes on, the comment does not
}

// keywords() yields 119 distinct words. Each one, run bare on a fresh session, either succeeds or
// fails for a reason other than an unknown command, so the list and the dispatcher agree.
TEST(DpcmdScript, EveryKeywordIsACommand) {
  const std::vector<std::string_view> all = dpcmd::keywords();
  EXPECT_EQ(std::set<std::string_view>(all.begin(), all.end()).size(), 119u);
  for (std::string_view k : all) {
    Session s;
    const dpcmd::Outcome out = dpcmd::execute_line(s.state, s.doc, k);
    EXPECT_TRUE(out || out.error().code != dpcmd::kUnknownCommand) << k;
  }
}

// parse_int_word takes one optional sign and decimal digits, leading zeros included, over the full
// int64 range. Anything past that range gives nullopt, as do an empty word, a lone sign, a
// fraction, hex, trailing letters, two signs or a non-ASCII digit.
TEST(DpcmdHelpers, IntegerWords) {
  const std::pair<const char*, std::optional<int64_t>> rows[] = {
      {"5", 5},
      {"+5", 5},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},  // past 64 bits of magnitude
      {"-99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"12px", std::nullopt},
      {"+-1", std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // a full-width digit
  };
  for (const auto& [word, want] : rows) EXPECT_EQ(dpcmd::parse_int_word(word), want) << word;
}

// number_arg(w, n) counts only the words that parse as integers and keeps their low 32 bits. The
// numeric words here are 10, 20, 4294967297, 8 and 9, so index 2 gives 2^32 + 1 cut to 1, and
// index 5 fails with code 17, naming the argument 1-based as 6.
TEST(DpcmdHelpers, WordLookups) {
  using W = std::vector<std::string_view>;
  const W w{"10", "x", "20", "4294967297", "size", "8", "SIZE", "9", "Name"};
  EXPECT_EQ(dpcmd::number_arg(w, 0), 10);
  EXPECT_EQ(dpcmd::number_arg(w, 1), 20);
  EXPECT_EQ(dpcmd::number_arg(w, 2), 1);
  EXPECT_EQ(dpcmd::number_arg(w, 4), 9);
  EXPECT_EQ(dpcmd::number_arg(w, 5).error(), (dpcmd::Failure{17, "argument numérique 6 manquant"}));
  // word_number matches the name without case and reads the word right after its first match. If
  // that word is not a number the answer is nullopt, even when a later match is followed by one,
  // and a match at the end has nothing to read.
  EXPECT_EQ(dpcmd::word_number(w, "Size"), 8);  // the first occurrence only
  EXPECT_EQ(dpcmd::word_number(w, "X"), 20);
  EXPECT_EQ(dpcmd::word_number(W{"SIZE", "big", "SIZE", "9"}, "SIZE"), std::nullopt);
  EXPECT_EQ(dpcmd::word_number(W{"SIZE"}, "SIZE"), std::nullopt);
  EXPECT_TRUE(dpcmd::has_word(w, "NAME"));
  EXPECT_FALSE(dpcmd::has_word(w, "NAM"));
  // count_leading_numbers stops at the first word that is not a number, with signs allowed.
  // collect_numbers keeps every numeric word in full 64 bits, while collect_points pairs them and
  // cuts each to 32 bits, so -4294967297 becomes -1 and 4294967298 becomes 2.
  EXPECT_EQ(dpcmd::count_leading_numbers(w), 1u);
  EXPECT_EQ(dpcmd::count_leading_numbers(W{"1", "-2", "+3", "a", "4"}), 3u);
  EXPECT_EQ(dpcmd::collect_numbers(W{"1", "a", "-4294967297", "b"}),
            (std::vector<int64_t>{1, -4294967297}));
  const std::vector<int64_t> n{1, -4294967297, 4294967298, 7};
  EXPECT_EQ(dpcmd::collect_points(n), (std::vector<raster::Point>{{1, -1}, {2, 7}}));

  struct OnOff {
    W words;
    bool current, want;
  };
  // on_off_arg flips the current value when no word is given and sets it from ON or OFF in any
  // case; ONE is not read as ON.
  const OnOff toggles[] = {
      {{}, false, true},      {{}, true, false},       {{"on"}, true, true},
      {{"OFF"}, true, false}, {{"OFF"}, false, false}, {{"off", "On"}, false, true},
      {{"ONE"}, true, false},
  };
  for (const OnOff& t : toggles) EXPECT_EQ(dpcmd::on_off_arg(t.words, t.current), t.want);
}

// text_args joins the words after skip with single spaces and drops flag words such as FORCE,
// dither, KeepFmt, CHGTOFMT and nodither in any case. Plain numbers like 2024 are kept, and only
// the quote marks at the two ends of the joined text are stripped, so the inner ones of the fifth
// row stay. Skipping past the end, or keeping only flags, gives an empty string.
TEST(DpcmdHelpers, TextArguments) {
  using W = std::vector<std::string_view>;
  struct Row {
    W words;
    size_t skip;
    const char* want;
  };
  const Row rows[] = {
      {{"\"t.iff\"", "FORCE"}, 0, "t.iff"},
      {{"\"Mon", "dessin.iff\"", "dither", "KeepFmt", "CHGTOFMT", "nodither"}, 0, "Mon dessin.iff"},
      {{"10", "20", "Bonjour", "le", "monde"}, 2, "Bonjour le monde"},
      {{"2024", "Paris"}, 0, "2024 Paris"},
      {{"'\"x'\"", "y\"'"}, 0, "x'\" y"},
      {{"a"}, 3, ""},
      {{"FORCE"}, 0, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(dpcmd::text_args(r.words, r.skip), r.want) << r.want;
}

// split_words collapses runs of separators, ASCII or multi-byte, into one break and trims both
// ends.
TEST(DpcmdHelpers, WordsSplitAtUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(dpcmd::split_words(" a\t\tb\xE2\x80\x8A"
                               "c\xC2\xA0\xC2\xA0 d\xE2\x80\x8B"
                               "e "),
            (std::vector<std::string_view>{"a", "b", "c",
                                           "d\xE2\x80\x8B"
                                           "e"}));  // ZWSP is not
  // Vertical tab, form feed, carriage return and line feed all separate words, so this gives none.
  EXPECT_TRUE(dpcmd::split_words("\x0B\x0C\r\n").empty());
}

// On an indexed document register_color clamps to 0..255 (300 gives 255, -4 gives 0); on a
// free-colour document it gives the register's RGBA instead. color_spec writes an RGBA colour as
// #rrggbbaa, always with the alpha pair.
TEST(DpcmdHelpers, RegisterColoursAndReplies) {
  Document indexed(ScreenMode::PalLores, 0, 0);
  EXPECT_EQ(dpcmd::register_color(indexed, 300), Color::index(255));
  EXPECT_EQ(dpcmd::register_color(indexed, -4), Color::index(0));
  Document pc(ScreenMode::Pc, 8, 8);
  EXPECT_EQ(dpcmd::register_color(pc, 20), Color::from_rgba(color::register_rgba(pc.palette, 20)));
  EXPECT_EQ(dpcmd::color_spec(Color::index(7)), ColorSpec::index(7));
  EXPECT_EQ(dpcmd::color_spec(Color::from_rgba(color::rgba(1, 2, 3, 4))),
            ColorSpec::text("#01020304"));

  // float_reply prints the shortest decimal, without exponent or trailing .0: 16.0f is 16, 0.1f is
  // 0.1, and 1e10f is written out in full.
  const std::pair<float, const char*> floats[] = {
      {16.0f, "16"},          {12.5f, "12.5"}, {0.1f, "0.1"},      {-3.0f, "-3"},
      {1e10f, "10000000000"}, {0.5f, "0.5"},   {160.25f, "160.25"}};
  for (const auto& [v, want] : floats) EXPECT_EQ(dpcmd::float_reply(v), want);

  // The three seeds agree with x * 7919 + y taken in 32 bits and sign-extended. (3, 4) gives 23757
  // + 4 = 23761, and (2147483647, 2147483647) wraps to -7920, which reads as 2^64 - 7920.
  EXPECT_EQ(dpcmd::airbrush_seed(3, 4), 23761u);
  EXPECT_EQ(dpcmd::airbrush_seed(2147483647, 2147483647), 18446744073709543696u);
  EXPECT_EQ(dpcmd::airbrush_seed(-1, 0), uint64_t(-7919));
}

}  // namespace
}  // namespace pixoria
