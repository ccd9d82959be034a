#include "core/engine/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pixoria {
namespace {

TEST(Utf8, DecodesWellFormedSequencesAndRefusesTheRest) {
  struct Case {
    std::string bytes;
    char32_t value;  // of the first sequence
    size_t length;   // 0: refused
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},  // the smallest of each length
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xC3\xA9", U'é', 2},
      {"\xED\x9F\xBF", 0xD7FF, 3},  // either side of the surrogates
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC0\xA0", 0, 0},  // overlong forms of a space, of U+07FF and of U+FFFF
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      {"\xED\xA0\x80", 0, 0},  // surrogates
      {"\xED\xBF\xBF", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0, 0},
      {"\x80", 0, 0},  // a lone continuation byte
      {"\xC3", 0, 0},  // cut short
      {"\xE2\x82", 0, 0},
      {"\xC3(", 0, 0},  // a continuation that is not one
  };
  for (const Case& c : cases) {
    const utf8::Scalar got = utf8::decode(c.bytes, 0);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.bytes);
    if (c.length) {
      EXPECT_EQ(got.value, c.value) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(utf8::valid(c.bytes), c.length != 0 && c.length == c.bytes.size())
        << testing::PrintToString(c.bytes);
  }
  // A text is valid when every sequence of it is.
  EXPECT_TRUE(utf8::valid(""));
  EXPECT_TRUE(utf8::valid("\xC3\xA9t\xC3\xA9 \xF0\x9F\x96\x8C"));
  EXPECT_FALSE(utf8::valid("ok\xC3"));
  EXPECT_FALSE(utf8::valid("ok\xED\xA0\x80ok"));
}

TEST(Utf8, WhiteSpaceIsTheUnicodePropertyExactly) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                     0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(utf8::is_white_space(c)) << std::hex << uint32_t(c);
  // Neighbours, and characters that look like spaces or once were.
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1C, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0x180E, 0x1FFF, 0x200B,
                     0x2027, 0x202A, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x10020})
    EXPECT_FALSE(utf8::is_white_space(c)) << std::hex << uint32_t(c);
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  a b\t\r\n", "a b"},
      {"\u00A0x\u3000", "x"},  // no-break and ideographic spaces
      {"\u2028\u2000x\u205F", "x"},
      {"\u2028x", "x"},  // wide space at one end only, a plain letter at the other
      {"x\u0085", "x"},
      {"\u200Bx", "\u200Bx"},                              // a zero width space is no space
      {"\xC0\xA0x\xE0\x82\xA0", "\xC0\xA0x\xE0\x82\xA0"},  // overlong spaces are no spaces
      {" \xC3", "\xC3"},                                   // a cut sequence counts as text
      {"\xA0 ", "\xA0"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::trim(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8, LossyReadingReplacesEachRefusedByte) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\uFFFD";
  const Case cases[] = {
      {"déjà vu\n", "déjà vu\n"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},                         // cut short at the end
      {"\xC0\xAF", r + r},                 // overlong: neither byte starts a character
      {"\xED\xA0\x80!", r + r + r + "!"},  // a surrogate
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::lossy(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace pixoria
