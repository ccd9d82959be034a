/*
 * Tests the image codec against outside tools. Pictures are built in memory, written as PAM,
 * converted by ImageMagick's convert-im6.q16 or by ffmpeg, then decoded by codec::decode and
 * compared with ImageMagick's own reading through max_difference. Encoding runs the other way:
 * files from codec::save_file, encode_png_fast or GifWriter are checked with identify, ffprobe,
 * pngtopam, gifsicle and zlib. Other tests cover header pixel budgets, damaged input, extension
 * parsing, channel conversion and resize filters. Each test keeps its files in a TempDir that is
 * deleted when the test's scope ends, and every external tool is reached through a shell command.
 */
#include "core/formats/codec.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "platform/threads.hpp"
#include "support/file_limit.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"

namespace pixoria {
namespace {

using codec::Format;
using codec::Image;

// ---- helpers ------------------------------------------------------------------------------------

struct TempDir {
  // Directory created by mkdtemp; operator/ builds every path a test writes or reads under it.
  std::string path;
  TempDir() {
    // mkdtemp rewrites the six X in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/codec_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  // Removes the whole tree, so files are cleaned up even when an assertion leaves the test early.
  ~TempDir() { std::filesystem::remove_all(path); }
  // Joins with a single slash and no normalising: dir / "a.png" gives "<path>/a.png".
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

using test::capture;
using test::read_bytes;
using test::write_bytes;

// The command is a shell string whose output and errors are discarded; only std::system's status
// comes back, and callers treat 0 as success.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Writes a P7 header and then the pixel bytes unchanged, so pixels must already be interleaved
// 8-bit samples, width × height × channels of them. TUPLTYPE is RGB_ALPHA only for 4 channels,
// while DEPTH always states the real channel count.
void write_pam(const std::string& path, const Image& img) {
  const std::string head = "P7\nWIDTH " + std::to_string(img.width) + "\nHEIGHT " +
                           std::to_string(img.height) + "\nDEPTH " + std::to_string(img.channels) +
                           "\nMAXVAL 255\nTUPLTYPE " + (img.channels == 4 ? "RGB_ALPHA" : "RGB") +
                           "\nENDHDR\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), img.pixels.begin(), img.pixels.end());
  write_bytes(path, bytes);
}

// A PAM written by ImageMagick (any depth 1 to 4, maxval 255) as RGBA.
Image read_pam(const std::string& path) {
  // The whole file is copied into a string so the header can be searched with find.
  const auto bytes = read_bytes(path);
  const std::string text(bytes.begin(), bytes.end());
  // The header ends at "ENDHDR\n"; without it the result is an empty Image, which max_difference
  // scores as 1000.
  const size_t end = text.find("ENDHDR\n");
  if (end == std::string::npos) return {};
  const std::string head = text.substr(0, end);
  auto field = [&](const std::string& name) {
    // Searching for "\nNAME " matches a field only at the start of a line, which the P7 magic line
    // guarantees. stoul reads the digits after the space, and a missing field gives 0.
    const size_t at = head.find("\n" + name + " ");
    return at == std::string::npos ? 0ul : std::stoul(head.substr(at + name.size() + 2));
  };
  // The result is always 4-channel RGBA, whatever depth the file has.
  Image img{uint32_t(field("WIDTH")), uint32_t(field("HEIGHT")), 4, {}};
  const size_t depth = field("DEPTH");
  // Pixels start 7 bytes past the ENDHDR position, which is the length of "ENDHDR\n".
  const uint8_t* p = bytes.data() + end + 7;
  const size_t n = size_t(img.width) * img.height;
  // A zero or missing depth, or too few pixel bytes, gives an empty image. For example, 7 × 5 at
  // depth 3 needs 105 bytes after the header.
  if (depth == 0 || bytes.size() < end + 7 + n * depth) return {};
  img.pixels.resize(n * 4);
  for (size_t i = 0; i < n; ++i, p += depth) {
    uint8_t* q = &img.pixels[4 * i];
    // Depths 1 and 2 are grey, with alpha for depth 2, and the grey value fills R, G and B. Depths
    // 3 and 4 copy RGB directly. Alpha becomes 255 when the file has none.
    if (depth <= 2) {
      q[0] = q[1] = q[2] = p[0];
      q[3] = depth == 2 ? p[1] : 255;
    } else {
      q[0] = p[0], q[1] = p[1], q[2] = p[2];
      q[3] = depth == 4 ? p[3] : 255;
    }
  }
  return img;
}

// ImageMagick's own reading of a file, as the reference decoder.
// It keeps rows in file order whatever the orientation a file declares: -auto-orient applies it.
Image im_reference(const TempDir& dir, const std::string& file, int frame = 0) {
  // Every call reuses reference.pam and deletes it first, so a failed convert cannot leave an
  // earlier call's output to be read as this one.
  const std::string ref = dir / "reference.pam";
  std::filesystem::remove(ref);
  // The [n] suffix selects one frame of a multi-frame file. -colorspace sRGB turns grey and CMYK
  // sources into RGB, and -depth 8 matches the 8-bit comparison. The exit status is ignored; a
  // failure shows up as an empty image.
  run("convert-im6.q16 '" + file + "[" + std::to_string(frame) +
      "]' -auto-orient -colorspace sRGB -depth 8 PAM:" + ref);
  return read_pam(ref);
}

// Largest channel difference; pixels transparent in both count as equal whatever their colour.
int max_difference(const Image& a, const Image& b) {
  // A mismatch in size, channels or buffer length returns 1000, which is above any possible 8-bit
  // difference, so every tolerance check fails.
  if (a.width != b.width || a.height != b.height || a.channels != 4 || b.channels != 4 ||
      a.pixels.size() != b.pixels.size())
    return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    // When both pixels are fully transparent their colour is skipped. When only one is
    // transparent, all four channels, alpha included, are compared.
    if (a.pixels[i + 3] == 0 && b.pixels[i + 3] == 0) continue;
    for (int c = 0; c < 4; ++c)
      worst = std::max(worst, std::abs(a.pixels[i + c] - b.pixels[i + c]));
  }
  return worst;
}

// Odd sizes catch stride mistakes; alpha 0, 128 and 255; transparent pixels are black.
Image test_picture(uint32_t w = 7, uint32_t h = 5, bool partial_alpha = true) {
  Image img{w, h, 4, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Alpha is 0 where (x+y)%5==0, otherwise 128 where partial_alpha holds and x*y%7==3,
      // otherwise 255. For example, (0,0) is transparent and (1,3) has sum 4 and product 3, so it
      // gets 128.
      uint8_t a = (x + y) % 5 == 0 ? 0 : (partial_alpha && (x * y) % 7 == 3 ? 128 : 255);
      // The channels wrap modulo 256 through the uint8_t casts. For example, x=6 gives red 222.
      uint8_t r = uint8_t(x * 37), g = uint8_t(y * 51), b = uint8_t((x + y) * 23);
      // Colour under alpha 0 is zeroed. An encoder or tool that writes hidden pixels as black then
      // still round-trips exactly, as the QOI equality test requires.
      if (a == 0) r = g = b = 0;
      img.pixels.insert(img.pixels.end(), {r, g, b, a});
    }
  return img;
}

// Smooth in every channel, 3 channels.
Image smooth_picture(uint32_t w, uint32_t h) {
  // R ramps 0..255 across x, G ramps down y and B ramps along the diagonal. w and h must both be
  // at least 2, since w-1 and h-1 are divisors. For example, with w=64, x=63 gives 255.
  Image img{w, h, 3, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      img.pixels.insert(img.pixels.end(), {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)),
                                           uint8_t((x + y) * 255 / (w + h - 2))});
  return img;
}

// Same R and G ramps as smooth_picture, with B as (7x+13y) masked to 8 bits and alpha always 255.
// It needs w and h of at least 2 as well.
Image opaque_gradient(uint32_t w, uint32_t h) {
  Image img{w, h, 4, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      img.pixels.insert(img.pixels.end(), {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)),
                                           uint8_t((x * 7 + y * 13) & 255), 255});
  return img;
}

// ---- decoding -----------------------------------------------------------------------------------

TEST(Decode, EveryFormatMatchesImageMagick) {
  TempDir dir;
  write_pam(dir / "src.pam", test_picture());
  // opaque.pam holds the 9 × 6 gradient as 3-channel RGB, for the formats and options that would
  // lose or change alpha.
  write_pam(dir / "opaque.pam", to_rgb(codec::to_rgba(opaque_gradient(9, 6))));
  // Each case converts one source with ImageMagick. The tolerance is the largest channel
  // difference allowed from ImageMagick's reading of the same file: 2 or 3 for JPEG, and 1 for
  // TIFF paths that round.
  struct Case {
    const char* file;     // ImageMagick output, with an optional coder prefix
    const char* source;   // src.pam or opaque.pam
    const char* options;  // convert options before the output
    Format format;
    int tolerance;
  } cases[] = {
      {"a.png", "src.pam", "", Format::Png, 0},
      {"b.png", "src.pam", "-depth 16", Format::Png, 0},
      {"c.png", "src.pam", "-interlace PNG", Format::Png, 0},
      {"PNG8:d.png", "src.pam", "", Format::Png, 0},
      {"e.png", "opaque.pam", "-colorspace Gray", Format::Png, 0},
      {"PNG24:f.png", "opaque.pam", "", Format::Png, 0},
      {"g.jpg", "opaque.pam", "-quality 95", Format::Jpeg, 2},
      {"h.jpg", "opaque.pam", "-interlace JPEG", Format::Jpeg, 2},
      {"i.jpg", "opaque.pam", "-colorspace Gray", Format::Jpeg, 2},
      {"j.jpg", "opaque.pam", "-colorspace CMYK", Format::Jpeg, 3},
      {"k.gif", "src.pam", "", Format::Gif, 0},
      {"l.gif", "opaque.pam", "-interlace GIF", Format::Gif, 0},
      {"m.bmp", "src.pam", "", Format::Bmp, 0},
      {"BMP3:n.bmp", "opaque.pam", "", Format::Bmp, 0},
      {"BMP3:o.bmp", "opaque.pam", "-colors 16 -type Palette", Format::Bmp, 0},
      {"p.tga", "src.pam", "", Format::Tga, 0},
      {"q.tga", "opaque.pam", "-compress RLE", Format::Tga, 0},
      {"r.tif", "src.pam", "", Format::Tiff, 0},
      {"s.tif", "src.pam", "-compress LZW", Format::Tiff, 0},
      {"t.tif", "src.pam", "-depth 16", Format::Tiff, 1},  // libtiff's premultiplied path
      {"u.tif", "opaque.pam", "-colorspace Gray", Format::Tiff, 0},
      {"v.tif", "src.pam", "-define tiff:tile-geometry=16x16", Format::Tiff, 1},
      // ImageMagick floors colour-map entries / 257; the high byte is taken here: within 1.
      {"w.tif", "opaque.pam", "-colors 8 -type Palette", Format::Tiff, 1},
      {"w2.tif", "opaque.pam", "-colors 200 -type Palette", Format::Tiff, 1},
      {"w3.tif", "opaque.pam", "-colors 2 -colorspace Gray -type Bilevel", Format::Tiff, 0},
      {"x.webp", "src.pam", "-define webp:lossless=true", Format::Webp, 0},
      {"y.webp", "opaque.pam", "-quality 80", Format::Webp, 0},
      {"z.ico", "src.pam", "", Format::Ico, 0},
      {"z2.ico", "opaque.pam", "-colors 16 -type Palette", Format::Ico, 0},
  };
  for (const Case& c : cases) {
    const std::string spec = c.file;
    // Text before a colon, such as "PNG8:", is an ImageMagick coder selector. It stays in the
    // command but is removed from the path. For example, "PNG8:d.png" gives prefix "PNG8:" and out
    // "<dir>/d.png".
    const size_t colon = spec.find(':');
    const std::string prefix = colon == std::string::npos ? "" : spec.substr(0, colon + 1);
    const std::string out = dir / spec.substr(colon == std::string::npos ? 0 : colon + 1);
    // An empty options field leaves a double space, which the shell ignores.
    ASSERT_EQ(run("convert-im6.q16 " + dir / c.source + " " + c.options + " " + prefix + out), 0)
        << c.file;
    const auto bytes = read_bytes(out);
    // sniff must recognise the format from the bytes alone, because it is given no file name.
    EXPECT_EQ(codec::sniff(bytes), c.format) << c.file;
    auto ours = codec::decode(bytes);
    ASSERT_TRUE(ours) << c.file << ": " << ours.error().text();
    // decode returns RGBA for every layout, and max_difference relies on that.
    EXPECT_EQ(ours->channels, 4u);
    // The reference is ImageMagick's reading of the same file, so only decoding differences count,
    // not losses from the conversion.
    EXPECT_LE(max_difference(*ours, im_reference(dir, out)), c.tolerance) << c.file;
  }
}

TEST(Decode, QoiFromFfmpeg) {
  TempDir dir;
  const Image src = test_picture();
  write_pam(dir / "src.pam", src);
  // ffmpeg writes the QOI file. Exact equality with src, including alpha 128 and black transparent
  // pixels, shows nothing is lost in decoding.
  ASSERT_EQ(run("ffmpeg -loglevel error -y -i " + dir / "src.pam" + " -c:v qoi " + dir / "a.qoi"),
            0);
  auto img = codec::decode(read_bytes(dir / "a.qoi"));
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(*img, src);
}

TEST(Decode, AnimationsGiveTheirFirstFrame) {
  TempDir dir;
  // Two solid 4 × 3 RGB frames; the loop fills each with 12 pixels.
  Image red{4, 3, 3, {}}, blue{4, 3, 3, {}};
  for (int i = 0; i < 12; ++i) {
    red.pixels.insert(red.pixels.end(), {255, 0, 0});
    blue.pixels.insert(blue.pixels.end(), {0, 0, 255});
  }
  write_pam(dir / "red.pam", red);
  write_pam(dir / "blue.pam", blue);
  for (const char* name : {"anim.gif", "anim.webp"}) {
    // A two-frame looping animation is built, red first and then blue, once as GIF and once as
    // WebP.
    ASSERT_EQ(run("convert-im6.q16 -delay 10 " + dir / "red.pam" + " " + dir / "blue.pam" +
                  " -loop 0 " + dir / name),
              0);
    auto img = codec::decode(read_bytes(dir / name));
    ASSERT_TRUE(img) << name << ": " << img.error().text();
    // im_reference reads frame 0 by default, so a match shows decode returns the first frame.
    EXPECT_EQ(max_difference(*img, im_reference(dir, dir / name)), 0) << name;
    // pixels[0] and pixels[2] are the R and B of the top-left pixel.
    EXPECT_NEAR(img->pixels[0], 255, 8) << name;  // lossy WebP: near red, not blue
    EXPECT_NEAR(img->pixels[2], 0, 8) << name;
  }
}

TEST(Decode, IcoPicksTheLargestEntry) {
  TempDir dir;
  const Image big = opaque_gradient(256, 256);
  write_pam(dir / "big.pam", big);
  // 256 x 256 entries are stored as PNG; the 16 x 16 one as a DIB.
  ASSERT_EQ(run("convert-im6.q16 " + dir / "big.pam" + " -define icon:auto-resize=16,256 " +
                dir / "multi.ico"),
            0);
  auto img = codec::decode(read_bytes(dir / "multi.ico"));
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ(img->width, 256u);
  // The 256 entry is the original picture without resampling, so it must match exactly.
  EXPECT_EQ(max_difference(*img, big), 0);
}

// Budget: a header claiming too many pixels is refused before any pixel is decoded.
TEST(Decode, PixelBudgetFromTheHeader) {
  TempDir dir;
  const Image src = test_picture();  // 7 x 5 = 35 pixels
  write_pam(dir / "src.pam", src);
  // JPEG is made from this opaque RGB copy; the other formats come from src.pam.
  write_pam(dir / "opaque.pam", to_rgb(src));
  ASSERT_EQ(run("ffmpeg -loglevel error -y -i " + dir / "src.pam" + " -c:v qoi " + dir / "a.qoi"),
            0);
  for (const char* name :
       {"a.png", "a.jpg", "a.gif", "a.bmp", "a.tga", "a.tif", "a.webp", "a.ico", "a.qoi"}) {
    // QOI was already made by ffmpeg; every other format comes from ImageMagick. The webp: define
    // affects only the WebP output.
    if (std::string(name) != "a.qoi") {
      ASSERT_EQ(
          run("convert-im6.q16 " + dir / (std::string(name) == "a.jpg" ? "opaque.pam" : "src.pam") +
              " -define webp:lossless=true " + dir / name),
          0);
    }
    const auto bytes = read_bytes(dir / name);
    // A budget of exactly 35 pixels passes and 34 fails, so the limit is inclusive. The refusal
    // must be an Image error whose text gives the size and the budget.
    EXPECT_TRUE(codec::decode(bytes, 35)) << name;
    auto refused = codec::decode(bytes, 34);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().kind, CoreError::Kind::Image) << name;
    EXPECT_EQ(refused.error().text(), "image : trop grande : 7 × 5 pixels, 34 au plus") << name;
  }
}

