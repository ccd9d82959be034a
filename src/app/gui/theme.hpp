#pragma once
// The window's look: the dark blue-grey theme with its orange accent, the fonts with the bold
// family "gras" for headings, rounded widgets; and the two text helpers that go with it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;
struct ImDrawList;

namespace pixoria::theme {

// The five text styles.
enum class TextStyle : uint8_t { Small, Body, Button, Heading, Monospace };

// A font file loaded for the atlas.
struct FontFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The font definitions being built: the registered files and the families.
struct FontDefinitions {
  std::vector<FontFile> files;
  std::vector<std::string> proportional;  // names, first tried first
  std::vector<std::string> monospace;
  std::vector<std::string> gras;
  bool has(const std::string& name) const;
};

// The toolkit's defaults: its built-in proportional and monospace font.
FontDefinitions default_definitions();

// Reads `file` from `folder` (the whole file) and registers it under `name`: true on success.
// On this system a Windows font stem that is not in the folder is resolved through the font
// resolver to the installed font that stands in for it.
bool load_system_font(const std::filesystem::path& folder, FontDefinitions& defs,
                      const std::string& name, const std::string& file);

// Steps 3 to 5 of the installation: "segoe" first in the proportional family, "gras" built from
// the defaults with "segoe-sb" (or "segoe") first.
void arrange_families(FontDefinitions& defs);

// The folder the fonts are read from.
std::filesystem::path fonts_folder();

// Loads the fonts, builds the atlas and installs the colours and the style on the current ImGui
// context. Called once, when the window state is built. The glyphs are drawn at `pixel_scale`
// pixels a point, for a display where the toolkit's points are that many pixels; sizes stay in
// points.
void install(float pixel_scale = 1.0f);
// Installs the spacing and rounding of the theme on the current context's style.
void style();

// The ImGui font of a text style (the atlas's default font before install()).
ImFont* font(TextStyle style);
// The bold family at about `size` points.
ImFont* gras_font(float size);

}  // namespace pixoria::theme

namespace pixoria::gui {

// A heading of the panels: 4 points of space, then the text in "gras", 11 points, #8890a0, with
// 1.2 points of extra letter spacing (drawn glyph by glyph).
void section_heading(const char* text);

// How a card is framed: its inner margin, its corner radius and the space left under it.
struct CardStyle {
  float margin = 10.0f;
  float radius = 8.0f;
  float space_after = 8.0f;
};
// A card spanning the content width: its heading (section_heading) and body in a group, on the
// fill #20242d with a 1-point #2e333f border drawn under them once their size is known. `body`
// gets the inner width.
void card(const char* heading, const std::function<void(float)>& body, CardStyle style = {});
// A small label at 12 points in `rgb` (0xRRGGBB) on a pill of that colour: fill alpha 46,
// 1-point border alpha 153, corner radius 10, 8 points of margin left and right, 1 above and
// below.
void chip(const char* text, uint32_t rgb);
// A button of a floating window, drawn disabled when `enabled` is false and recorded for the
// tests; true when it was pressed while enabled.
bool window_button(const char* label, bool enabled = true);

// `text` as it fits in `width` points in `font` at `size`: whole, or cut after the last whole
// character that leaves room for "…" (never inside a letter), trailing spaces dropped.
std::string fit_text(const ImFont* font, float size, std::string_view text, float width);

// A label kept within `width` points from the cursor: wrapped at word boundaries onto more lines,
// or shortened with "…" on one line. `rgb` is 0xRRGGBB.
enum class TextFit : uint8_t { Wrap, Shorten };
void fitted_text(const char* text, float width, uint32_t rgb, TextFit fit);

// One laid-out run of the title.
struct TitleRun {
  std::string text;
  uint32_t color = 0;  // IM_COL32 order (R in the low byte)
  float width = 0, height = 0;
};
// The title "Orvanel " (white) "Studio" (#8890a0) in "gras" at `size`, its alpha multiplied by
// `opacity` (0..1).
std::vector<TitleRun> title_text(float size, float opacity);
// The colour of a run at an opacity: each channel times opacity, rounded, clamped.
uint32_t fade_color(uint32_t color, float opacity);

}  // namespace pixoria::gui
