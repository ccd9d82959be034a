#include "core/document/zone.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/engine/paint.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/netpbm_tools.hpp"

namespace pixoria {
namespace {

paint::Shape rect(float x, float y, float w, float h) { return {paint::Rect{x, y, w, h}}; }

TEST(ShapeZone, BoxOfTheCoveredPixelsWidenedByTheMargin) {
  const Surface page = Surface::new_rgba(400, 300, 0);
  struct Case {
    paint::Shape shape;
    float margin;
    ZoneRect want;
  };
  const Case cases[] = {
      {rect(100, 100, 10, 10), 0.5f, {96, 96, 18, 18}},  // covered 100..109, margin trunc(4.5)
      {rect(100, 100, 10, 10), 0.0f, {100, 100, 10, 10}},
      {rect(100.5f, 100, 10, 1), 0.0f, {100, 100, 11, 1}},  // partly covered pixels count
      {rect(0, 290, 20, 10), 0.5f, {0, 286, 29, 14}},       // stops at the page edges
      {rect(1000, 1000, 5, 5), 0.5f, {0, 0, 400, 300}},     // nothing covered: the whole page
      {rect(100, 100, 10, 10), -3.0f, {100, 100, 10, 10}},  // a negative margin is none
      {rect(100, 100, 10, 10), 1e30f, {0, 0, 400, 300}},
  };
  for (const Case& k : cases) {
    const ZoneRect z = Document::shape_zone(page, k.shape, k.margin);
    EXPECT_EQ(z, k.want) << z.x << "," << z.y << " " << z.w << "x" << z.h;
  }
}

class ZoneFiles : public ::testing::Test {
 protected:
  netpbm_tools::TempDir dir;
};

TEST_F(ZoneFiles, ZonePngCropsScalesAndWritesRgb) {
  ASSERT_TRUE(dir.ok());
  Surface page = Surface::new_rgba(8, 6, color::rgba(10, 20, 30));
  page.set_rgba(0, 0, color::rgba(250, 0, 0, 128));  // alpha is dropped, not mixed
  const std::string path = dir.file("zone.png");
  // One pixel off the page on the left and top: that part comes out black.
  ASSERT_TRUE(Document::zone_png(page, Palette{}, path, -1, -1, 4, 3, 8, 6));
  const std::string raw = dir.file("zone.rgb");
  ASSERT_TRUE(netpbm_tools::run("convert-im6.q16 " + path + " -depth 8 rgb:" + raw));
  const auto got = netpbm_tools::read_file(raw);
  ASSERT_EQ(got.size(), 8u * 6 * 3);
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &got[(size_t(y) * 8 + x) * 3];
    return color::rgba(p[0], p[1], p[2]);
  };
  EXPECT_EQ(at(0, 0), color::rgba(0, 0, 0));
  EXPECT_EQ(at(1, 1), color::rgba(0, 0, 0));
  EXPECT_EQ(at(2, 2), color::rgba(250, 0, 0));
  EXPECT_EQ(at(3, 3), color::rgba(250, 0, 0));
  EXPECT_EQ(at(7, 5), color::rgba(10, 20, 30));

  // An indexed page through its palette; no alpha channel in the file.
  Palette pal{};
  pal[3 * 7] = 1, pal[3 * 7 + 1] = 2, pal[3 * 7 + 2] = 3;
  const Surface indexed = Surface::new_indexed(5, 5, 7);
  const std::string small = dir.file("i.png");
  ASSERT_TRUE(Document::zone_png(indexed, pal, small, 0, 0, 5, 5, 3, 2));
  auto img = codec::decode_file(small);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 3u);
  EXPECT_EQ(img->height, 2u);
  EXPECT_EQ(img->pixels[0], 1);
  EXPECT_EQ(img->pixels[2], 3);

  for (const std::string& bad : {dir.file("x.nope"), dir.file("no/such/dir.png")}) {
    auto e = Document::zone_png(page, Palette{}, bad, 0, 0, 4, 4, 4, 4);
    ASSERT_FALSE(e) << bad;
    EXPECT_EQ(e.error().kind, CoreError::Kind::Image);
  }
}