uint32_t crc_of(const std::vector<uint8_t>& b, size_t from, size_t n) {
  // zlib's CRC-32 seeded with 0, over n bytes starting at from. A PNG chunk CRC covers the chunk
  // type and data.
  return uint32_t(crc32(0, b.data() + from, uInt(n)));
}
void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Big-endian, most significant byte first. For example, 20000 (0x4E20) is written as 00 00 4E
  // 20.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
void put_le(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  // Little-endian, low byte first, over 2 or 4 bytes.
  for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Each file stays well formed but its header claims a huge size. decode with its default budget
// must refuse it with the oversize message rather than try to read pixels the file does not hold.
TEST(Decode, HugeHeadersAreRefused) {
  TempDir dir;
  write_pam(dir / "src.pam", test_picture());
  write_pam(dir / "opaque.pam", to_rgb(test_picture()));
  ASSERT_EQ(run("convert-im6.q16 " + dir / "src.pam" + " " + dir / "a.png"), 0);
  // -interlace none keeps the JPEG baseline, so an SOF0 marker exists for the patch below.
  ASSERT_EQ(run("convert-im6.q16 " + dir / "opaque.pam" + " -interlace none " + dir / "a.jpg"), 0);
  ASSERT_EQ(run("convert-im6.q16 " + dir / "src.pam" + " " + dir / "a.gif"), 0);
  ASSERT_EQ(run("convert-im6.q16 " + dir / "src.pam" + " " + dir / "a.bmp"), 0);
  ASSERT_EQ(run("convert-im6.q16 " + dir / "src.pam" + " " + dir / "a.tga"), 0);
  ASSERT_EQ(run("convert-im6.q16 " + dir / "src.pam" + " " + dir / "a.ico"), 0);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;

  auto png = read_bytes(dir / "a.png");  // IHDR data at 16, its CRC at 29
  // Width at 16 and height at 20 become 20000. The CRC is recomputed over bytes 12..28, the 4-byte
  // type plus 13 data bytes, so only the size is wrong.
  put_be32(png, 16, 20000), put_be32(png, 20, 20000), put_be32(png, 29, crc_of(png, 12, 17));
  files.emplace_back("png", png);

  auto jpg = read_bytes(dir / "a.jpg");
  // The bound i + 9 keeps i + 8 inside the file. In SOF0, the 2-byte length and 1-byte precision
  // come before height at i+5 and width at i+7.
  for (size_t i = 2; i + 9 < jpg.size(); ++i)
    if (jpg[i] == 0xff && jpg[i + 1] == 0xc0) {  // SOF0: height then width
      // Height and width get the same large big-endian 16-bit value.
      jpg[i + 5] = 0xea, jpg[i + 6] = 0x60, jpg[i + 7] = 0xea, jpg[i + 8] = 0x60;
      break;
    }
  files.emplace_back("jpeg", jpg);

  auto gif = read_bytes(dir / "a.gif");
  // After the 6-byte signature, the logical screen width and height are 16-bit little-endian; both
  // become 65535.
  put_le(gif, 6, 65535, 2), put_le(gif, 8, 65535, 2);  // logical screen
  files.emplace_back("gif", gif);

  auto bmp = read_bytes(dir / "a.bmp");
  // The BMP info header's 32-bit width at 18 and height at 22 both become 30000.
  put_le(bmp, 18, 30000, 4), put_le(bmp, 22, 30000, 4);
  files.emplace_back("bmp", bmp);

  auto tga = read_bytes(dir / "a.tga");
  // The TGA header's 16-bit width at 12 and height at 14 both become 65535.
  put_le(tga, 12, 65535, 2), put_le(tga, 14, 65535, 2);
  files.emplace_back("tga", tga);

  auto ico = read_bytes(dir / "a.ico");  // the DIB header follows the 22-byte directory
  // The 6-byte icon header plus one 16-byte directory entry make 22. The DIB height is twice the
  // width, because an icon DIB's height counts the mask rows as well.
  put_le(ico, 22 + 4, 60000, 4), put_le(ico, 22 + 8, 120000, 4);
  files.emplace_back("ico", ico);

  // A bare QOI header has the magic, large big-endian width and height, 4 channels and colourspace
  // 0. Padding it to 64 bytes keeps a short length from being the reason for refusal.
  std::vector<uint8_t> qoi = {'q', 'o', 'i', 'f', 0, 0, 0x7f, 0xff, 0, 0, 0x7f, 0xff, 4, 0};
  qoi.resize(64, 0);
  files.emplace_back("qoi", qoi);

  // A hand-made TIFF directory: 30000 x 30000 RGB, one strip that is not there.
  std::vector<uint8_t> tif = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Tag and field-type pairs, where type 3 is SHORT and type 4 is LONG. The tags are width,
  // length, bits per sample, compression, photometric, strip offsets, samples per pixel, rows per
  // strip and strip byte counts.
  const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3},
                              {273, 4}, {277, 3}, {278, 4}, {279, 4}};
  // The values are 30000 × 30000, 8 bits, no compression, RGB, a strip at offset 200, 3 samples,
  // one strip of every row, and 30000 × 30000 × 3 = 2,700,000,000 bytes.
  const uint32_t values[] = {30000, 30000, 8, 1, 2, 200, 3, 30000, 2700000000u};
  // The sizes are an 8-byte header, a 2-byte entry count, nine 12-byte entries and a 4-byte
  // next-directory offset. That offset is left at zero, so there is only one directory.
  tif.resize(8 + 2 + 9 * 12 + 4, 0);
  put_le(tif, 8, 9, 2);
  for (int i = 0; i < 9; ++i) {
    const size_t at = 10 + 12 * i;
    // Each entry holds the tag, the type and a count of 1. The value is stored inline in the last
    // 4 bytes.
    put_le(tif, at, tags[i][0], 2), put_le(tif, at + 2, tags[i][1], 2), put_le(tif, at + 4, 1, 4);
    // SHORT values fill 2 bytes and LONG values 4; the rest of the value field stays zero from the
    // resize.
    put_le(tif, at + 8, values[i], tags[i][1] == 3 ? 2 : 4);
  }
  // Padding to 300 bytes puts the strip offset 200 inside the file, while the 2.7 GB strip itself
  // is absent.
  tif.resize(300, 0);
  files.emplace_back("tiff", tif);

  for (const auto& [name, bytes] : files) {
    auto img = codec::decode(bytes);
    ASSERT_FALSE(img) << name;
    EXPECT_EQ(img.error().kind, CoreError::Kind::Image) << name;
    EXPECT_NE(img.error().text().find("trop grande"), std::string::npos)
        << name << ": " << img.error().text();
  }
}

