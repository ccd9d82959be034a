// Tool results as the client receives them, the base64 of pictures and the page as PNG.
#include "app/mcp/results.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/engine/screen.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/load_save.hpp"
#include "platform/threads.hpp"
#include "support/mcp_tools.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::mcp;

TEST(Results, TextAndErrorResultsAsJson) {
  EXPECT_EQ(
      result_json(text_result("fait"), false),
      R"({"resultType":"complete","content":[{"type":"text","text":"fait"}],"isError":false})");
  EXPECT_EQ(result_json(error_result("raté \"x\"\n"), true),
            R"({"content":[{"type":"text","text":"raté \"x\"\n"}],"isError":true})");
  ToolResult r = text_result("vue");
  r.content.push_back(png_content(std::vector<uint8_t>{1, 2, 3}));
  r.structured_content = json::Value::parse(R"({"b":1,"a":2})");
  r.meta = json::Value::object();
  r.result_type = "partial";  // only "complete" is left out for older clients
  EXPECT_EQ(result_json(r, true),
            R"({"resultType":"partial","content":[{"type":"text","text":"vue"},)"
            R"({"type":"image","data":"AQID","mimeType":"image/png"}],)"
            R"("structuredContent":{"a":2,"b":1},"isError":false,"_meta":{}})");
}

TEST(Results, Base64OfTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {"\xff\xfe\xfd", "//79"}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(base64(std::vector<uint8_t>(in.begin(), in.end())), out) << in;
  }
  // Every byte value at each of the three places, appended after text already there.
  std::vector<uint8_t> all;
  for (int i = 0; i < 256 * 3 + 2; ++i) all.push_back(uint8_t(i * 7 + i / 256));
  std::string out = "x";
  append_base64(out, all);
  EXPECT_EQ(out.substr(0, 1), "x");
  EXPECT_EQ(test::base64_decode(out.substr(1)), all);
}

// Appended where the text already there leaves less room than the base64 needs, by less than the
// room itself (the string then grows to twice its room: only the base64 may be added), by more,
// and with room to spare.
TEST(Results, Base64AppendedAddsItsOwnCharactersOnly) {
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + 7);
  const std::pair<size_t, size_t> cases[] = {{100, 60}, {1000, 300}, {2751, 300}, {40, 300},
                                             {100, 1},  {100, 2},    {100, 0}};
  for (const auto& [before, n] : cases) {
    std::string out(before, 'x');
    out.shrink_to_fit();
    const std::span<const uint8_t> part(bytes.data(), n);
    append_base64(out, part);
    ASSERT_EQ(out.size(), before + (n + 2) / 3 * 4) << before << " " << n;
    EXPECT_EQ(out.substr(before), base64(part)) << before << " " << n;
    EXPECT_EQ(out.substr(0, before), std::string(before, 'x'));
  }
}

TEST(Results, PictureBytesWrittenAsTheirBase64) {
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 1, 2, 3};
  ToolResult as_text = text_result("vue");
  as_text.content.push_back(png_content(png));
  ToolResult as_bytes = text_result("vue");
  as_bytes.content.push_back(ImageContent{{}, "image/png", png});
  EXPECT_EQ(std::get<ImageContent>(as_bytes.content[1]).base64(), base64(png));
  std::string line = "head,";
  append_result_json(line, as_bytes, false);
  EXPECT_EQ(line, "head," + result_json(as_text, false));
}

// Width and height from the PNG header of a base64 picture.
std::pair<uint32_t, uint32_t> png_size(const std::string& b64) {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int bits = 0;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (char c : b64.substr(0, 40)) {
    acc = acc << 6 | uint32_t(alphabet.find(c));
    if ((bits += 6) >= 8) bytes.push_back(uint8_t(acc >> (bits -= 8)));
  }
  auto be = [&](size_t i) {
    return uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 |
           bytes[i + 3];
  };
  return {be(16), be(20)};
}

TEST(Results, PageAsPngAndSummary) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  const ImageContent img = page_png_content(*state, 1024);
  EXPECT_EQ(img.mime_type, "image/png");
  EXPECT_EQ(png_size(img.base64()), (std::pair<uint32_t, uint32_t>{960, 768}));
  EXPECT_EQ(page_summary(*state), "PAL Lowres 320×256 320x256, révision 0");
  state->document.lock()->revision = 3;
  EXPECT_EQ(page_summary(*state), "PAL Lowres 320×256 320x256, révision 3");
  EXPECT_EQ(mode_label(ScreenMode::Pc), "PC (couleurs libres)");
  EXPECT_EQ(mode_label(ScreenMode::NtscHiresLaced), "NTSC Hires entrelacé 640×400");
}

