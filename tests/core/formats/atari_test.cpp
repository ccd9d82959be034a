/*
 * Tests Atari ST picture export and import: palette words in the ST encoding (three bits per
 * component) and the STE encoding (four), the planar screen layout, the PI1 and NEO file layouts,
 * and PI1 reading with its refusals. The netpbm tools pi1toppm, neotoppm and ppmtopi1 act as
 * independent references. Helpers build random indexed surfaces and palettes, decode a pixel from
 * screen memory by hand, and turn a read picture into packed RGB for comparison with tool output.
 */
#include "core/formats/atari.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/formats/netpbm_tools.hpp"

namespace {

using namespace pixoria;
using netpbm_tools::Bytes;
using netpbm_tools::Rgb;

// A 16-bit word with its high byte first.
uint16_t word_at(const Bytes& b, size_t off) { return uint16_t(b[off] << 8 | b[off + 1]); }

// Register of pixel (x, y) in ST screen memory, read bit by bit.
uint8_t st_pixel(const uint8_t* mem, uint32_t x, uint32_t y) {
  // A row takes 160 bytes. Each group of 16 pixels is four words, one per plane, and plane p gives
  // bit p of the register. For example, x = 17, y = 2 starts at byte 320 + 8 = 328 and reads bit
  // 14 of each word.
  const uint8_t* group = mem + y * 160 + (x / 16) * 8;
  uint8_t v = 0;
  for (unsigned p = 0; p < 4; ++p) {
    const uint16_t w = uint16_t(group[2 * p] << 8 | group[2 * p + 1]);
    v |= uint8_t(((w >> (15 - x % 16)) & 1) << p);
  }
  return v;
}

// The seed fixes the picture, and registers run from 0 to modulo − 1.
Surface random_indexed(uint32_t w, uint32_t h, unsigned modulo, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(size_t(w) * h);
  for (auto& v : px) v = uint8_t(rng() % modulo);
  return Surface::from_indexed(w, h, px);
}

Palette random_palette(uint32_t seed) {
  std::mt19937 rng(seed);
  Palette p{};
  for (auto& c : p) c = uint8_t(rng());
  return p;
}

// The file is all zeros, with the words written from byte 2 on. The first word stays 0, so the
// file reads as low resolution.
Bytes pi1_with_palette(std::initializer_list<uint16_t> words) {
  Bytes f(atari::kPi1Bytes, 0);
  size_t at = 2;
  for (uint16_t w : words) {
    f[at++] = uint8_t(w >> 8);
    f[at++] = uint8_t(w);
  }
  return f;
}

Rgb rgb_of(const atari::Pi1Image& img) {
  const auto rgba = surface::to_rgba_bytes(img.surface, img.palette);
  Rgb out{img.surface.width(), img.surface.height(), {}};
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // Alpha is dropped, leaving three bytes per pixel.
    out.pixels.insert(out.pixels.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  }
  return out;
}

TEST(AtariPalette, WritesStAndSteWords) {
  const struct {
    uint8_t r, g, b;
    uint16_t st, ste;
  } cases[] = {
      {255, 255, 255, 0x0777, 0x0FFF}, {0, 0, 0, 0x0000, 0x0000},     {18, 19, 128, 0x0014, 0x0884},
      {17, 34, 51, 0x0011, 0x0819},    {136, 238, 0, 0x0470, 0x0470},
  };
  for (const auto& c : cases) {
    Palette p{};
    // Each register takes three bytes, so register 15 is bytes 45 to 47 and its word sits 30 bytes
    // into the palette. White shows that ST words stop at 7 per nibble while STE words reach 15.
    p[45] = c.r, p[46] = c.g, p[47] = c.b;  // register 15
    p[48] = 255;                            // register 16 is not written
    for (bool ste : {false, true}) {
      for (const Bytes& f :
           {atari::write_pi1(Surface(), p, ste), atari::write_neo(Surface(), p, ste)}) {
        // The palette starts at byte 2 in PI1 and at byte 4 in NEO. Register 0 is black, so its
        // word must be 0.
        const size_t base = f.size() == atari::kPi1Bytes ? 2 : 4;
        EXPECT_EQ(word_at(f, base + 30), ste ? c.ste : c.st)
            << int(c.r) << " " << int(c.g) << " " << ste;
        EXPECT_EQ(word_at(f, base), 0);
      }
    }
  }
}

TEST(AtariPalette, ReadsStAndSteNibbles) {
  const auto f = pi1_with_palette({0x0840, 0x0F07, 0x0777, 0x0123});
  auto st = atari::read_pi1(f, false);
  auto ste = atari::read_pi1(f, true);
  ASSERT_TRUE(st && ste);
  // The ST reading ignores bit 3 of each nibble: 0x0F07 reads as 7, 0, 7, giving 255, 0, 255, and
  // nibbles 1, 2, 3 give 36, 72, 109. The STE reading gives 17 for nibble 8 and 34 for nibble 1.
  const Bytes want_ste{17, 136, 0, 255, 0, 238, 238, 238, 238, 34, 68, 102};
  const Bytes want_st{0, 145, 0, 255, 0, 255, 255, 255, 255, 36, 72, 109};
  EXPECT_EQ(Bytes(ste->palette.begin(), ste->palette.begin() + 12), want_ste);
  EXPECT_EQ(Bytes(st->palette.begin(), st->palette.begin() + 12), want_st);
  // Registers 16 and above stay zero.
  EXPECT_TRUE(
      std::all_of(st->palette.begin() + 48, st->palette.end(), [](uint8_t v) { return v == 0; }));
}

TEST(AtariPlanes, LaysOutTheTopLeftPicture) {
  const struct { uint32_t w, h; } sizes[] = {{640, 512}, {100, 50}, {320, 200}, {17, 1}, {1, 300}};
  for (const auto& sz : sizes) {
    const Surface s = random_indexed(sz.w, sz.h, 256, sz.w + sz.h);
    const auto mem = atari::to_st_planes(s);
    ASSERT_EQ(mem.size(), atari::kScreenBytes);
    for (uint32_t y = 0; y < atari::kHeight; ++y) {
      for (uint32_t x = 0; x < atari::kWidth; ++x) {
        // Only the top-left screen is laid out. Registers keep their low four bits, and cells past
        // the surface's edge read 0.
        const uint8_t want = s.contains(x, y) ? s.index_at(x, y) & 15 : 0;
        ASSERT_EQ(st_pixel(mem.data(), x, y), want)
            << sz.w << "x" << sz.h << " at " << x << "," << y;
      }
    }
  }
  // An RGBA surface gives all-zero screen memory.
  EXPECT_EQ(atari::to_st_planes(Surface::new_rgba(320, 200, 0xFFFFFFFF)),
            Bytes(atari::kScreenBytes, 0));
  // An RGBA page still has its palette written.
  Palette p{};
  p[0] = 255;
  const auto f = atari::write_pi1(Surface::new_rgba(320, 200, 0xFFFFFFFF), p, false);
  // Full red in register 0 becomes 0x0700 in the ST encoding.
  EXPECT_EQ(word_at(f, 2), 0x0700);
  EXPECT_EQ(Bytes(f.begin() + 34, f.end()), Bytes(atari::kScreenBytes, 0));
}

TEST(AtariFiles, Pi1AndNeoLayout) {
  const Surface s = random_indexed(320, 200, 16, 9);
  const Palette p = random_palette(9);
  const auto pi1 = atari::write_pi1(s, p, true);
  const auto neo = atari::write_neo(s, p, true);
  const auto mem = atari::to_st_planes(s);
  // PI1 is 2 + 32 + 32000 bytes and NEO is 128 + 32000. Both hold the same 32 palette bytes.
  ASSERT_EQ(pi1.size(), 32034u);
  ASSERT_EQ(neo.size(), 32128u);
  EXPECT_EQ(word_at(pi1, 0), 0);
  EXPECT_EQ(Bytes(pi1.begin() + 34, pi1.end()), mem);
  EXPECT_EQ(Bytes(neo.begin() + 128, neo.end()), mem);
  EXPECT_EQ(Bytes(neo.begin() + 4, neo.begin() + 36), Bytes(pi1.begin() + 2, pi1.begin() + 34));
  Bytes header(128, 0);
  const char* name = "        .   ";
  std::copy(name, name + 12, header.begin() + 36);
  // The header holds 0x0140 (320) at byte 58 and 200 at byte 61, the name field at 36, and zeros
  // elsewhere.
  header[58] = 0x01, header[59] = 0x40, header[61] = 200;
  std::copy(neo.begin() + 4, neo.begin() + 36, header.begin() + 4);
  EXPECT_EQ(Bytes(neo.begin(), neo.begin() + 128), header);
}

TEST(AtariRead, RefusesWhatIsNotLowResolution) {
  Bytes f = pi1_with_palette({0x0777});
  EXPECT_TRUE(atari::read_pi1(f, true));
  // A first word of 1 or 0x0100, a file one byte short, or an empty file is refused.
  f[1] = 1;  // medium resolution
  EXPECT_FALSE(atari::read_pi1(f, true));
  f[1] = 0, f[0] = 1;
  EXPECT_FALSE(atari::read_pi1(f, true));
  f[0] = 0;
  f.pop_back();
  EXPECT_FALSE(atari::read_pi1(f, true));
  EXPECT_FALSE(atari::read_pi1({}, true));
}

TEST(AtariRead, ReadsBackWhatItWrites) {
  // Registers below 16 and components that both encodings hold exactly.
  const Surface s = random_indexed(320, 200, 16, 4);
  std::mt19937 rng(4);
  Palette ste_pal{}, st_pal{};
  // These are the values each encoding keeps exactly: multiples of 17 for STE, and the eight ST
  // levels.
  const uint8_t st_levels[] = {0, 36, 72, 109, 145, 182, 218, 255};
  for (int i = 0; i < 48; ++i) {
    ste_pal[i] = uint8_t(17 * (rng() % 16));
    st_pal[i] = st_levels[rng() % 8];
  }
  for (bool ste : {true, false}) {
    const Palette& p = ste ? ste_pal : st_pal;
    auto f = atari::write_pi1(s, p, ste);
    // Bytes past 32034 are ignored by the reader.
    f.insert(f.end(), 32, 0xAB);  // 32066 bytes: the tail is ignored
    auto r = atari::read_pi1(f, ste);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->surface, s);
    EXPECT_EQ(r->palette, p);
  }
}

