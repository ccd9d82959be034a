/*
 * Builds the window's fonts, colours and spacing, and draws the themed pieces that use them.
 * install() gathers the font files, adds every size to the ImGui atlas through add_family_font and
 * keeps the font pointers and bytes in g_installed; font() and gras_font() read those pointers
 * later and fall back to the current font before install has run. The gui helpers measure and draw
 * with those fonts: fit_text shortens by whole UTF-8 characters, section_heading places glyphs one
 * at a time, and card paints its frame in a lower draw-list channel once its contents are
 * measured. install() must run before any themed text is drawn.
 */
#include "app/gui/theme.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>

#include "app/gui/menus.hpp"
#include "core/engine/fonts.hpp"
#include "core/engine/text.hpp"

namespace pixoria::theme {
namespace {

// Sizes are in points; add_family_font multiplies them by g_pixel_scale to get atlas pixels.
constexpr float kSmall = 11.5f, kBody = 14.0f, kButton = 14.0f, kHeading = 19.0f, kMono = 13.0f;
constexpr float kHeadingSmall = 11.0f;  // section headings
// The bold sizes, smallest first. Index 1 is also the Heading style, and the last one is the title
// size, which gets Latin ranges only and no symbol merge.
constexpr std::array<float, 3> kGrasSizes = {kHeadingSmall, kHeading, 40.0f};
constexpr const char* kDefaultName = "default";

// Latin-1, Latin Extended-A, punctuation, arrows, maths, shapes, symbols and dingbats: what the
// labels use.
constexpr ImWchar kRanges[] = {0x0020, 0x017F, 0x2000, 0x206F, 0x2190, 0x22FF,
                               0x2500, 0x27FF, 0x2B00, 0x2BFF, 0};
// The title's large size needs letters only.
constexpr ImWchar kLatinRanges[] = {0x0020, 0x017F, 0};

// Holds the atlas's fonts and the bytes it reads without copying them (FontDataOwnedByAtlas is
// false), so these bytes must stay alive while the atlas uses them. install() replaces the whole
// struct.
struct Installed {
  FontDefinitions defs;
  // Indexed by TextStyle cast to size_t, one slot per style; all slots stay null until install()
  // fills them.
  std::array<ImFont*, 5> styles{};
  std::array<ImFont*, kGrasSizes.size()> gras{};
  std::vector<uint8_t> symbols;  // the symbol font merged into the proportional fonts
};
Installed g_installed;

// Unpacks 0xRRGGBB into floats. For example, 0xf08a3c gives (240/255, 138/255, 60/255, alpha).
ImVec4 rgb(uint32_t hex, float alpha = 1.0f) {
  return ImVec4(float((hex >> 16) & 255) / 255.0f, float((hex >> 8) & 255) / 255.0f,
                float(hex & 255) / 255.0f, alpha);
}

// An empty file counts as missing, so callers never register a zero-byte font.
std::optional<std::vector<uint8_t>> read_whole(const std::filesystem::path& path) {
  auto bytes = text::read_font_file(path.string());
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

// Returns the first file with that name, so a later duplicate is never found. kDefaultName is
// never registered here, so it yields nullptr.
const FontFile* file_named(const FontDefinitions& defs, const std::string& name) {
  for (const auto& f : defs.files)
    if (f.name == name) return &f;
  return nullptr;
}

// The pixels a point takes, at which the glyphs are drawn.
float g_pixel_scale = 1.0f;

// Adds the first font of `family` at `size` points to the atlas, with the symbol font merged in.
ImFont* add_family_font(const FontDefinitions& defs, const std::vector<std::string>& family,
                        float points, const std::vector<uint8_t>& symbols, bool merge_symbols,
                        const ImWchar* ranges = kRanges) {
  ImGuiIO& io = ImGui::GetIO();
  // For example, 14 points at scale 2 gives 28 pixels, and the FontGlobalScale of 1/2 set in
  // install() shows it at 14 points again.
  const float size = points * g_pixel_scale;
  ImFont* font = nullptr;
  for (const auto& name : family) {
    const FontFile* f = file_named(defs, name);
    // Names with no registered file are skipped, which includes "default".
    if (f == nullptr) continue;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;  // the bytes stay in g_installed
    cfg.OversampleH = 2;
    cfg.PixelSnapH = true;
    font = io.Fonts->AddFontFromMemoryTTF(const_cast<uint8_t*>(f->bytes.data()),
                                          int(f->bytes.size()), size, &cfg, ranges);
    // The first file that loads wins, and the rest of the family is not tried.
    if (font != nullptr) break;
  }
  // When nothing in the family loaded (for example a family of only "default"), the toolkit's
  // built-in font is used at the same pixel size.
  if (font == nullptr) {
    ImFontConfig cfg;
    cfg.SizePixels = size;
    font = io.Fonts->AddFontDefault(&cfg);
  }
  // A merge-mode add goes into the font added just before it, so it must follow the base font
  // directly. The symbols always use kRanges, whatever `ranges` the base font had.
  if (merge_symbols && !symbols.empty()) {
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.FontDataOwnedByAtlas = false;
    io.Fonts->AddFontFromMemoryTTF(const_cast<uint8_t*>(symbols.data()), int(symbols.size()), size,
                                   &cfg, kRanges);
  }
  return font;
}

void colours() {
  // Starting from the dark preset gives a value to every colour not set below. Orange 0xf08a3c
  // marks checks, grabs and focus; the darker 0x964e1e marks active and selected items.
  ImGui::StyleColorsDark();
  ImVec4* c = ImGui::GetStyle().Colors;
  c[ImGuiCol_Text] = rgb(0xdee2ea);
  c[ImGuiCol_TextDisabled] = rgb(0x8890a0);
  c[ImGuiCol_WindowBg] = rgb(0x20242d);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = rgb(0x20242d);
  c[ImGuiCol_Border] = rgb(0x2e333f);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = rgb(0x2a2f3a);
  c[ImGuiCol_FrameBgHovered] = rgb(0x363c4a);
  c[ImGuiCol_FrameBgActive] = rgb(0x964e1e);
  c[ImGuiCol_TitleBg] = rgb(0x191c23);
  c[ImGuiCol_TitleBgActive] = rgb(0x20242d);
  c[ImGuiCol_TitleBgCollapsed] = rgb(0x191c23);
  c[ImGuiCol_MenuBarBg] = rgb(0x191c23);
  c[ImGuiCol_ScrollbarBg] = rgb(0x0e1015);
  c[ImGuiCol_ScrollbarGrab] = rgb(0x2a2f3a);
  c[ImGuiCol_ScrollbarGrabHovered] = rgb(0x363c4a);
  c[ImGuiCol_ScrollbarGrabActive] = rgb(0x964e1e);
  c[ImGuiCol_CheckMark] = rgb(0xf08a3c);
  c[ImGuiCol_SliderGrab] = rgb(0xf08a3c);
  c[ImGuiCol_SliderGrabActive] = rgb(0xf08a3c);
  c[ImGuiCol_Button] = rgb(0x2a2f3a);
  c[ImGuiCol_ButtonHovered] = rgb(0x363c4a);
  c[ImGuiCol_ButtonActive] = rgb(0x964e1e);
  c[ImGuiCol_Header] = rgb(0x964e1e);
  c[ImGuiCol_HeaderHovered] = rgb(0x363c4a);
  c[ImGuiCol_HeaderActive] = rgb(0x964e1e);
  c[ImGuiCol_Separator] = rgb(0x2e333f);
  c[ImGuiCol_SeparatorHovered] = rgb(0x4e5668);
  c[ImGuiCol_SeparatorActive] = rgb(0xf08a3c);
  c[ImGuiCol_ResizeGrip] = rgb(0x2a2f3a);
  c[ImGuiCol_ResizeGripHovered] = rgb(0x363c4a);
  c[ImGuiCol_ResizeGripActive] = rgb(0x964e1e);
  c[ImGuiCol_Tab] = rgb(0x2a2f3a);
  c[ImGuiCol_TabHovered] = rgb(0x363c4a);
  c[ImGuiCol_TabActive] = rgb(0x964e1e);
  c[ImGuiCol_TabUnfocused] = rgb(0x2a2f3a);
  c[ImGuiCol_TabUnfocusedActive] = rgb(0x363c4a);
  c[ImGuiCol_TextSelectedBg] = rgb(0x964e1e);
  c[ImGuiCol_NavHighlight] = rgb(0xf08a3c);
  // About 55% black behind modal windows.
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 140.0f / 255.0f);
}

}  // namespace

bool FontDefinitions::has(const std::string& name) const { return file_named(*this, name); }

FontDefinitions default_definitions() {
  FontDefinitions d;
  d.proportional = {kDefaultName};
  d.monospace = {kDefaultName};
  return d;
}

bool load_system_font(const std::filesystem::path& folder, FontDefinitions& defs,
                      const std::string& name, const std::string& file) {
  auto bytes = read_whole(folder / file);
  // Off Windows the folder does not exist: the resolver names the installed stand-in.
  if (!bytes && folder == fonts_folder()) {
    if (auto path = fonts::resolve(file)) bytes = read_whole(*path);
  }
  if (!bytes) return false;
  defs.files.push_back({name, std::move(*bytes)});
  return true;
}

void arrange_families(FontDefinitions& defs) {
  // Taken before "segoe" is inserted, so "gras" is built from the defaults only. With both files
  // loaded, proportional becomes {segoe, default} and gras {segoe-sb, default}; with only segoe,
  // gras is {segoe, default}.
  const std::vector<std::string> defaults = defs.proportional;
  if (defs.has("segoe")) defs.proportional.insert(defs.proportional.begin(), "segoe");
  defs.gras = defaults;
  if (defs.has("segoe-sb")) {
    defs.gras.insert(defs.gras.begin(), "segoe-sb");
  } else if (defs.has("segoe")) {
    defs.gras.insert(defs.gras.begin(), "segoe");
  }
}

std::filesystem::path fonts_folder() { return "C:\\Windows\\Fonts"; }

void style() {
  ImGuiStyle& s = ImGui::GetStyle();
  s.ItemSpacing = ImVec2(6, 6);
  // Buttons pad 9 x 4 around 14-point text, and interactive widgets are at least 26 high.
  s.FramePadding = ImVec2(9, std::max(4.0f, (26.0f - kBody) / 2.0f));
  s.WindowPadding = ImVec2(14, 14);
  s.FrameRounding = 6;
  s.GrabRounding = 6;
  s.ChildRounding = 6;
  s.TabRounding = 6;
  s.ScrollbarRounding = 6;
  s.PopupRounding = 8;
  s.WindowRounding = 10;
  s.WindowBorderSize = 1;
  s.FrameBorderSize = 1;
  s.PopupBorderSize = 1;
  s.GrabMinSize = 10;
}

void install(float pixel_scale) {
  // Zero, negative and NaN scales (NaN > 0 is false) all fall back to 1.
  g_pixel_scale = pixel_scale > 0.0f ? pixel_scale : 1.0f;
  FontDefinitions defs = default_definitions();
  load_system_font(fonts_folder(), defs, "segoe", "segoeui.ttf");
  load_system_font(fonts_folder(), defs, "segoe-sb", "seguisb.ttf");
  arrange_families(defs);

  g_installed = Installed{};
  g_installed.defs = std::move(defs);
  // Without the symbol font, sym stays empty and no merge happens below.
  if (auto path = fonts::match_pattern("Symbola")) {
    if (auto bytes = read_whole(*path)) g_installed.symbols = std::move(*bytes);
  }

  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  const FontDefinitions& d = g_installed.defs;
  const auto& sym = g_installed.symbols;
  g_installed.styles[size_t(TextStyle::Body)] =
      add_family_font(d, d.proportional, kBody, sym, true);
  g_installed.styles[size_t(TextStyle::Small)] =
      add_family_font(d, d.proportional, kSmall, sym, true);
  // Button shares the Body font while the two sizes are equal (both are 14 now), which saves an
  // atlas entry.
  g_installed.styles[size_t(TextStyle::Button)] = g_installed.styles[size_t(TextStyle::Body)];
  if (kButton != kBody) {
    g_installed.styles[size_t(TextStyle::Button)] =
        add_family_font(d, d.proportional, kButton, sym, true);
  }
  for (size_t i = 0; i < kGrasSizes.size(); ++i) {
    // Only the last size (40 points, the title) is loaded Latin-only and without symbols; the 11-
    // and 19-point sizes get both.
    const bool title = i + 1 == kGrasSizes.size();
    g_installed.gras[i] =
        add_family_font(d, d.gras, kGrasSizes[i], sym, !title, title ? kLatinRanges : kRanges);
  }
  // gras[1] is the 19-point size, equal to kHeading.
  g_installed.styles[size_t(TextStyle::Heading)] = g_installed.gras[1];
  g_installed.styles[size_t(TextStyle::Monospace)] =
      add_family_font(d, d.monospace, kMono, sym, false);
  io.FontDefault = g_installed.styles[size_t(TextStyle::Body)];
  // Undoes the pixel scale, so the larger glyphs are shown at their point sizes.
  io.FontGlobalScale = 1.0f / g_pixel_scale;
  io.Fonts->Build();

  colours();
  style();
}

ImFont* font(TextStyle s) {
  ImFont* f = g_installed.styles[size_t(s)];
  // The fallback covers calls made before install() and a style slot that stayed null.
  return f != nullptr ? f : ImGui::GetFont();
}

ImFont* gras_font(float size) {
  // Picks the nearest bold size, and on a tie keeps the smaller. For example, 30 gives |19-30| =
  // 11 against |40-30| = 10, so the 40-point font is chosen.
  size_t best = 0;
  for (size_t i = 1; i < kGrasSizes.size(); ++i) {
    if (std::fabs(kGrasSizes[i] - size) < std::fabs(kGrasSizes[best] - size)) best = i;
  }
  ImFont* f = g_installed.gras[best];
  return f != nullptr ? f : ImGui::GetFont();
}

}  // namespace pixoria::theme

