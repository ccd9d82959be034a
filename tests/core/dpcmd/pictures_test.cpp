// SAVEPIC and LOADPIC judged by netpbm and ImageMagick: what they write is read back by the
// outside tools as the page, and what netpbm writes is loaded as netpbm decodes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dpcmd/dpcmd.hpp"
#include "support/dpcmd.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"

namespace pixoria {
namespace {

using test::capture;
using test::Session;

// The RGB bytes of a raw PPM ("P6 w h 255" and one byte of white space), or nothing.
std::vector<uint8_t> ppm_pixels(const std::string& ppm, uint32_t w, uint32_t h) {
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  if (ppm.compare(0, header.size(), header) != 0) return {};
  return std::vector<uint8_t>(ppm.begin() + std::ptrdiff_t(header.size()), ppm.end());
}

// The page through its palette, row by row.
std::vector<uint8_t> page_rgb(const Document& doc) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < doc.page.height(); ++y) {
    for (uint32_t x = 0; x < doc.page.width(); ++x) {
      const uint32_t w = doc.page.rgba_of(x, y, doc.palette);
      out.insert(out.end(), {color::red(w), color::green(w), color::blue(w)});
    }
  }
  return out;
}

const char* kDrawing =
    "SETFGCOLOR 20\nRECT 10 10 60 40 FILL\nSETFGCOLOR 200\nELLIPSE 160 128 200 160 FILL\n"
    "SETFGCOLOR 255\nLINE 0 255 319 0";

TEST(DpcmdPictures, SavedPicturesAreReadByTheOutsideToolsAsThePage) {
  test::TempDir dir;
  for (const ScreenMode mode : {ScreenMode::PalLores, ScreenMode::Pc}) {
    Session s(mode);
    s.run(kDrawing);
    const std::string iff = dir.file(mode == ScreenMode::Pc ? "pc.iff" : "t.iff");
    const std::string png = dir.file("t.png");
    EXPECT_EQ(s.run("SAVEPIC \"" + iff + "\" FORCE\nSAVEPIC " + png),
              "SAVEPIC \"" + iff + "\" FORCE\nSAVEPIC " + png);
    EXPECT_EQ(capture("ilbmtoppm '" + iff + "' 2>/dev/null | pamfile"),
              "stdin:\tPPM raw, 320 by 256  maxval 255\n");
    const std::vector<uint8_t> decoded =
        ppm_pixels(capture("ilbmtoppm '" + iff + "'", test::Stderr::Dropped), 320, 256);
    EXPECT_EQ(decoded, page_rgb(s.doc));
    EXPECT_EQ(capture("identify-im6.q16 -format '%m %wx%h' '" + png + "'"), "PNG 320x256");
  }
  // A free-colour page keeps its colours: 24 planes, not a palette.
  const std::string verbose =
      capture("{ ilbmtoppm -verbose '" + dir.file("pc.iff") + "' >/dev/null; } 2>&1");
  EXPECT_NE(verbose.find("dimensions: 320x256, 24 planes"), std::string::npos) << verbose;
}

TEST(DpcmdPictures, LoadedPicturesAreWhatNetpbmDecodes) {
  test::TempDir dir;
  // A small picture of 75 colours, as PPM, then made an ILBM by netpbm.
  std::string ppm = "P6\n40 30\n255\n";
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      ppm += {char(x / 8 * 50), char(y / 6 * 50), char((x + y) % 3 * 100)};
  test::write_bytes(dir.file("in.ppm"), std::vector<uint8_t>(ppm.begin(), ppm.end()));
  const std::string iff = dir.file("in.iff");
  capture("ppmtoilbm -maxplanes 8 '" + dir.file("in.ppm") + "' > '" + iff + "'",
          test::Stderr::Dropped);
  Session s;
  EXPECT_EQ(s.run("LOADPIC " + iff + " KEEPFMT\nGETPAGESIZE"),
            "LOADPIC " + iff + " KEEPFMT\nGETPAGESIZE → 40 30");
  EXPECT_EQ(page_rgb(s.doc),
            ppm_pixels(capture("ilbmtoppm '" + iff + "'", test::Stderr::Dropped), 40, 30));
  const std::string missing = dir.file("absent.iff");
  const std::string out = s.run("LOADPIC " + missing);
  EXPECT_EQ(out.rfind("rc 16 · LOADPIC " + missing + " : ", 0), 0u) << out;
}

}  // namespace
}  // namespace pixoria
