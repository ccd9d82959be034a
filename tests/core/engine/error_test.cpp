/*
 * Checks check_picture_size: a buffer is coherent only when its byte count is exactly width ×
 * height × bytes per pixel with no factor zero, and a product past 64 bits is refused even when it
 * wraps to the given count.
 */
#include "core/engine/error.hpp"

#include <gtest/gtest.h>

namespace pixoria {
namespace {

TEST(PictureSize, ExactlyOneValuePerPixel) {
  struct Case {
    uint64_t width, height, per_pixel, bytes;
    bool coherent;
  };
  const Case cases[] = {
      {3, 2, 4, 24, true},
      {3, 2, 1, 6, true},
      {3, 2, 4, 23, false},
      {3, 2, 4, 25, false},
      {0, 2, 4, 0, false},  // no side may be empty, nor the pixel
      {3, 0, 4, 0, false},
      {3, 2, 0, 0, false},
      {uint64_t{1} << 32, uint64_t{1} << 32, 1, 0, false},  // the product wraps in 64 bits
  };
  for (const Case& c : cases) {
    const CoreResult<void> r = check_picture_size(c.width, c.height, c.per_pixel, c.bytes);
    EXPECT_EQ(r.has_value(), c.coherent) << c.width << "x" << c.height << "x" << c.per_pixel;
    if (!r) {
      EXPECT_EQ(r.error().text(), "taille cohérente");
    }
  }
  // Passing Kind::Image puts the image prefix before the same text.
  EXPECT_EQ(check_picture_size(1, 1, 3, 4, CoreError::Kind::Image).error().text(),
            "image : taille cohérente");
}

}  // namespace
}  // namespace pixoria