class AtariNetpbm : public ::testing::Test {
 protected:
  netpbm_tools::TempDir dir;
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  // Writes the file, runs the tool through the shell with output redirected, and parses the PPM.
  // Returns nothing if the tool fails.
  std::optional<Rgb> decode(const char* tool, const Bytes& file) {
    netpbm_tools::write_file(dir.file("in.st"), file);
    if (!netpbm_tools::run(std::string(tool) + " " + dir.file("in.st") + " > " +
                           dir.file("out.ppm"))) {
      return std::nullopt;
    }
    return netpbm_tools::parse_ppm(netpbm_tools::read_file(dir.file("out.ppm")));
  }
};

// The tools decode ST words (bit 3 of a nibble ignored): they must show our registers through the
// ST reading of our palette words, for both encodings.
TEST_F(AtariNetpbm, ToolsDecodeWhatWeWrite) {
  const struct { uint32_t w, h; } sizes[] = {{320, 200}, {333, 211}, {50, 20}};
  for (const auto& sz : sizes) {
    // Registers up to 39 exercise the reduction to four bits, and sizes other than 320×200 are
    // cropped or padded.
    const Surface s = random_indexed(sz.w, sz.h, 40, sz.w);
    const Palette p = random_palette(sz.h);
    for (bool ste : {false, true}) {
      const auto pi1 = atari::write_pi1(s, p, ste);
      // The ST reading of our own file is the reference for both encodings.
      auto st_view = atari::read_pi1(pi1, false);
      ASSERT_TRUE(st_view);
      const Rgb want = rgb_of(*st_view);
      for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
          ASSERT_EQ(st_view->surface.index_at(x, y), s.contains(x, y) ? s.index_at(x, y) & 15 : 0);
        }
      }
      auto from_pi1 = decode("pi1toppm", pi1);
      ASSERT_TRUE(from_pi1);
      EXPECT_TRUE(*from_pi1 == want) << "pi1 " << sz.w << " " << ste;
      auto from_neo = decode("neotoppm", atari::write_neo(s, p, ste));
      ASSERT_TRUE(from_neo);
      EXPECT_TRUE(*from_neo == want) << "neo " << sz.w << " " << ste;
    }
  }
}

