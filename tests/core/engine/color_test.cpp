/*
 * Checks the colour helpers: reading and writing hex colours, choosing the nearest palette
 * register, and the text CoreError builds for each kind of error.
 */
#include "core/engine/color.hpp"

#include <gtest/gtest.h>

#include "core/engine/error.hpp"

namespace pixoria {
namespace {

// parse_hex trims white space and takes 3, 6 or 8 hex digits after any leading #, even two of
// them. A 3-digit form doubles each digit and a missing alpha is 255. Four or seven digits, a
// non-hex digit, nothing, or a bare # give nullopt.
TEST(ParseHex, Forms) {
  struct Case {
    const char* text;
    std::optional<uint32_t> want;
  } cases[] = {
      {"##ff000080", color::rgba(255, 0, 0, 128)},
      {"#f00", color::rgba(255, 0, 0, 255)},
      {"  #FF8000 ", color::rgba(255, 128, 0)},
      {"123456", color::rgba(0x12, 0x34, 0x56)},
      {"#ff00", std::nullopt},
      {"#ff00000", std::nullopt},
      {"#gg0000", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(color::parse_hex(c.text), c.want) << c.text;
}

// to_hex writes the alpha pair only when alpha is below 255.
TEST(ToHex, AlphaOnlyWhenNotOpaque) {
  EXPECT_EQ(color::to_hex(color::rgba(1, 2, 3, 255)), "#010203");
  EXPECT_EQ(color::to_hex(color::rgba(1, 2, 3, 0)), "#01020300");
  EXPECT_EQ(color::to_hex(color::rgba(255, 0, 0)), "#ff0000");
  EXPECT_EQ(color::to_hex(color::rgba(0, 0, 0, 128)), "#00000080");
}

// Registers 7 and 9 are equally near (10, 0, 0) and every other register is far, so the tie goes
// to the lower number.
TEST(NearestRegister, LowerRegisterWinsTies) {
  Palette p{};
  p[3 * 7] = 10;
  p[3 * 9] = 10;  // registers 7 and 9 equal
  for (int i = 0; i < 256; ++i)
    if (i != 7 && i != 9) p[3 * i] = 200;
  EXPECT_EQ(color::nearest_register(p, color::rgba(10, 0, 0)), 7);
  EXPECT_EQ(color::nearest_register(p, color::rgba(12, 0, 0, 0)), 7);  // alpha ignored
}

TEST(CoreError, Texts) {
  EXPECT_EQ(CoreError::invalid_color("rouge").text(),
            "couleur invalide : rouge (attendu #rrggbb, #rrggbbaa, p<n> ou un registre 0-255)");
  EXPECT_EQ(CoreError::iff("pas un fichier IFF ILBM/PBM").text(), "pas un fichier IFF ILBM/PBM");
  EXPECT_EQ(CoreError::image("x").text(), "image : x");
  EXPECT_EQ(CoreError::io("y").text(), "fichier : y");
  EXPECT_EQ(CoreError::unsupported(".xyz").text(), "format non géré : .xyz");
  EXPECT_EQ(CoreError::message("curve : 2 à 4 points").text(), "curve : 2 à 4 points");
}

}  // namespace
}  // namespace pixoria