TEST(Decode, DamagedDataIsAnImageErrorNeverACrash) {
  TempDir dir;
  // A 23 × 17 picture gives each file enough bytes for the cuts and flips below.
  write_pam(dir / "src.pam", test_picture(23, 17));
  ASSERT_EQ(run("ffmpeg -loglevel error -y -i " + dir / "src.pam" + " -c:v qoi " + dir / "a.qoi"),
            0);
  std::vector<std::string> names = {"a.qoi"};
  for (const char* name :
       {"a.png", "a.jpg", "a.gif", "a.bmp", "a.tga", "a.tif", "a.webp", "a.ico"}) {
    ASSERT_EQ(run("convert-im6.q16 " + dir / "src.pam" + " " + dir / name), 0);
    names.push_back(name);
  }
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator makes the damage the same on every run.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (const auto& name : names) {
    const auto good = read_bytes(dir / name);
    std::vector<std::vector<uint8_t>> variants;
    // The cuts are half, a quarter, 20 bytes and 9 bytes, and min protects files shorter than a
    // cut. variants[2] is the 20-byte cut.
    for (size_t cut : {good.size() / 2, good.size() / 4, size_t(20), size_t(9)})
      variants.emplace_back(good.begin(), good.begin() + std::min(cut, good.size()));
    // Forty copies get 1 to 6 bytes XORed each (1 + round % 6). The first 8 bytes stay intact, so
    // the format is still recognised and the damage reaches the decoder.
    for (int round = 0; round < 40; ++round) {
      auto bad = good;
      for (int k = 0; k < 1 + round % 6; ++k)
        bad[8 + next() % (bad.size() - 8)] ^= uint8_t(next() >> 8);
      variants.push_back(bad);
    }
    for (const auto& bytes : variants) {
      // A budget of 1 << 20, or 1,048,576 pixels, limits memory when damage inflates a header.
      auto img = codec::decode(bytes, 1u << 20);
      // Either outcome is allowed. A failure must be an Image error, and a success must carry a
      // complete RGBA buffer.
      if (!img) {
        EXPECT_EQ(img.error().kind, CoreError::Kind::Image) << name;
      } else {
        EXPECT_EQ(img->pixels.size(), size_t(img->width) * img->height * 4) << name;
      }
    }
    // Cut right after the header: nothing can be decoded from what is left.
    if (name != "a.jpg" && name != "a.bmp" && name != "a.tga") {
      EXPECT_FALSE(codec::decode(variants[2])) << name;
    }
  }
  // Five ASCII bytes match no signature and give the exact "not recognised" message; empty input
  // fails too.
  auto unknown = codec::decode(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "image : format d'image non reconnu");
  EXPECT_FALSE(codec::decode(std::vector<uint8_t>{}));
}

