/*
 * Checks how outside pictures are imported into a document: the crop picked automatically for each
 * screen mode, the clipping of a given crop, and import_image, which turns a picture into an
 * indexed page of the target mode's size with a limited palette. Reference pictures come from
 * ImageMagick commands run into a temporary directory, and ImageMagick's identify counts the
 * colours of what was imported. Each import must replace page, palette, mode, colours and frames
 * as one undoable step, and a failed import must leave the document and its undo stack untouched.
 */
#include "core/document/import.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/document/document.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/netpbm_tools.hpp"
#include "support/shell.hpp"

namespace pixoria::import {
namespace {

using netpbm_tools::TempDir;

// A picture made by ImageMagick from a fixed command (our own temporary file names only).
std::vector<uint8_t> magick(const TempDir& dir, const std::string& args, const std::string& name) {
  const std::string out = dir.file(name);
  // An empty vector signals that the command failed; callers assert on it, so a missing tool stops
  // the test instead of comparing against nothing.
  if (!netpbm_tools::run("convert-im6.q16 " + args + " " + out)) return {};
  return netpbm_tools::read_file(out);
}

std::string identify(const std::string& format, const std::string& path) {
  // stderr is dropped so that only identify's formatted answer is compared.
  return test::capture("identify-im6.q16 -format " + format + " " + path, test::Stderr::Dropped);
}

size_t distinct(const std::vector<uint8_t>& v) {
  // Counts the distinct byte values, that is, the registers a page really uses.
  return std::set<uint8_t>(v.begin(), v.end()).size();
}

TEST(ImportGeometry, AutomaticCrop) {
  struct Case {
    uint32_t w, h;
    ScreenMode mode;
    ImportCrop crop;
  } cases[] = {
      {1000, 500, ScreenMode::PalLores, {187, 0, 625, 500}},
      {500, 1000, ScreenMode::PalLores, {0, 300, 500, 400}},
      {640, 400, ScreenMode::NtscLores, {0, 0, 640, 400}},
      {640, 400, ScreenMode::SuperHires, {0, 72, 640, 256}},
      {1280, 256, ScreenMode::SuperHires, {320, 0, 640, 256}},
      {320, 256, ScreenMode::Pc, {0, 0, 320, 256}},
      {1, 1000, ScreenMode::PalHires, {0, 499, 1, 1}},
      {1000, 1, ScreenMode::NtscHiresLaced, {499, 0, 2, 1}},
  };
  // The crop keeps the mode's aspect and centres it: 1000x500 at aspect 1.25 keeps height 500 and
  // width 625, at x (1000-625)/2 = 187; 640x400 at 2.5 keeps width 640 and height 256, at y 72; a
  // 1-pixel side still yields at least 1, and 1.6 becomes 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mode " << int(c.mode));
    EXPECT_EQ(auto_crop(c.w, c.h, c.mode), c.crop);
  }
  for (ScreenMode m : {ScreenMode::PalLores, ScreenMode::PalLoresLaced, ScreenMode::PalHires,
                       ScreenMode::PalHiresLaced, ScreenMode::Pc}) {
    // These five modes share the 1.25 aspect that the PalLores and pc crops above are built on.
    EXPECT_DOUBLE_EQ(geometry(m).aspect(), 1.25);
  }
  EXPECT_DOUBLE_EQ(geometry(ScreenMode::NtscHiresLaced).aspect(), 1.6);
  EXPECT_DOUBLE_EQ(geometry(ScreenMode::SuperHires).aspect(), 2.5);
}

TEST(ImportGeometry, GivenCropIsClippedIntoThePicture) {
  struct Case {
    const char* what;
    ImportCrop given, clipped;
  } cases[] = {
      {"inside", {10, 20, 100, 50}, {10, 20, 100, 50}},
      {"wider than the picture", {400, 0, 1000, 400}, {400, 0, 100, 400}},
      {"origin outside", {900, 900, 50, 50}, {499, 399, 1, 1}},
      {"empty sides", {0, 0, 0, 0}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clipping keeps the origin inside the 500x400 picture and shortens the sides to the edge; an
    // origin at 900,900 is pulled back to the last pixel, 499,399, and zero sides grow to 1, so a
    // clipped crop always has a pixel.
    auto r = clip_crop(c.given, 500, 400);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.clipped);
  }
  // A picture of zero width has no pixel to clip into, so the call fails.
  EXPECT_FALSE(clip_crop({0, 0, 10, 10}, 0, 10));
}

// Each test gets its own temporary directory for the ImageMagick files.
class ImportImage : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ImportImage, PlainImportReplacesThePageAsOneStep) {
  const auto png = magick(dir, "-seed 4 -size 1000x500 plasma:", "plasma.png");
  ASSERT_FALSE(png.empty());
  Document d(ScreenMode::PalLores, 0, 0);
  // Two frames and a cycle range are set so the test can tell what import resets and what it
  // keeps.
  d.frames = {d.page, d.page};
  d.cycles = {{3, 9, 2.0f, false, true}};
  const Surface page = d.page;
  const Palette palette = d.palette;
  const uint64_t revision = d.revision;