// ---- pictures of pages longer than their target ----

// A page of fine noise: every byte of every pixel drawn from a fixed xorshift sequence (alpha too
// on an RGBA page, every register on an indexed one).
Surface noise_page(uint32_t w, uint32_t h, bool rgba, uint32_t seed = 2463534242u) {
  Surface s = rgba ? Surface::new_rgba(w, h, 0) : Surface::new_indexed(w, h, 0);
  uint32_t x = seed;
  for (uint32_t py = 0; py < h; ++py)
    for (uint32_t px = 0; px < w; ++px) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      if (rgba)
        s.set_rgba(px, py, x);
      else
        s.set_index(px, py, uint8_t(x >> 24));
    }
  return s;
}

Palette ramp_palette() {
  Palette p{};
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 37 + i / 3);
  return p;
}

// The reduction worked out the plain way: the page drawn in its pixel shape, then each block's
// bytes added and divided, rounded half up.
codec::Image reference_reduction(const Surface& page, const Palette& palette, ScreenMode mode,
                                 uint32_t n) {
  const auto [fx, fy] = screen::pixel_shape(mode);
  const uint32_t aw = fx * page.width(), ah = fy * page.height();
  codec::Image out{(aw + n - 1) / n, (ah + n - 1) / n, 4, {}};
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x) {
      uint64_t sum[4] = {}, count = 0;
      for (uint32_t ay = y * n; ay < std::min(ah, y * n + n); ++ay)
        for (uint32_t ax = x * n; ax < std::min(aw, x * n + n); ++ax, ++count) {
          const uint32_t v = page.rgba_of(ax / fx, ay / fy, palette);
          for (int c = 0; c < 4; ++c) sum[c] += (v >> (8 * c)) & 0xff;
        }
      for (int c = 0; c < 4; ++c) out.pixels.push_back(uint8_t((sum[c] * 2 + count) / (2 * count)));
    }
  return out;
}

codec::Workers four_workers() { return {4, platform::threads::run_side_by_side}; }