TEST(Decode, FileErrors) {
  // The message carries the OS error text with errno 2.
  auto missing = codec::decode_file("/nonexistent/dir/x.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreError::Kind::Image);
  EXPECT_EQ(missing.error().text(),
            "image : lecture impossible : No such file or directory (os error 2)");
  TempDir dir;
  // A directory path must fail, not decode.
  ASSERT_FALSE(codec::decode_file(dir.path));  // a folder
}

// ---- encoding -----------------------------------------------------------------------------------

TEST(Encode, EveryExtensionReadBackByImageMagick) {
  TempDir dir;
  const Image rgba = test_picture();
  // The RGB source is a 9 × 6 gradient with no alpha channel.
  const Image rgb = to_rgb(opaque_gradient(9, 6));
  // magick is the format name identify must print. with_alpha picks the RGBA or the RGB source,
  // and tolerance bounds both readings back. For BMP, the expected names show the writer's version
  // follows alpha: BMP3 without it, BMP with it.
  struct Case {
    const char* name;
    const char* magick;  // identify's %m
    bool with_alpha;
    int tolerance;
  } cases[] = {
      {"a.png", "PNG", true, 0},     {"a.PNG", "PNG", false, 0},  {"a.jpg", "JPEG", false, 10},
      {"a.jpeg", "JPEG", false, 10}, {"a.bmp", "BMP3", false, 0}, {"b.bmp", "BMP", true, 0},
      {"a.gif", "GIF", false, 0},    {"a.tif", "TIFF", true, 0},  {"a.tiff", "TIFF", false, 0},
      {"a.tga", "TGA", true, 0},     {"a.ico", "PNG", true, 0},  // identify names the entry
      {"b.webp", "WEBP", false, 0},
  };
  for (const Case& c : cases) {
    const Image& src = c.with_alpha ? rgba : rgb;
    const std::string path = dir / c.name;
    auto saved = codec::save_file(src, path);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().text();
    // The format, width and height printed by identify must match the source.
    EXPECT_EQ(
        capture("identify-im6.q16 -format '%m %w %h' " + path),
        std::string(c.magick) + " " + std::to_string(src.width) + " " + std::to_string(src.height))
        << c.name;
    // The saved file is read back twice, by ImageMagick and by the codec, and each reading is
    // compared with the RGBA form of the source.
    EXPECT_LE(max_difference(im_reference(dir, path), codec::to_rgba(src)), c.tolerance) << c.name;
    auto back = codec::decode_file(path);
    ASSERT_TRUE(back) << c.name;
    EXPECT_LE(max_difference(*back, codec::to_rgba(src)), c.tolerance) << c.name;
  }
}

// A write cut short by the file-size limit answers an error and leaves the old file as it was,
// whatever the encoder and for the streamed GIF writer.
TEST(Encode, AFailedWriteLeavesTheOldFile) {
  TempDir dir;
  // 200 × 200 noise is 160000 raw bytes and barely compresses, so every writer runs into the
  // 4096-byte limit.
  Image noise{200, 200, 4, std::vector<uint8_t>(200 * 200 * 4)};
  uint32_t seed = 7;
  for (uint8_t& b : noise.pixels) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
  // 100 bytes of 42 form the old file, and it must survive unchanged.
  const std::vector<uint8_t> old(100, 42);
  for (const char* name : {"a.png", "a.jpg", "a.bmp", "a.gif", "a.tif", "a.qoi", "a.tga", "a.ico",
                           "a.webp", "streamed.gif"}) {
    const std::string path = dir / name;
    write_bytes(path, old);
    // The lambda runs under a 4096-byte file-size limit. answer must be set and hold an error text
    // ending in the OS's file-too-large message, errno 27.
    const auto answer = test::under_file_size_limit(4096, [&]() -> CoreResult<void> {
      if (std::string(name) != "streamed.gif") return codec::save_file(noise, path);
      // The streamed case writes three frames and then calls finish, returning the first error it
      // meets.
      auto writer = codec::GifWriter::create(path);
      if (!writer) return fail(writer.error());
      for (int i = 0; i < 3; ++i)
        if (auto ok = writer->add_frame(noise, codec::Delay{}); !ok) return ok;
      return writer->finish();
    });
    ASSERT_TRUE(answer) << name;
    EXPECT_TRUE(answer->ends_with("File too large (os error 27)")) << name << ": " << *answer;
    EXPECT_EQ(read_bytes(path), old) << name;
    // Exactly one entry in the directory means no temporary file was left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              1)
        << name << ": a temporary is left";
    // The file is removed so that the count of one holds again for the next name.
    std::filesystem::remove(path);
  }
}

TEST(Encode, QoiCheckedByFfprobe) {
  TempDir dir;
  const Image src = test_picture();
  ASSERT_TRUE(codec::save_file(src, dir / "a.qoi"));
  // ffprobe must see a QOI stream of 7 × 5 RGBA.
  EXPECT_EQ(capture("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of "
                    "default=nw=1 " +
                    dir / "a.qoi"),
            "codec_name=qoi\nwidth=7\nheight=5\npix_fmt=rgba\n");
  // ffmpeg decodes the file to raw RGBA, which must equal the source bytes exactly, including
  // alpha 128.
  ASSERT_EQ(run("ffmpeg -loglevel error -y -i " + dir / "a.qoi" + " -f rawvideo -pix_fmt rgba " +
                dir / "a.raw"),
            0);
  EXPECT_EQ(read_bytes(dir / "a.raw"), src.pixels);
}

TEST(Encode, ExtensionTableAndErrors) {
  struct Case {
    const char* ext;
    std::optional<Format> want;
  } cases[] = {{"png", Format::Png},   {"JPG", Format::Jpeg},  {"jpeg", Format::Jpeg},
               {"Bmp", Format::Bmp},   {"gif", Format::Gif},   {"tif", Format::Tiff},
               {"TIFF", Format::Tiff}, {"qoi", Format::Qoi},   {"tga", Format::Tga},
               {"ico", Format::Ico},   {"webp", Format::Webp}, {"iff", std::nullopt},
               {"", std::nullopt},     {"pngx", std::nullopt}};
  // The cases show that extension lookup ignores case, and that "iff", "pngx" and the empty string
  // map to no format.
  for (const auto& c : cases) EXPECT_EQ(codec::format_for_extension(c.ext), c.want) << c.ext;

  TempDir dir;
  const Image src = test_picture();
  // A name with no extension or an unknown one is refused as an Image error, and no file is
  // created.
  for (const char* name : {"pic", "pic.xyz", "pic.iff"}) {
    auto r = codec::save_file(src, dir / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Image);
    EXPECT_FALSE(std::filesystem::exists(dir / name));
  }
  auto unwritable = codec::save_file(src, "/nonexistent/dir/x.png");
  ASSERT_FALSE(unwritable);
  // The message carries the OS error text with errno 2.
  EXPECT_EQ(unwritable.error().text(),
            "image : écriture impossible : No such file or directory (os error 2)");

  // Pixels that do not fill width x height x channels are refused, not read past.
  Image short_image = src;
  // Dropping one byte leaves the buffer one short of width × height × channels.
  short_image.pixels.pop_back();
  EXPECT_EQ(codec::encode(short_image, Format::Png).error().text(), "image : taille cohérente");
  // A 0 × 0 image is refused as well.
  EXPECT_FALSE(codec::encode(Image{0, 0, 4, {}}, Format::Png));

  // ICO is limited to 256 per side, so 257 wide fails with a message naming 256 × 256.
  auto big_ico = codec::encode(opaque_gradient(257, 2), Format::Ico);
  ASSERT_FALSE(big_ico);
  EXPECT_NE(big_ico.error().text().find("256 × 256"), std::string::npos);
  // 16384 pixels is wider than WebP's 16383 limit, but PNG accepts it.
  Image wide{16384, 1, 4, std::vector<uint8_t>(16384 * 4, 255)};
  EXPECT_FALSE(codec::encode(wide, Format::Webp));
  EXPECT_TRUE(codec::encode(wide, Format::Png));
}

TEST(Encode, ExtensionOfAPath) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"a/b.PNG", "PNG"},
      {"pic", ""},
      {".pi1", ""},
      {"dir/.pi1", ""},
      {"IMAGE.PI1", "PI1"},
      {"a.pi1x", "pi1x"},
      {"..", ""},
      {"a/..", ""},
      {"d.x/file", ""},
      {"a.tar.gz", "gz"},
      {"a.", ""},
      {"a/b.png/", "png"},
      {"a/b.png/.", "png"},
      {"..pi1", "pi1"},
      {"\xff.png", ""},
      {"", ""},
      {"/", ""},
      {"été.gif", "gif"},
  };
  // The cases show the rules. A name that starts with a dot has no extension, a trailing "/" or
  // "/." is skipped, dots in folder names don't count, invalid UTF-8 gives nothing, and case is
  // kept.
  for (const auto& c : cases) EXPECT_EQ(codec::extension_of(c.path), c.want) << c.path;
}