  // Imports into PalHires with 16 colours and no crop, so auto_crop picks the region that is
  // scaled to 640x256.
  ASSERT_TRUE(d.import_image(png, ScreenMode::PalHires, std::nullopt, 16, 0.5f));
  ASSERT_TRUE(d.page.is_indexed());
  EXPECT_EQ(d.page.width(), 640u);
  EXPECT_EQ(d.page.height(), 256u);
  EXPECT_EQ(d.mode, ScreenMode::PalHires);
  const size_t used = distinct(d.page.indices());
  // Walks down from register 16 past all-black registers to find how many of the first 16 hold a
  // colour.
  size_t found = 16;
  while (found > 0 && d.palette[3 * found - 3] == 0 && d.palette[3 * found - 2] == 0 &&
         d.palette[3 * found - 1] == 0)
    --found;
  EXPECT_EQ(found, 16u);  // a plasma has colours enough for all 16
  // Registers beyond the requested count are cleared to opaque black.
  for (size_t k = 16; k < 256; ++k)
    EXPECT_EQ(color::register_rgba(d.palette, uint8_t(k)), 0xFF000000u);
  EXPECT_LE(used, 16u);
  EXPECT_GT(used, 8u);
  // fg becomes the highest register of the requested count (15 for 16) and bg becomes register 0.
  EXPECT_EQ(d.fg, Color::index(15));
  EXPECT_EQ(d.bg, Color::index(0));
  // Frames are dropped, the spare page equals the new page, and revision rises by exactly one.
  EXPECT_TRUE(d.frames.empty());
  EXPECT_EQ(d.frame_index, 0u);
  EXPECT_EQ(d.spare, d.page);
  EXPECT_EQ(d.cycles.size(), 1u);  // the plain import keeps the cycle ranges
  EXPECT_EQ(d.revision, revision + 1);

  // ImageMagick counts the colours of the page as written.
  const std::string path = dir.file("page.png");
  const auto rgba = surface::indexed_to_rgba_bytes(d.page, d.palette);
  ASSERT_TRUE(codec::save_file(codec::ImageView(640, 256, 4, rgba), path));
  // With "%k" identify prints the number of unique colours, which must match the registers the
  // page uses.
  EXPECT_EQ(identify("%k", path), std::to_string(used));

  // A single undo brings back page, palette, mode, frames and fg together, so import pushed
  // exactly one step.
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.page, page);
  EXPECT_EQ(d.palette, palette);
  EXPECT_EQ(d.mode, ScreenMode::PalLores);
  EXPECT_EQ(d.frames.size(), 2u);
  EXPECT_EQ(d.fg, Color::index(1));
}

