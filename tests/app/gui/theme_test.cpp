// The theme: font families as the files found make them, the fade of the title, and the
// installed style on a headless context.
#include "app/gui/theme.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/gui/headless.hpp"

namespace {

using pixoria::theme::FontDefinitions;

// Starts from the default definitions and appends one-byte placeholder files for "segoe" and
// "segoe-sb" only when asked. It then runs arrange_families, so each case sees the families that
// the present files produce.
FontDefinitions with(bool segoe, bool semibold) {
  FontDefinitions d = pixoria::theme::default_definitions();
  if (segoe) d.files.push_back({"segoe", {1}});
  if (semibold) d.files.push_back({"segoe-sb", {1}});
  pixoria::theme::arrange_families(d);
  return d;
}

// Four cases. With no extra files, both proportional and gras equal the default proportional list,
// so bold falls back to the regular family. With only the semibold file, gras leads with it while
// proportional stays default. With both files, each family leads with its own file, gras never
// contains "segoe", and monospace is untouched. With only "segoe", gras leads with the regular
// file.
TEST(Theme, FamiliesFollowTheFilesFound) {
  const FontDefinitions defaults = pixoria::theme::default_definitions();
  const FontDefinitions none = with(false, false);
  EXPECT_EQ(none.proportional, defaults.proportional);
  EXPECT_EQ(none.gras, defaults.proportional);

  const FontDefinitions only_sb = with(false, true);
  EXPECT_EQ(only_sb.proportional, defaults.proportional);
  EXPECT_EQ(only_sb.gras.front(), "segoe-sb");

  const FontDefinitions both = with(true, true);
  EXPECT_EQ(both.proportional.front(), "segoe");
  EXPECT_EQ(both.gras.front(), "segoe-sb");
  EXPECT_EQ(std::count(both.gras.begin(), both.gras.end(), "segoe"), 0);
  EXPECT_EQ(both.monospace, defaults.monospace);

  const FontDefinitions only_segoe = with(true, false);
  EXPECT_EQ(only_segoe.gras.front(), "segoe");
}

// Only the semibold file is written, so the first load finds no file and returns false without
// adding anything. The second load returns true and appends a single entry holding all six bytes.
// The temporary directory is removed at the end.
TEST(Theme, LoadSystemFontReadsTheWholeFileOrNothing) {
  const auto dir = std::filesystem::temp_directory_path() / "orv-theme-test";
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "seguisb.ttf", std::ios::binary) << "abcdef"; }
  FontDefinitions d = pixoria::theme::default_definitions();
  EXPECT_FALSE(pixoria::theme::load_system_font(dir, d, "segoe", "segoeui.ttf"));
  EXPECT_TRUE(pixoria::theme::load_system_font(dir, d, "segoe-sb", "seguisb.ttf"));
  ASSERT_EQ(d.files.size(), 1u);
  EXPECT_EQ(d.files[0].bytes.size(), 6u);
  std::filesystem::remove_all(dir);
}

// Each of the four bytes is multiplied by the factor. For example, at 0.5 the bytes 0xff, 0xa0,
// 0x90 and 0x88 become 0x80, 0x50, 0x48 and 0x44, so halves round up. NaN gives 0, and a factor
// above 1 leaves the colour unchanged.
TEST(Theme, FadeMultipliesEveryChannel) {
  EXPECT_EQ(pixoria::gui::fade_color(0xffffffffu, 1.0f), 0xffffffffu);
  EXPECT_EQ(pixoria::gui::fade_color(0xffffffffu, 0.0f), 0u);
  EXPECT_EQ(pixoria::gui::fade_color(0xffa09088u, 0.5f), 0x80504844u);
  EXPECT_EQ(pixoria::gui::fade_color(0xffffffffu, NAN), 0u);
  EXPECT_EQ(pixoria::gui::fade_color(0xffffffffu, 7.0f), 0xffffffffu);
}

