#include "core/retro/sprite_sheet.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/engine/color.hpp"

namespace pixoria::jeu {
namespace {

using color::rgba;

TEST(PackSheet, PlacesInRows) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    uint32_t gap;
    std::vector<std::pair<uint32_t, uint32_t>> places;
    std::string sheet;
  } cases[] = {
      {{{100, 50}, {100, 50}, {100, 50}}, 8, {{8, 8}, {116, 8}, {224, 8}}, "332x66"},
      // The second ends at 624 and stays; the third would end at 932 and starts a row.
      {{{300, 40}, {300, 60}, {300, 20}}, 8, {{8, 8}, {316, 8}, {8, 76}}, "624x104"},
      {{{700, 10}}, 8, {{8, 8}}, "716x26"},
      // A wide picture after a small one starts its own row; the next follows it.
      {{{10, 10}, {700, 5}, {20, 30}}, 0, {{0, 0}, {0, 10}, {0, 15}}, "700x45"},
  };
  for (const Case& c : cases) {
    std::vector<Surface> pictures;
    for (size_t k = 0; k < c.sizes.size(); ++k) {
      pictures.push_back(Surface::new_indexed(c.sizes[k].first, c.sizes[k].second, uint8_t(k + 1)));
    }
    auto sheet = pack_sheet(pictures, c.gap);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(fmt::format("{}x{}", sheet->width(), sheet->height()), c.sheet);
    for (size_t k = 0; k < c.places.size(); ++k) {
      const auto [x, y] = c.places[k];
      const auto [w, h] = c.sizes[k];
      EXPECT_EQ(sheet->index_at(x, y), k + 1) << k;
      EXPECT_EQ(sheet->index_at(x + w - 1, y + h - 1), k + 1) << k;
      if (c.gap > 0 && x > 0) {
        EXPECT_EQ(sheet->index_at(x - 1, y), 0) << k;
      }
      if (c.gap > 0 && y > 0) {
        EXPECT_EQ(sheet->index_at(x, y - 1), 0) << k;
      }
    }
  }
}

TEST(PackSheet, RefusesASheetLargerThanASurface) {
  std::vector<Surface> tall(3, Surface::new_indexed(600, 6000, 1));
  auto sheet = pack_sheet(tall, 8);
  ASSERT_FALSE(sheet);
  EXPECT_EQ(sheet.error().text(), "planche trop grande : 616x18032 (16384 au plus)");
  // RGBA pictures keep their place but are not copied.
  std::vector<Surface> mixed{Surface::new_rgba(4, 4, rgba(9, 9, 9)), Surface::new_indexed(4, 4, 3)};
  auto ok = pack_sheet(mixed, 2);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->index_at(2, 2), 0);
  EXPECT_EQ(ok->index_at(8, 2), 3);
}

TEST(MeanDeviation, AgainstTheStretchedSource) {
  Palette pal{};
  pal[3] = 30;
  pal[4] = 40;  // register 1: (30, 40, 0)
  // A converted picture identical to its source: 0.
  Visual same{"v", std::vector<uint32_t>(6, rgba(30, 40, 0)), std::nullopt, 3, 2};
  EXPECT_EQ(mean_deviation(same, Surface::new_indexed(3, 2, 1), pal), 0.0f);
  // Against black: every pixel 50 away.
  EXPECT_FLOAT_EQ(mean_deviation(same, Surface::new_indexed(3, 2, 0), pal), 50.0f);
  // The source is stretched over added columns: 3 wide onto 6, half of them black.
  Surface padded = Surface::new_indexed(6, 2, 0);
  for (uint32_t x = 0; x < 3; ++x) {
    for (uint32_t y = 0; y < 2; ++y) padded.set_index(x, y, 1);
  }
  EXPECT_FLOAT_EQ(mean_deviation(same, padded, pal), 25.0f);
  // Through Copper lines: register 1 shows (30, 40, 0) only on line 1.
  const CopperLines copper{{{{0, 0, 0}}, {{30, 40, 0}}}, 0, 1};
  EXPECT_FLOAT_EQ(mean_deviation(same, Surface::new_indexed(3, 2, 1), pal, &copper), 25.0f);
}

}  // namespace
}  // namespace pixoria::jeu