// Noise that deflate cannot shrink: its file spans many IDAT chunks and checksum blocks.
Image noise_picture(uint32_t w, uint32_t h) {
  // Same generator as the damage test; the >> 23 shift takes upper bits, which vary more than the
  // low ones.
  Image img{w, h, 4, std::vector<uint8_t>(size_t(w) * h * 4)};
  uint32_t s = 12345;
  for (auto& b : img.pixels) b = uint8_t((s = s * 1103515245u + 12345u) >> 23);
  return img;
}

TEST(Encode, FastPngIsAPng) {
  TempDir dir;
  // 301 × 7 has an odd row length, 1 × 1 is the smallest image, and 1200 × 500 noise spans many
  // IDAT chunks.
  for (const Image& src : {test_picture(301, 7), test_picture(1, 1), noise_picture(1200, 500)}) {
    const std::string size = std::to_string(src.width) + " " + std::to_string(src.height);
    auto png = codec::encode_png_fast(src);
    ASSERT_TRUE(png);
    write_bytes(dir / "fast.png", *png);
    EXPECT_EQ(capture("identify-im6.q16 -format '%m %w %h' " + dir / "fast.png"), "PNG " + size);
    // ImageMagick must read the fast PNG back as exactly the source.
    EXPECT_EQ(max_difference(im_reference(dir, dir / "fast.png"), src), 0) << size;
    // The same check is done for the RGB form, compared with the codec's own decoding.
    auto rgb = codec::encode_png_fast(to_rgb(src));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(*codec::decode(*rgb), codec::to_rgba(to_rgb(src))) << size;
  }
}