TEST_F(ZoneFiles, PasteOnRgbaFeathersInsideTheShape) {
  ASSERT_TRUE(dir.ok());
  // The model answers a 1024 x 768 red picture for a 64 x 48 zone: resized to the zone.
  const std::string answer = dir.file("answer.png");
  ASSERT_TRUE(netpbm_tools::run("convert-im6.q16 -size 1024x768 xc:'#ff0000' " + answer));
  const uint32_t grey = color::rgba(50, 60, 70);
  Document doc(ScreenMode::Pc, 200, 150);
  doc.page = Surface::new_rgba(200, 150, grey);
  const Surface before = doc.page;
  const paint::Shape shape = rect(60, 50, 40, 30);  // 60..99 x 50..79
  const ZoneRect zone{50, 40, 64, 48};
  EXPECT_EQ(zone::feather_radius(zone.w, zone.h), 1.5f);
  EXPECT_EQ(zone::feather_radius(120, 100), 2.5f);
  ASSERT_TRUE(doc.paste_ai_edit(answer, shape, zone, 0.5f));
  EXPECT_EQ(doc.undo_stack.size(), 1u);
  EXPECT_EQ(doc.revision, 1u);
  EXPECT_EQ(doc.page.rgba_at(80, 65), color::rgba(255, 0, 0));  // deep inside: the answer
  // At the shape's edge the answer fades: neither the page nor the answer.
  const uint32_t edge = doc.page.rgba_at(60, 65);
  EXPECT_NE(edge, grey);
  EXPECT_NE(edge, color::rgba(255, 0, 0));
  EXPECT_GT(color::red(edge), 50);
  // A few pixels out of the shape, and outside the zone, the page is untouched.
  for (auto [x, y] : {std::pair{54, 65}, {80, 44}, {105, 65}, {20, 20}, {150, 120}})
    EXPECT_EQ(doc.page.rgba_at(x, y), grey) << x << "," << y;
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(doc.page, before);
}

TEST_F(ZoneFiles, PasteOnIndexedKeepsOutOfCyclingRangesAndOutsideTheMask) {
  ASSERT_TRUE(dir.ok());
  const std::string answer = dir.file("answer.png");
  ASSERT_TRUE(
      netpbm_tools::run("convert-im6.q16 -size 40x40 gradient:'#ff2000-#2040ff' " + answer));
  Document doc(ScreenMode::PalLores, 320, 256);
  doc.page = Surface::new_indexed(320, 256, 3);
  // The default palette's hue ramps: reds 16..31; the reversed range still counts from low to
  // high; an inactive range does not protect its registers.
  doc.cycles = {CycleRange{16, 31, 5.0f, false, true}, CycleRange{63, 48, 5.0f, false, true},
                CycleRange{32, 47, 5.0f, false, false}};
  const auto allowed = zone::allowed_registers(doc.cycles);
  EXPECT_FALSE(allowed[16]);
  EXPECT_FALSE(allowed[55]);
  EXPECT_TRUE(allowed[40]);
  EXPECT_TRUE(allowed[15]);
  // Ranges that cover every register protect none (nothing would be left to paint with).
  const auto all = zone::allowed_registers(
      std::vector{CycleRange{0, 127, 1.0f, false, true}, CycleRange{255, 128, 1.0f, false, true}});
  EXPECT_EQ(std::count(all.begin(), all.end(), true), 256);
  const paint::Shape shape = paint::Shape{paint::Ellipse{30, 30, 12, 12}};
  const ZoneRect zone = Document::shape_zone(doc.page, shape, 0.25f);
  ASSERT_TRUE(doc.paste_ai_edit(answer, shape, zone, 0.8f));
  const auto mask = paint::shape_mask(shape, 320, 256);
  uint32_t changed = 0;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint8_t r = doc.page.index_at(x, y);
      if (mask[size_t(y) * 320 + x] <= 0.5f) {
        EXPECT_EQ(r, 3) << x << "," << y;
      } else {
        EXPECT_TRUE(allowed[r]) << int(r) << " at " << x << "," << y;
        changed += r != 3;
      }
    }
  EXPECT_GT(changed, 300u);
  EXPECT_EQ(doc.revision, 1u);
}

TEST_F(ZoneFiles, MissingOrBrokenAnswerChangesNothing) {
  ASSERT_TRUE(dir.ok());
  Document doc(ScreenMode::PalLores, 320, 256);
  const Surface before = doc.page;
  const std::string junk = dir.file("junk.png");
  netpbm_tools::write_file(junk, {'n', 'o', 'p', 'e'});
  for (const std::string& path : {dir.file("missing.png"), junk}) {
    auto e = doc.paste_ai_edit(path, rect(0, 0, 10, 10), {0, 0, 10, 10}, 0.5f);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, CoreError::Kind::Image);
  }
  EXPECT_TRUE(doc.undo_stack.empty());
  EXPECT_EQ(doc.revision, 0u);
  EXPECT_EQ(doc.page, before);

  // A shape off the page pastes nothing but still records the step.
  const std::string answer = dir.file("a.png");
  ASSERT_TRUE(netpbm_tools::run("convert-im6.q16 -size 4x4 xc:white " + answer));
  ASSERT_TRUE(doc.paste_ai_edit(answer, rect(500, 500, 10, 10), {0, 0, 10, 10}, 0.5f));
  EXPECT_EQ(doc.page, before);
  EXPECT_EQ(doc.undo_stack.size(), 1u);
  EXPECT_EQ(doc.revision, 1u);
}

}  // namespace
}  // namespace pixoria