TEST_F(AtariNetpbm, WeReadWhatPpmtopi1Writes) {
  const struct {
    uint32_t w, h;
    unsigned colours;
  } cases[] = {{320, 200, 16}, {320, 200, 2}, {101, 37, 9}};
  for (const auto& c : cases) {
    std::mt19937 rng(c.w + c.colours);
    const uint8_t levels[] = {0, 36, 72, 109, 145, 182, 218, 255};
    std::vector<std::array<uint8_t, 3>> colours(c.colours);
    for (unsigned i = 0; i < c.colours; ++i) {
      // Distinct on the ST's 3-bit grid.
      colours[i] = {levels[i % 8], uint8_t(i / 8 * 255), levels[rng() % 8]};
    }
    Rgb in{c.w, c.h, {}};
    for (size_t i = 0; i < size_t(c.w) * c.h; ++i) {
      const auto& px = colours[rng() % c.colours];
      in.pixels.insert(in.pixels.end(), px.begin(), px.end());
    }
    netpbm_tools::write_file(dir.file("fixture.ppm"), netpbm_tools::make_ppm(in));
    ASSERT_TRUE(
        netpbm_tools::run("ppmtopi1 " + dir.file("fixture.ppm") + " > " + dir.file("fixture.pi1")));
    const Bytes pi1 = netpbm_tools::read_file(dir.file("fixture.pi1"));
    auto ours = atari::read_pi1(pi1, false);
    ASSERT_TRUE(ours) << c.w;
    auto want = decode("pi1toppm", pi1);
    ASSERT_TRUE(want);
    EXPECT_TRUE(rgb_of(*ours) == *want) << c.w << "x" << c.h;
    // Read pictures are always full screen, so only a 320×200 fixture can match the input pixel
    // for pixel.
    if (c.w == 320 && c.h == 200) {
      // The ST levels of the fixture survive exactly.
      EXPECT_TRUE(rgb_of(*ours) == in) << c.colours;
    }
  }
}

}  // namespace