// A painted picture: flat bands, a repeated tile and a column of noise, so that deflate finds
// matches far back and near, across the cuts between the bands of a large fast PNG.
Image painted_picture(uint32_t w, uint32_t h, uint32_t channels) {
  Image img{w, h, channels, std::vector<uint8_t>(size_t(w) * h * channels)};
  uint32_t s = 777;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &img.pixels[(size_t(y) * w + x) * channels];
      // The left eighth of the columns is random. Elsewhere, 32-row bands alternate between blocks
      // of 40 columns by 90 rows and a repeating 13 × 7 tile. For example, at w=1500, x=400, y=10:
      // y%64 is 10, k = 10*29 = 290, and channel 0 is 290*3 mod 256 = 102.
      const uint32_t k = x < w / 8     ? (s = s * 1103515245u + 12345u) >> 24
                         : y % 64 < 32 ? (x / 40 + y / 90) * 29
                                       : ((x % 13) * (y % 7)) * 11;
      // Each channel multiplies k by c+3 and wraps at 256.
      for (uint32_t c = 0; c < channels; ++c) p[c] = uint8_t(k * (c + 3));
      // Alpha is 0 on every ninth diagonal and 255 elsewhere.
      if (channels == 4) p[3] = (x + y) % 9 == 0 ? 0 : 255;
    }
  return img;
}

// Pictures large enough to be cut into bands compressed on several threads: netpbm and our own
// decoder read back the same pixels, the file is the same byte for byte on one thread or on all
// the cores and from rows made on demand, and stays about zlib's size for the same filter and
// level.
TEST(Encode, LargeFastPngInBands) {
  TempDir dir;
  // The cases are noise, a large RGBA painting, and an odd-width RGB painting.
  const Image cases[] = {noise_picture(1300, 900), painted_picture(1500, 1000, 4),
                         painted_picture(2001, 777, 3)};
  for (const Image& src : cases) {
    const std::string size = std::to_string(src.width) + "x" + std::to_string(src.height) + "x" +
                             std::to_string(src.channels);
    // Bands are spread over the usable cores and run through run_side_by_side.
    const codec::Workers cores{platform::threads::usable_cores(),
                               platform::threads::run_side_by_side};
    auto png = codec::encode_png_fast(src, &cores);
    ASSERT_TRUE(png) << size;
    write_bytes(dir / "large.png", *png);
    // pngtopam's output is copied into netpbm.pam by tee; run discards its stdout.
    run("pngtopam -alphapam '" + dir / "large.png" + "' | tee '" + dir / "netpbm.pam" + "'");
    EXPECT_EQ(max_difference(read_pam(dir / "netpbm.pam"), codec::to_rgba(src)), 0) << size;
    EXPECT_EQ(*codec::decode(*png), codec::to_rgba(src)) << size;

    auto alone = codec::encode_png_fast(src);
    ASSERT_TRUE(alone) << size;
    // The single-threaded encoding must be identical byte for byte.
    EXPECT_TRUE(*alone == *png) << size;
    const size_t stride = size_t(src.width) * src.channels;
    // The row-source overload: the callback gets a row index and a scratch buffer of at least
    // stride bytes, and returns a pointer to that row's bytes.
    auto made = codec::encode_png_fast(
        src.width, src.height, src.channels,
        [&](uint32_t y, uint8_t* scratch) {
          std::memcpy(scratch, &src.pixels[y * stride], stride);
          return static_cast<const uint8_t*>(scratch);
        },
        &cores);
    ASSERT_TRUE(made) << size;
    EXPECT_TRUE(*made == *png) << size;

    // zlib at level 1 on the same Up-filtered rows, as one stream.
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < src.height; ++y) {
      // Filter type 2 is Up: each byte minus the byte above it, with the first row taken minus
      // zero.
      rows.push_back(2);
      for (size_t i = 0; i < stride; ++i)
        rows.push_back(
            uint8_t(src.pixels[y * stride + i] - (y ? src.pixels[(y - 1) * stride + i] : 0)));
    }
    // compressBound sizes the buffer, and compress2 updates zsize to the real output length.
    uLongf zsize = compressBound(uLong(rows.size()));
    std::vector<uint8_t> z(zsize);
    ASSERT_EQ(compress2(z.data(), &zsize, rows.data(), uLong(rows.size()), 1), Z_OK);
    // The PNG may be at most 5% plus 1000 bytes larger than one zlib stream. That slack covers the
    // signature, chunk framing and compressing the bands apart.
    EXPECT_LT(double(png->size()), 1.05 * double(zsize) + 1000) << size;
  }
}

