// The toolbox: tool letters and tooltips, selecting tools and their filled half, the built-in
// brushes; and the tool grid driven through a headless ImGui context.
#include "app/gui/toolbox.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "core/document/document.hpp"

namespace {

using namespace pixoria;
using gui::Tool;
using gui::ToolSelection;

// Only single lowercase ASCII letters and the comma are mapped. An uppercase letter, empty text,
// two letters, an unused letter or a multi-byte character all give no tool.
TEST(ToolLetters, MatchExactlyOneByte) {
  const std::pair<std::string, std::optional<Tool>> cases[] = {
      {"d", Tool::Dots},   {"s", Tool::Freehand}, {"v", Tool::Line},     {"q", Tool::Curve},
      {"r", Tool::Rect},   {"c", Tool::Circle},   {"e", Tool::Ellipse},  {"w", Tool::Polygon},
      {"f", Tool::Fill},   {"a", Tool::Airbrush}, {"b", Tool::BrushCut}, {",", Tool::Picker},
      {"t", Tool::Text},   {"T", std::nullopt},   {"", std::nullopt},    {"tt", std::nullopt},
      {"x", std::nullopt}, {"é", std::nullopt}};
  for (const auto& [typed, tool] : cases) EXPECT_EQ(gui::tool_from_letter(typed), tool) << typed;
}

// A tooltip is the name plus its letter in brackets, with a suffix for tools whose lower half
// draws a filled shape. A value past the last tool gives empty text. The filled variant exists
// exactly for enum values 4 to 7, which include Rect and Polygon.
TEST(ToolTooltips, NameLetterAndTheFilledHalf) {
  EXPECT_EQ(gui::tool_tooltip(Tool::Rect), "Rectangle [r] — moitié basse : forme pleine");
  EXPECT_EQ(gui::tool_tooltip(Tool::Polygon), "Polygone [w] — moitié basse : forme pleine");
  EXPECT_EQ(gui::tool_tooltip(Tool::Line), "Ligne [v]");
  EXPECT_EQ(gui::tool_tooltip(Tool::BrushCut), "✂ Brosse [b]");
  EXPECT_EQ(gui::tool_tooltip(Tool::Picker), "Pipette [,]");
  EXPECT_EQ(gui::tool_tooltip(Tool{13}), "");
  for (uint8_t t = 0; t < 13; ++t) EXPECT_EQ(gui::has_filled_variant(Tool{t}), t >= 4 && t <= 7);
}

// The pair is the click's position as fractions of the cell's width and height. Below the
// diagonal, where x + y > 1, selects the filled shape: 0.8 + 0.7 gives filled, 0.2 + 0.3 gives
// outline, and 0.25 + 0.75 lies on the line and gives outline. A tool without a filled variant, or
// a keyboard choice (nullopt), keeps the previous flag.
TEST(ToolSelectionRules, TheClickedHalfChoosesTheFilledVariant) {
  ToolSelection sel;
  EXPECT_EQ(sel.tool, Tool::Freehand);  // "Main levée", outline variant
  EXPECT_FALSE(sel.filled);
  gui::select_tool(sel, Tool::Circle, std::pair{0.8f, 0.7f});  // lower right of "Cercle"
  EXPECT_EQ(sel.tool, Tool::Circle);
  EXPECT_TRUE(sel.filled);
  gui::select_tool(sel, Tool::Rect, std::pair{0.2f, 0.3f});  // upper left of "Rectangle"
  EXPECT_EQ(sel.tool, Tool::Rect);
  EXPECT_FALSE(sel.filled);
  gui::select_tool(sel, Tool::Circle, std::pair{0.9f, 0.9f});
  gui::select_tool(sel, Tool::Line, std::pair{0.1f, 0.1f});  // "Ligne" keeps the choice
  EXPECT_TRUE(sel.filled);
  gui::select_tool(sel, Tool::Circle, std::nullopt);  // keyboard: still filled
  EXPECT_TRUE(sel.filled);
  gui::select_tool(sel, Tool::Ellipse, std::pair{0.25f, 0.75f});  // on the diagonal: outline
  EXPECT_FALSE(sel.filled);
}

// Any selection clears both pending shapes, even when it reselects the tool already in use.
TEST(ToolSelectionRules, ASelectionDropsThePolygonAndTheCurveInProgress) {
  ToolSelection sel;
  sel.tool = Tool::Polygon;
  sel.polygon_points = {{1, 1}, {2, 2}};
  sel.curve_chord = std::pair{raster::Point{0, 0}, raster::Point{5, 5}};
  gui::select_tool(sel, Tool::Polygon, std::nullopt);
  EXPECT_TRUE(sel.polygon_points.empty());
  EXPECT_FALSE(sel.curve_chord);
}

// Cells 0 to 7 have tooltips, and cell 8 gives empty text. The preview half-size is 0.8 × size
// with a floor of 1: size 5 gives 4, size 8 gives 6.4, and size 1 gives 0.8 raised to 1.
TEST(BuiltinBrushes, CellsTooltipsAndPreviews) {
  const std::string tips[] = {"ronde 1 px", "ronde 2 px",  "ronde 3 px",  "ronde 5 px",
                              "ronde 8 px", "carrée 3 px", "carrée 5 px", "carrée 8 px"};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(gui::brush_tooltip(i), tips[i]);
  EXPECT_EQ(gui::brush_tooltip(8), "");
  EXPECT_FLOAT_EQ(gui::brush_preview_half(1), 1.0f);  // at least 2 points wide
  EXPECT_FLOAT_EQ(gui::brush_preview_half(5), 4.0f);
  EXPECT_FLOAT_EQ(gui::brush_preview_half(8), 6.4f);
}

// Choosing cell 7 stores the index and an 8-pixel built-in brush while leaving the revision and
// the undo list unchanged. An index past the last cell leaves the stored index as it was.
TEST(BuiltinBrushes, AClickReplacesTheBrushWithoutAnUndoStep) {
  auto shared = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  const uint64_t rev = shared->document.lock()->revision;
  size_t cell = 0;
  gui::select_brush_cell(*shared, cell, 7);
  EXPECT_EQ(cell, 7u);
  {
    auto doc = shared->document.lock();
    EXPECT_EQ(doc->brush, Brush::builtin(8, false));
    EXPECT_EQ(doc->brush.surface.width(), 8u);
    EXPECT_EQ(doc->revision, rev);
    EXPECT_TRUE(doc->undo_stack.empty());
  }
  gui::select_brush_cell(*shared, cell, 8);  // no such cell
  EXPECT_EQ(cell, 7u);
}

TEST(CellColours, MatchTheirChannels) {
  EXPECT_EQ(gui::kCellSelected, IM_COL32(150, 78, 30, 255));
  EXPECT_EQ(gui::kCellHovered, IM_COL32(54, 60, 74, 255));
  EXPECT_EQ(gui::kCellPlain, IM_COL32(42, 47, 58, 255));
  EXPECT_EQ(gui::kCellOutline, IM_COL32(240, 138, 60, 255));
  // kActiveHalf is the outline colour at alpha 191.
  EXPECT_EQ(gui::kActiveHalf, IM_COL32(240, 138, 60, 191));
  EXPECT_EQ(gui::kDiagonal, IM_COL32(14, 16, 21, 255));
  EXPECT_EQ(gui::kBrushPreview, IM_COL32(222, 226, 234, 255));
}

// A headless ImGui context: display size set, fonts built, no renderer.
class HeadlessGrid : public ::testing::Test {
 protected:
  // GetTexDataAsRGBA32 builds the font atlas, which NewFrame needs even with no renderer. A null
  // IniFilename keeps window settings from being read or written.
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400, 600);
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame with the pointer at p; the grid's window sits at (0, 0) without padding.
  void frame(ImVec2 p, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = p;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    // The fixed position and size, zero padding and 4-point spacing make cell coordinates
    // predictable, which the click test relies on.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 500));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    ImGui::Begin("grille", nullptr, ImGuiWindowFlags_NoDecoration);
    gui::toolbox_tool_grid(sel);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::Render();
  }
  // The three frames give release, press and release, so ImGui sees the down state change between
  // frames and registers a click.
  void click(ImVec2 p) {
    frame(p, false);
    frame(p, true);
    frame(p, false);
  }
  ToolSelection sel;
};

TEST_F(HeadlessGrid, ClicksSelectToolsAndTheirHalves) {
  // Seven rows of two 52 x 44 cells, 4 points apart: "Cercle" is row 2, right column.
  const float cx = 56, cy = 2 * 48;
  click(ImVec2(cx + 45, cy + 38));  // lower right
  EXPECT_EQ(sel.tool, Tool::Circle);
  EXPECT_TRUE(sel.filled);
  click(ImVec2(0 + 5, cy + 5));  // "Rectangle", upper left
  EXPECT_EQ(sel.tool, Tool::Rect);
  EXPECT_FALSE(sel.filled);
  sel.polygon_points = {{1, 2}};
  // Row 6 starts at 288, so this point sits near the middle of that row's first cell.
  click(ImVec2(26, 6 * 48 + 22));  // "Texte", alone on the last row
  EXPECT_EQ(sel.tool, Tool::Text);
  EXPECT_TRUE(sel.polygon_points.empty());
  click(ImVec2(26, 5 * 48 + 22));  // "✂ Brosse"
  EXPECT_EQ(sel.tool, Tool::BrushCut);
}

}  // namespace