TEST(Theme, InstalledOnAContext) {
  pixoria::testing::Headless h;  // App construction installs the theme
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(s.ItemSpacing.x, 6.0f);
  EXPECT_FLOAT_EQ(s.WindowPadding.x, 14.0f);
  EXPECT_FLOAT_EQ(s.WindowRounding, 10.0f);
  EXPECT_FLOAT_EQ(s.FrameRounding, 6.0f);
  const ImVec4 bg = s.Colors[ImGuiCol_WindowBg];
  EXPECT_NEAR(bg.x * 255.0f, 0x20, 0.5f);
  EXPECT_NEAR(bg.z * 255.0f, 0x2d, 0.5f);
  EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
  EXPECT_FLOAT_EQ(pixoria::theme::font(pixoria::theme::TextStyle::Heading)->FontSize, 19.0f);
  EXPECT_FLOAT_EQ(pixoria::theme::font(pixoria::theme::TextStyle::Small)->FontSize, 11.5f);
  // The symbols of the labels are in the atlas.
  ImFont* body = pixoria::theme::font(pixoria::theme::TextStyle::Body);
  // Each listed code point must have its own glyph in the body font, not the fallback glyph.
  for (ImWchar c :
       {ImWchar(0x2702), ImWchar(0x25B6), ImWchar(0x2192), ImWchar(0x00D7), ImWchar(0x27CB)}) {
    EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << std::hex << int(c);
  }
  // GetFrameHeight and title_text are called between NewFrame and EndFrame, so they run inside a
  // frame; EndFrame closes it without rendering.
  ImGui::NewFrame();
  EXPECT_GE(ImGui::GetFrameHeight(), 26.0f);
  const auto runs = pixoria::gui::title_text(40.0f, 0.5f);
  ImGui::EndFrame();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "Orvanel ");
  EXPECT_EQ(runs[1].text, "Studio");
  // At alpha 0.5 only the top byte drops to 0x80 while the colour bytes stay 0xff, unlike
  // fade_color, which scales every channel.
  EXPECT_EQ(runs[0].color, 0x80ffffffu);  // straight alpha: the colour stays
  EXPECT_GT(runs[0].width, runs[1].width * 0.5f);
}

TEST(FitText, ShortensAtWholeCharactersWithAnEllipsis) {
  pixoria::testing::Headless h;
  const ImFont* font = pixoria::theme::font(pixoria::theme::TextStyle::Body);
  const float size = font->FontSize;
  // The wrap width of 1e9 keeps the measurement on one line, so the result is the plain width of
  // the string.
  const auto wide = [&](const std::string& t) {
    return font->CalcTextSizeA(size, 1e9f, 0.0f, t.data(), t.data() + t.size()).x;
  };
  const std::string hint = "clic : 1er plan · droit : fond · double : éditer";
  // A width equal to the text's own measured width returns the text as is, and empty text at zero
  // width stays empty with no ellipsis added.
  EXPECT_EQ(pixoria::gui::fit_text(font, size, hint, wide(hint)), hint);  // fits: unchanged
  EXPECT_EQ(pixoria::gui::fit_text(font, size, "", 0.0f), "");
  // Every width from nothing to the whole text: the result fits (or is the ellipsis alone when
  // even that does not), ends with "…", keeps a prefix of whole characters and no trailing space.
  const std::string ellipsis = "…";
  // Widths step by one point from zero up to just below the full width. The second string is
  // mostly multi-byte characters, so a byte-based cut would land inside a letter.
  for (const std::string& text : {hint, std::string("éééééé · ×××")}) {
    for (float w = 0.0f; w < wide(text); w += 1.0f) {
      const std::string got = pixoria::gui::fit_text(font, size, text, w);
      ASSERT_GE(got.size(), ellipsis.size()) << w;
      EXPECT_EQ(got.substr(got.size() - ellipsis.size()), ellipsis) << w;
      const std::string kept = got.substr(0, got.size() - ellipsis.size());
      EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << w << " " << got;
      // The next byte of the text starts a character: no letter was cut.
      EXPECT_NE(static_cast<uint8_t>(text[kept.size()]) & 0xC0, 0x80) << w << " " << got;
      // These checks apply only when some text is kept, since the ellipsis alone may be wider than
      // w.
      if (!kept.empty()) {
        EXPECT_NE(kept.back(), ' ') << w;
        EXPECT_LE(wide(got), w) << got;
      }
    }
  }
}

}  // namespace