TEST(Convert, ChannelsAndWords) {
  const Image src = test_picture();
  const Image rgb = codec::to_rgb(src);
  ASSERT_EQ(rgb.channels, 3u);
  EXPECT_EQ(rgb.pixels.size(), 35u * 3);
  // Dropping alpha makes byte 3 of the RGB image pixel 1's red, which is byte 4 of the RGBA
  // source.
  EXPECT_EQ(rgb.pixels[3], src.pixels[4]);
  const Image back = codec::to_rgba(rgb);
  // Byte 7 is pixel 1's alpha, which to_rgba sets to 255.
  EXPECT_EQ(back.pixels[7], 255);
  const auto words = codec::to_words(src);
  ASSERT_EQ(words.size(), 35u);
  // to_words packs one word per pixel with color::rgba, and from_words must invert it exactly.
  EXPECT_EQ(words[1], color::rgba(src.pixels[4], src.pixels[5], src.pixels[6], src.pixels[7]));
  EXPECT_EQ(codec::from_words(7, 5, words), src);
}

// ---- resizing -----------------------------------------------------------------------------------

TEST(Resize, PlainPropertiesOfTheFilter) {
  const Image grad = opaque_gradient(13, 11);
  for (auto f : {codec::Filter::Lanczos3, codec::Filter::Triangle}) {
    // Same size: every output centre falls on an input centre, where the kernel is 1 and 0.
    EXPECT_EQ(*codec::resize(grad, 13, 11, f), grad);
    // A flat colour must come back exact at every size, including 1 × 1 and 40 × 1.
    Image flat{6, 4, 4, {}};
    for (int i = 0; i < 24; ++i) flat.pixels.insert(flat.pixels.end(), {10, 200, 77, 255});
    for (auto [w, h] : {std::pair{17u, 9u}, {3u, 2u}, {1u, 1u}, {40u, 1u}}) {
      auto r = codec::resize(flat, w, h, f);
      ASSERT_TRUE(r);
      ASSERT_EQ(r->pixels.size(), size_t(w) * h * 4);
      for (size_t i = 0; i < r->pixels.size(); i += 4)
        ASSERT_EQ((std::array{r->pixels[i], r->pixels[i + 1], r->pixels[i + 2], r->pixels[i + 3]}),
                  (std::array<uint8_t, 4>{10, 200, 77, 255}));
    }
  }
  // Zero counts as one; a checkerboard halves to its mean.
  EXPECT_EQ(codec::resize(grad, 0, 0)->width, 1u);
  Image checker{8, 8, 3, {}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t v = (x + y) % 2 ? 255 : 0;
      checker.pixels.insert(checker.pixels.end(), {v, v, v});
    }
  // Each output pixel averages equal numbers of 0 and 255 samples, so it must land within 3 of
  // 127.5.
  auto half = codec::resize(checker, 2, 2);
  ASSERT_TRUE(half);
  for (uint8_t v : half->pixels) EXPECT_NEAR(v, 127.5, 3.0);
}

TEST(Resize, MatchesImageMagickFilters) {
  TempDir dir;
  Image noisy = smooth_picture(40, 30);
  uint32_t seed = 7;
  // Smooth with a little noise: no hard edge, whose overshoot ImageMagick clips between passes.
  for (auto& v : noisy.pixels)
    v = uint8_t(std::min(255u, v / 2u + ((seed = seed * 1664525u + 1013904223u) >> 28)));
  write_pam(dir / "src.pam", noisy);
  struct Case {
    codec::Filter filter;
    const char* magick;
    uint32_t w, h;
  } cases[] = {{codec::Filter::Lanczos3, "Lanczos", 17, 11},
               {codec::Filter::Lanczos3, "Lanczos", 97, 71},
               {codec::Filter::Lanczos3, "Lanczos", 40, 13},
               {codec::Filter::Triangle, "Triangle", 17, 11},
               {codec::Filter::Triangle, "Triangle", 97, 71}};
  for (const auto& c : cases) {
    // The "!" makes ImageMagick ignore the aspect ratio and produce exactly w × h.
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h) + "!";
    ASSERT_EQ(run("convert-im6.q16 " + dir / "src.pam" + " -filter " + c.magick + " -resize " +
                  size + " -depth 8 PAM:" + dir / "ref.pam"),
              0);
    auto ours = codec::resize(noisy, c.w, c.h, c.filter);
    ASSERT_TRUE(ours);
    // ImageMagick's Lanczos uses a polynomial sinc and 16-bit clipped passes: within 2.
    EXPECT_LE(max_difference(codec::to_rgba(*ours), read_pam(dir / "ref.pam")), 2)
        << c.magick << " " << size;
  }
}

TEST(Resize, TransparentColourDoesNotBleed) {
  // Invisible red beside opaque blue: no red may appear in the visible result.
  Image src{4, 1, 4, {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255}};
  for (auto [w, h] : {std::pair{7u, 3u}, {3u, 1u}, {2u, 2u}}) {
    auto r = codec::resize(src, w, h);
    ASSERT_TRUE(r);
    // Any visible output pixel must have red at 1 or less, which holds only if hidden colour gets
    // no weight.
    for (size_t i = 0; i < r->pixels.size(); i += 4)
      if (r->pixels[i + 3] > 0) {
        EXPECT_LE(r->pixels[i], 1) << w << "x" << h << " at " << i / 4;
      }
  }
}

TEST(Resize, SizesBeyondTheBudgetAreRefused) {
  const Image src = test_picture();
  // 100000 × 100000 is 10^10 pixels and must be refused. 4000000 × 1 is refused, while 100000 × 1
  // passes.
  auto r = codec::resize(src, 100000, 100000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Image);
  EXPECT_FALSE(codec::resize(src, 4000000, 1));
  EXPECT_TRUE(codec::resize(src, 100000, 1));
}

// ---- the GIF writer -----------------------------------------------------------------------------