namespace pixoria::gui {

// All four bytes are scaled, alpha included. For example, 0xffffffff at 0.5 gives 127.5, which
// rounds to 128, so the result is 0x80808080.
uint32_t fade_color(uint32_t color, float opacity) {
  if (!(opacity > 0.0f)) opacity = 0.0f;  // NaN fades out
  if (opacity > 1.0f) opacity = 1.0f;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float v = std::round(float((color >> shift) & 255) * opacity);
    const uint32_t c = v <= 0.0f ? 0u : v >= 255.0f ? 255u : uint32_t(v);
    out |= c << shift;
  }
  return out;
}

// Measures ever longer prefixes, one character at a time, until the next one would pass the room
// left after the ellipsis. If even the ellipsis is wider than `width`, room is negative and only
// "…" is returned.
std::string fit_text(const ImFont* font, float size, std::string_view text, float width) {
  const auto wide = [&](std::string_view t) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  };
  if (wide(text) <= width) return std::string(text);
  constexpr std::string_view kEllipsis = "…";
  const float room = width - wide(kEllipsis);
  size_t keep = 0;  // bytes of the whole characters that fit
  for (size_t at = 0; at < text.size();) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, text.data() + at, text.data() + text.size());
    // A malformed UTF-8 sequence ends the kept part there.
    if (n <= 0 || wide(text.substr(0, at + size_t(n))) > room) break;
    at += size_t(n);
    keep = at;
  }
  while (keep > 0 && text[keep - 1] == ' ') --keep;
  return std::string(text.substr(0, keep)) + std::string(kEllipsis);
}

