// Tool results as the client receives them, the base64 of pictures and the page as PNG.
#include "app/mcp/results.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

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

}  // namespace