TEST(GifWriter, FramesDelaysAndLoopCheckedByGifsicle) {
  TempDir dir;
  const std::string path = dir / "anim.gif";
  Palette pal{};
  // 256 colours: red is i, green is 255 − i and blue is always 9.
  for (int i = 0; i < 256; ++i)
    pal[3 * i] = uint8_t(i), pal[3 * i + 1] = uint8_t(255 - i), pal[3 * i + 2] = 9;
  std::vector<std::vector<uint8_t>> frames;
  {
    auto w = codec::GifWriter::create(path);
    ASSERT_TRUE(w) << w.error().text();
    for (int f = 0; f < 3; ++f) {
      std::vector<uint8_t> regs(20 * 10);
      // Indices are (7i + 50f) mod 200, so each frame differs and only the first 200 colours are
      // used.
      for (size_t i = 0; i < regs.size(); ++i) regs[i] = uint8_t((i * 7 + f * 50) % 200);
      frames.push_back(regs);
      ASSERT_TRUE(
          w->add_indexed_frame(20, 10, regs, pal, codec::Delay::from_numer_denom_ms(1000, 12)));
    }
    EXPECT_EQ(w->frame_count(), 3u);
    // finish runs inside the scope, before gifsicle reads the file.
    ASSERT_TRUE(w->finish());
  }
  const std::string info = capture("gifsicle --info " + path);
  EXPECT_NE(info.find("3 images"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 20x10"), std::string::npos) << info;
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  size_t delays = 0;
  for (size_t at = info.find("delay 0.08s"); at != std::string::npos;
       at = info.find("delay 0.08s", at + 1))
    ++delays;
  EXPECT_EQ(delays, 3u) << info;
  // The palette is written exactly: ImageMagick sees the registers' colours.
  for (int f = 0; f < 3; ++f) {
    // Frame f's colour at each pixel must equal the palette entry its index names.
    const Image ref = im_reference(dir, path, f);
    ASSERT_EQ(ref.pixels.size(), 200u * 4);
    for (size_t i = 0; i < 200; ++i) {
      const uint8_t reg = frames[f][i];
      ASSERT_EQ(ref.pixels[4 * i], pal[3 * reg]) << f << " " << i;
      ASSERT_EQ(ref.pixels[4 * i + 1], pal[3 * reg + 1]);
      ASSERT_EQ(ref.pixels[4 * i + 2], pal[3 * reg + 2]);
    }
  }
}

TEST(GifWriter, RgbaFramesExactOrReduced) {
  TempDir dir;
  const std::string path = dir / "rgba.gif";
  // With partial_alpha off, alpha is only 0 or 255, which GIF can hold exactly.
  const Image few = test_picture(7, 5, false);  // 24 colours and transparency: exact
  const Image many = smooth_picture(64, 64);    // 4096 colours: reduced to 256
  {
    auto w = codec::GifWriter::create(path);
    ASSERT_TRUE(w);
    // 40/1 ms is 4 centiseconds; the next frame's 1000/50 ms is 2.
    ASSERT_TRUE(w->add_frame(few, codec::Delay::from_numer_denom_ms(40, 1)));
    ASSERT_TRUE(w->add_frame(to_rgb(few), codec::Delay::from_numer_denom_ms(1000, 50)));
    // The first frame fixed a 7 × 5 screen, so the 64 × 64 frame is refused and the file keeps two
    // frames.
    EXPECT_FALSE(w->add_frame(many, codec::Delay{}));  // larger than the screen
  }                                                    // closed by the destructor
  const std::string info = capture("gifsicle --info " + path);
  EXPECT_NE(info.find("2 images"), std::string::npos) << info;
  EXPECT_NE(info.find("delay 0.04s"), std::string::npos) << info;
  EXPECT_NE(info.find("delay 0.02s"), std::string::npos) << info;
  EXPECT_NE(info.find("transparent"), std::string::npos) << info;
  EXPECT_NE(info.find("disposal background"), std::string::npos) << info;
  EXPECT_EQ(max_difference(im_reference(dir, path), few), 0);
  EXPECT_EQ(max_difference(im_reference(dir, path, 1), codec::to_rgba(to_rgb(few))), 0);

  // The reduction is judged against ImageMagick's own to 256 colours, without dithering.
  const std::string path2 = dir / "many.gif";
  {
    // The false argument leaves out the loop setting, so gifsicle finds no "loop".
    auto w = codec::GifWriter::create(path2, false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add_frame(many, codec::Delay{}));
    ASSERT_TRUE(w->finish());
  }
  EXPECT_EQ(capture("gifsicle --info " + path2).find("loop"), std::string::npos);
  write_pam(dir / "many.pam", many);
  // +dither turns dithering off for ImageMagick's own 256-colour reduction.
  ASSERT_EQ(run("convert-im6.q16 " + dir / "many.pam" + " +dither -colors 256 " + dir / "im.gif"),
            0);
  // The mean absolute RGB error per channel over the 64 × 64 pixels.
  auto mean_error = [&](const Image& got) {
    double total = 0;
    for (size_t i = 0, j = 0; i < got.pixels.size(); i += 4, j += 3)
      for (int c = 0; c < 3; ++c) total += std::abs(got.pixels[i + c] - many.pixels[j + c]);
    return total / (3.0 * 64 * 64);
  };
  const double ours = mean_error(im_reference(dir, path2));
  const double theirs = mean_error(im_reference(dir, dir / "im.gif"));
  // The codec's error may be at most 25% worse than ImageMagick's, and no channel may be off by
  // more than 16.
  EXPECT_LE(ours, theirs * 1.25) << ours << " vs ImageMagick " << theirs;
  EXPECT_LE(max_difference(im_reference(dir, path2), codec::to_rgba(many)), 16);
}

TEST(GifWriter, EdgeCases) {
  TempDir dir;
  auto no_dir = codec::GifWriter::create("/nonexistent/dir/a.gif");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().text(), "fichier : No such file or directory (os error 2)");
  // No frame at all still makes a GIF that tools open.
  {
    auto w = codec::GifWriter::create(dir / "empty.gif");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->finish());
  }
  EXPECT_EQ(run("gifsicle --info " + dir / "empty.gif"), 0);
  const auto empty = read_bytes(dir / "empty.gif");
  // 14 bytes is the 6-byte signature, the 7-byte screen descriptor and the 1-byte trailer.
  ASSERT_GE(empty.size(), 14u);
  EXPECT_EQ(std::string(empty.begin(), empty.begin() + 6), "GIF89a");
  EXPECT_EQ(empty.back(), ';');
  // Centiseconds round to nearest: 1000/60 ms is 16.7 ms, giving 2, and 1000/6 ms is 166.7 ms,
  // giving 17. A zero numerator gives 0, and a zero denominator gives the same result as 1.
  struct Case {
    uint32_t numer, denom;
    uint16_t cs;
  } delays[] = {{1000, 12, 8}, {1000, 25, 4},  {1000, 50, 2}, {1000, 60, 2},
                {1000, 6, 17}, {1000, 1, 100}, {0, 1, 0},     {1000, 0, 100}};
  for (const auto& d : delays)
    EXPECT_EQ(codec::Delay::from_numer_denom_ms(d.numer, d.denom).centiseconds(), d.cs)
        << d.numer << "/" << d.denom;
  // 1000/12 is reduced by their common factor 4 to 250/3.
  EXPECT_EQ(codec::Delay::from_numer_denom_ms(1000, 12).numer_ms, 250u);
  EXPECT_EQ(codec::Delay::from_numer_denom_ms(1000, 12).denom, 3u);
}

}  // namespace
}  // namespace pixoria
