// The enlarged preview of a sprite: nearest neighbour, the checkerboard under transparent pixels.
#include "app/jobs/preview.hpp"

#include <gtest/gtest.h>

#include <array>

namespace pixoria::jobs {
namespace {

// Each output pixel takes the sprite pixel under it; transparent ones show the grey
// checkerboard, counted in output pixels, opaque.
TEST(UpscaleNearest, EnlargesAndChecksTransparentPixels) {
  const codec::Image sprite{2, 1, 4, {200, 10, 20, 128, 0, 0, 0, 0}};
  const auto png = upscale_nearest(sprite, 10);
  ASSERT_TRUE(png) << png.error();
  const auto image = codec::decode(*png);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 20u);
  ASSERT_EQ(image->height, 10u);
  const auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = image->pixels.data() + (uint64_t{y} * 20 + x) * 4;
    return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(9, 9), (std::array<uint8_t, 4>{200, 10, 20, 128}));
  EXPECT_EQ(at(10, 0), (std::array<uint8_t, 4>{120, 120, 120, 255}));  // 10/8 + 0 = 1: odd
  EXPECT_EQ(at(10, 0), at(15, 7));
  EXPECT_EQ(at(16, 0), (std::array<uint8_t, 4>{90, 90, 90, 255}));  // 2 + 0: even
  EXPECT_EQ(at(16, 8), (std::array<uint8_t, 4>{120, 120, 120, 255}));
  const auto once = upscale_nearest(sprite, 0);
  ASSERT_TRUE(once);
  EXPECT_EQ(codec::decode(*once)->width, 2u);
  EXPECT_FALSE(upscale_nearest(sprite, 1u << 20));  // beyond the pixel budget: an error
}

}  // namespace
}  // namespace pixoria::jobs