void fitted_text(const char* text, float width, uint32_t rgb, TextFit fit) {
  const ImVec4 colour(float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f,
                      float(rgb & 255) / 255.0f, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  if (fit == TextFit::Wrap) {
    // The wrap position is in window coordinates, measured from the cursor, so the text stays
    // within `width` of where it starts.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
  } else {
    // Shortening uses the current font and size, so a pushed font is respected.
    ImGui::TextUnformatted(fit_text(ImGui::GetFont(), ImGui::GetFontSize(), text, width).c_str());
  }
  ImGui::PopStyleColor();
  // The full text is recorded, not the shortened one.
  record_item(text);
}

void section_heading(const char* text) {
  ImGui::Dummy(ImVec2(0, 4));
  // 11 is nearest to the first bold size, so gras[0] is used.
  ImFont* f = theme::gras_font(11.0f);
  const float size = 11.0f;
  const float spacing = 1.2f;
  const ImU32 colour = IM_COL32(0x88, 0x90, 0xa0, 0xff);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float x = pos.x;
  // No letter spacing in the toolkit: each glyph is placed by hand.
  const char* p = text;
  const char* end = text + std::char_traits<char>::length(text);
  while (p < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    if (n <= 0) break;
    draw->AddText(f, size, ImVec2(x, pos.y), colour, p, p + n);
    // Each glyph advances by its width plus 1.2, the letter spacing.
    x += f->CalcTextSizeA(size, 1e9f, 0.0f, p, p + n).x + spacing;
    p += n;
  }
  // The trailing spacing is removed from the width. For example, three 6-point glyphs end x at
  // 21.6, so the dummy is 20.4 wide.
  ImGui::Dummy(ImVec2(std::max(0.0f, x - pos.x - spacing), size));
  record_item(text);
}

namespace {

ImU32 rgb_u32(uint32_t rgb, uint32_t alpha = 255) {
  return IM_COL32((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, alpha);
}

}  // namespace

void card(const char* heading, const std::function<void(float)>& body, CardStyle style) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImDrawListSplitter layers;
  // Contents go to channel 1 and the frame to channel 0, so after Merge the frame lies under the
  // contents even though it is drawn later.
  layers.Split(dl, 2);
  layers.SetCurrentChannel(dl, 1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The card is at least 40 wide. For example, a width of 300 with margin 10 gives the body 280.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
  ImGui::SetCursorScreenPos(ImVec2(start.x + style.margin, start.y + style.margin));
  ImGui::BeginGroup();
  section_heading(heading);
  body(width - 2 * style.margin);
  ImGui::EndGroup();
  // The group's bottom plus the margin gives the card's lower edge.
  const float bottom = ImGui::GetItemRectMax().y + style.margin;
  layers.SetCurrentChannel(dl, 0);
  const ImVec2 end(start.x + width, bottom);
  dl->AddRectFilled(start, end, rgb_u32(0x20242d), style.radius);
  dl->AddRect(start, end, rgb_u32(0x2e333f), style.radius, 0, 1.0f);
  layers.Merge(dl);
  // The cursor is put back at the card's left edge, and the dummy adds the space below the card.
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
  ImGui::Dummy(ImVec2(width, style.space_after));
}

void chip(const char* text, uint32_t rgb) {
  ImFont* small = theme::font(theme::TextStyle::Small);
  ImGui::PushFont(small);
  // The size is measured in the Small font at its own size, while the text is drawn at 12. The
  // pill adds 16 to the width and 2 to the height.
  const ImVec2 ts = ImGui::CalcTextSize(text);
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(ts.x + 16.0f, ts.y + 2.0f));
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(lo, hi, rgb_u32(rgb, 46), 10.0f);
  dl->AddRect(lo, hi, rgb_u32(rgb, 153), 10.0f, 0, 1.0f);
  // Falls back to the current font if the Small style is still null.
  ImFont* f = small != nullptr ? small : ImGui::GetFont();
  dl->AddText(f, 12.0f, ImVec2(lo.x + 8.0f, lo.y + 1.0f), rgb_u32(rgb), text);
}

bool window_button(const char* label, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label);
  if (!enabled) ImGui::EndDisabled();
  record_item(label, enabled);
  // A click on a disabled button never counts.
  return clicked && enabled;
}

std::vector<TitleRun> title_text(float size, float opacity) {
  std::vector<TitleRun> runs = {{"Orvanel ", 0xffffffffu},
                                {"Studio", IM_COL32(0x88, 0x90, 0xa0, 0xff)}};
  // The nearest bold font is used, but each run is measured at exactly `size`.
  ImFont* f = theme::gras_font(size);
  for (auto& r : runs) {
    // Straight alpha, as ImGui blends: only the alpha byte fades.
    r.color = (r.color & 0x00ffffffu) | (fade_color(r.color, opacity) & 0xff000000u);
    const ImVec2 sz =
        f->CalcTextSizeA(size, 1e9f, 0.0f, r.text.data(), r.text.data() + r.text.size());
    r.width = sz.x;
    r.height = sz.y;
  }
  return runs;
}

}  // namespace pixoria::gui