TEST_F(ImportImage, ColourCountsAndModes) {
  const auto png = magick(dir, "-seed 9 -size 300x200 plasma:", "p.png");
  ASSERT_FALSE(png.empty());
  struct Case {
    uint64_t colors;
    ScreenMode mode;
    size_t max_used;
    uint32_t w, h;
  } cases[] = {{0, ScreenMode::PalLores, 2, 320, 256},
               {1, ScreenMode::NtscLores, 2, 320, 200},
               {1000, ScreenMode::SuperHires, 256, 1280, 256},
               {32, ScreenMode::Pc, 32, 320, 256}};
  // A count of 0 or 1 still gives up to 2 colours, and 1000 is limited to 256; more than half of
  // the maximum must be used.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors);
    // The document starts as a 50x50 pc page, so the size that is checked comes from the target
    // mode, not from the old page.
    Document d(ScreenMode::Pc, 50, 50);
    ASSERT_TRUE(d.import_image(png, c.mode, std::nullopt, c.colors, 0.3f));
    // Every mode, `pc` too, gives an indexed page of the mode's size.
    EXPECT_TRUE(d.page.is_indexed());
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(d.page.width(), c.w);
    EXPECT_EQ(d.page.height(), c.h);
    const size_t used = distinct(d.page.indices());
    EXPECT_LE(used, c.max_used);
    EXPECT_GT(used, c.max_used / 2);
    // fg lands on the highest register of the effective count, for example 1 in the 0 and 1 cases.
    EXPECT_EQ(d.fg, Color::index(uint8_t(c.max_used - 1)));
  }
}

TEST_F(ImportImage, GivenCropMatchesAPictureCutByImageMagick) {
  const auto whole = magick(dir, "-seed 2 -size 500x400 plasma:", "whole.png");
  ASSERT_FALSE(whole.empty());
  // The bytes are written to disk so that ImageMagick can cut them with -crop.
  netpbm_tools::write_file(dir.file("whole.png"), whole);
  struct Case {
    ImportCrop crop;
    std::string geometry;  // the same rectangle, as ImageMagick cuts it
  } cases[] = {
      {{100, 50, 250, 200}, "250x200+100+50"},
      {{400, 0, 1000, 400}, "100x400+400+0"},  // narrowed to the right edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry);
    const auto cut =
        magick(dir, dir.file("whole.png") + " -crop " + c.geometry + " +repage", "cut.png");
    ASSERT_FALSE(cut.empty());
    Document a(ScreenMode::PalLores, 0, 0), b(ScreenMode::PalLores, 0, 0);
    // Importing the whole picture with a crop must give the same page and palette as importing the
    // pre-cut picture in full.
    ASSERT_TRUE(a.import_image(whole, ScreenMode::PalLores, c.crop, 64, 0.5f));
    // In the second case `all` is 1000 wide while cut is 100 wide, so clipping narrows both
    // imports the same way.
    const ImportCrop all{0, 0, c.crop.width, c.crop.height};
    ASSERT_TRUE(b.import_image(cut, ScreenMode::PalLores, all, 64, 0.5f));
    EXPECT_EQ(a.page, b.page);
    EXPECT_EQ(a.palette, b.palette);
  }
}

TEST_F(ImportImage, FailuresLeaveTheDocumentAlone) {
  Document d(ScreenMode::PalLores, 0, 0);
  const Surface page = d.page;
  const std::vector<uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  // Bytes that decode as no picture give an Image error; a path that does not exist gives an Io
  // error.
  const auto bad = d.import_image(junk, ScreenMode::PalLores, std::nullopt, 16, 0.5f);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreError::Kind::Image);
  const auto missing =
      d.import_image(dir.file("absent.png"), ScreenMode::PalLores, std::nullopt, 16, 0.5f);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreError::Kind::Io);
  // Neither failure touched the page, the undo stack or the revision.
  EXPECT_EQ(d.page, page);
  EXPECT_TRUE(d.undo_stack.empty());
  EXPECT_EQ(d.revision, 0u);

  // The path form reads the file and imports as the bytes form does.
  const auto png = magick(dir, "-size 64x64 gradient:red-blue", "g.png");
  ASSERT_FALSE(png.empty());
  netpbm_tools::write_file(dir.file("g.png"), png);
  Document from_path(ScreenMode::PalLores, 0, 0), from_bytes(ScreenMode::PalLores, 0, 0);
  ASSERT_TRUE(
      from_path.import_image(dir.file("g.png"), ScreenMode::PalLores, std::nullopt, 8, 1.0f));
  ASSERT_TRUE(from_bytes.import_image(png, ScreenMode::PalLores, std::nullopt, 8, 1.0f));
  EXPECT_EQ(from_path.page, from_bytes.page);
}

}  // namespace
}  // namespace pixoria::import