TEST(PagePicture, ReductionIsTheSmallestFactorWithinTheTarget) {
  struct Case {
    uint64_t longer;
    uint32_t target, factor;
  };
  const Case cases[] = {{1024, 1024, 1},  {1025, 1024, 2}, {2048, 1024, 2},   {2049, 1024, 3},
                        {3840, 1024, 4},  {3840, 4096, 1}, {16384, 1024, 16}, {16384, 4096, 4},
                        {32768, 960, 35}, {100, 64, 2},    {5, 0, 5},         {0, 64, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(reduction_for(c.longer, c.target), c.factor) << c.longer << " " << c.target;
}

TEST(PagePicture, EachPixelIsTheAverageOfItsBlock) {
  // Two by two blocks of black and white halves: 127.5 rounds up.
  Surface halves = Surface::new_rgba(4, 2, 0);
  for (uint32_t y = 0; y < 2; ++y) {
    halves.set_rgba(1, y, 0xffffffffu);
    halves.set_rgba(3, y, 0xff);
  }
  const codec::Image two = reduced_page(halves, Palette{}, ScreenMode::Pc, 2);
  EXPECT_EQ(two.pixels, (std::vector<uint8_t>{128, 128, 128, 128, 128, 0, 0, 0}));
  // Every pixel shape, factors that cut the pixel shape's pairs and leave partial blocks at the
  // right and bottom, indexed and RGBA pages.
  struct Case {
    ScreenMode mode;
    uint32_t w, h, factor;
    bool rgba;
  };
  const Case cases[] = {
      {ScreenMode::Pc, 37, 23, 2, true},
      {ScreenMode::Pc, 37, 23, 5, true},
      {ScreenMode::Pc, 300, 7, 300, true},
      {ScreenMode::PalLores, 41, 29, 3, false},
      {ScreenMode::PalLoresLaced, 41, 29, 3, false},
      {ScreenMode::PalHires, 41, 29, 3, false},
      {ScreenMode::SuperHires, 40, 30, 4, false},
      {ScreenMode::PalLoresLaced, 40, 30, 1, true},
  };
  const Palette palette = ramp_palette();
  for (const Case& c : cases) {
    const Surface page = noise_page(c.w, c.h, c.rgba);
    EXPECT_EQ(reduced_page(page, palette, c.mode, c.factor),
              reference_reduction(page, palette, c.mode, c.factor))
        << screen::pixel_shape(c.mode).first << screen::pixel_shape(c.mode).second << " " << c.w
        << "x" << c.h << " / " << c.factor;
  }
  // A page large enough to be shared out between threads: the same picture.
  const Surface large = noise_page(1100, 1000, true);
  const codec::Workers workers = four_workers();
  EXPECT_EQ(reduced_page(large, palette, ScreenMode::Pc, 3, &workers),
            reference_reduction(large, palette, ScreenMode::Pc, 3));
}

TEST(PagePicture, WithinTheTargetTheEnlargedPictureOfBefore) {
  const Palette palette = ramp_palette();
  struct Case {
    ScreenMode mode;
    uint32_t w, h, target;
  };
  const Case cases[] = {{ScreenMode::PalLores, 320, 256, 1024},
                        {ScreenMode::Pc, 1, 1, 1024},
                        {ScreenMode::SuperHires, 1280, 256, 1280},
                        {ScreenMode::Pc, 100, 50, 100},
                        {ScreenMode::PalLoresLaced, 320, 512, 4096}};
  for (const Case& c : cases) {
    const Surface page = noise_page(c.w, c.h, c.mode == ScreenMode::Pc);
    const PagePicture picture = page_picture(page, palette, c.mode, c.target);
    EXPECT_EQ(picture.reduced, 1u);
    EXPECT_EQ(picture.png, load_save::encode_page_png(page, palette, c.mode, c.target))
        << c.w << "x" << c.h << " " << c.target;
  }
}

TEST(PagePicture, LongerPagesReducedAndLargePngsMadeSmaller) {
  const Palette palette = ramp_palette();
  const codec::Workers workers = four_workers();
  auto png_of = [&](const codec::Image& image) {
    auto png = codec::encode_png_fast(image);
    EXPECT_TRUE(png.has_value());
    return png ? *png : std::vector<uint8_t>{};
  };
  auto decoded = [](const std::vector<uint8_t>& png) {
    auto image = codec::decode(png);
    EXPECT_TRUE(image.has_value());
    return image ? *image : codec::Image{};
  };
  // Longer than the target: the reduced page, whole.
  const Surface wide = noise_page(3000, 10, true);
  const PagePicture three =
      page_picture(wide, palette, ScreenMode::Pc, 1024, {}, kMaxPictureBytes, &workers);
  EXPECT_EQ(three.reduced, 3u);
  EXPECT_EQ(decoded(three.png), reference_reduction(wide, palette, ScreenMode::Pc, 3));

  // A PNG above the bound: enlarged less (5 times for the target, then 4 ... 1), then reduced,
  // until it fits.
  const Surface noise = noise_page(200, 200, true);
  const std::vector<uint8_t> half = png_of(reduced_page(noise, palette, ScreenMode::Pc, 2));
  ASSERT_GT(load_save::encode_page_png(noise, palette, ScreenMode::Pc, 200).size(), half.size());
  const PagePicture fitted =
      page_picture(noise, palette, ScreenMode::Pc, 1024, {}, half.size(), &workers);
  EXPECT_EQ(fitted.reduced, 2u);
  EXPECT_EQ(fitted.png, half);
  // Already reduced for the target: reduced further.
  const std::vector<uint8_t> sixth = png_of(reduced_page(noise, palette, ScreenMode::Pc, 6));
  ASSERT_GT(png_of(reduced_page(noise, palette, ScreenMode::Pc, 5)).size(), sixth.size());
  const PagePicture further =
      page_picture(noise, palette, ScreenMode::Pc, 64, {}, sixth.size(), &workers);
  EXPECT_EQ(further.reduced, 6u);
  EXPECT_EQ(further.png, sixth);
  // No bound can be met: it ends at one pixel.
  const PagePicture least = page_picture(noise, palette, ScreenMode::Pc, 1024, {}, 0);
  EXPECT_EQ(least.reduced, 200u);
  EXPECT_EQ(decoded(least.png), reference_reduction(noise, palette, ScreenMode::Pc, 200));
}

TEST(PagePicture, TheTextOfAReducedPictureSaysSo) {
  auto state = SharedState::create(Document(ScreenMode::Pc, 2050, 10));
  ToolResult r = text_result("vue");
  add_page_png(r, *state, 1024);
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_EQ(std::get<TextContent>(r.content[0]).text, "vue\naperçu réduit au 1/3");
  EXPECT_EQ(png_size(std::get<ImageContent>(r.content[1]).base64()),
            (std::pair<uint32_t, uint32_t>{684, 4}));
  ToolResult fits = text_result("vue");
  add_page_png(fits, *state, 4096);
  EXPECT_EQ(std::get<TextContent>(fits.content[0]).text, "vue");
  EXPECT_EQ(std::get<ImageContent>(fits.content[1]).bytes, page_png_content(*state, 4096).bytes);
}

}  // namespace
