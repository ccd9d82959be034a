// The drawing window's keys: the single-key table over the typed text, Tab, the function keys,
// Ctrl+Z / Ctrl+Y.
#include "app/gui/shortcuts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/gui/headless.hpp"
#include "core/document/document.hpp"

namespace {

using namespace pixoria;
using gui::InputEvent;
using gui::ShortcutInput;
using gui::ShortcutKey;

// Each string becomes one text event, in the order given, so a single run_shortcuts call can carry
// several typed entries in one frame.
ShortcutInput typed(std::initializer_list<const char*> texts) {
  ShortcutInput in;
  for (const char* t : texts) in.events.push_back(InputEvent::typed(t));
  return in;
}

// Every key is sent as a press, never a release. The ctrl argument sets the input-wide flag rather
// than a per-event one; that per-event case is tested separately.
ShortcutInput keys(std::initializer_list<ShortcutKey> ks, bool ctrl = false) {
  ShortcutInput in;
  for (ShortcutKey k : ks) in.events.push_back(InputEvent::key_event(k, true));
  in.ctrl = ctrl;
  return in;
}

// The surface is filled with register 1. The handle is set as given, even outside the surface, so
// the cases can check where each key moves it.
Brush brush_of(uint32_t w, uint32_t h, int32_t hx, int32_t hy) {
  Brush b;
  b.surface = Surface::new_indexed(w, h, 1);
  b.handle_x = hx;
  b.handle_y = hy;
  return b;
}

// A want_hx or want_hy below zero means that handle coordinate is not checked.
struct BrushCase {
  const char* text;
  uint32_t w, h;
  int32_t hx, hy;
  uint32_t want_w, want_h;
  int32_t want_hx, want_hy;
};

TEST(TypedText, BrushKeysResizeTurnAndMirrorWithTheirHandle) {
  // Examples: "x" mirrors the handle across the width, so 5 - 1 - 1 = 3, and "y" does the same
  // across the height, so 3 - 1 - 2 = 0. "z" turns 5×3 into 3×5 with the handle going from (1, 2)
  // to (0, 1). "h" halves each side: a side of 1 keeps both its size and its handle coordinate, as
  // the 1×6 case shows. "H" takes 700×300 to 1024×600. "+" and "-" give a square of the larger
  // side plus or minus one, with 64 and 1 unchanged.
  const BrushCase cases[] = {
      {"x", 5, 3, 1, 2, 5, 3, 3, 2},
      {"y", 5, 3, 1, 2, 5, 3, 1, 0},
      {"z", 5, 3, 1, 2, 3, 5, 0, 1},
      {"h", 9, 4, 8, 3, 4, 2, 3, 1},
      {"h", 1, 1, 0, 0, 1, 1, 0, 0},
      {"h", 1, 6, 5, 5, 1, 3, 5, 2},
      {"H", 700, 300, 0, 0, 1024, 600, -1, -1},
      {".", 9, 9, 4, 4, 1, 1, -1, -1},
      {"+", 64, 64, 0, 0, 64, 64, -1, -1},
      {"+", 5, 2, 0, 0, 6, 6, -1, -1},
      {"-", 1, 1, 0, 0, 1, 1, -1, -1},
      {"-", 5, 9, 0, 0, 4, 4, -1, -1},
  };
  // A fresh Headless for each case, so no brush, undo entry or revision carries over from the case
  // before.
  for (const BrushCase& c : cases) {
    pixoria::testing::Headless h;
    h.shared->document.lock()->brush = brush_of(c.w, c.h, c.hx, c.hy);
    gui::run_shortcuts(*h.app, typed({c.text}));
    auto doc = h.shared->document.lock();
    EXPECT_EQ(doc->brush.surface.width(), c.want_w) << c.text << " " << c.w;
    EXPECT_EQ(doc->brush.surface.height(), c.want_h) << c.text << " " << c.w;
    if (c.want_hx >= 0) {
      EXPECT_EQ(doc->brush.handle_x, c.want_hx) << c.text;
    }
    if (c.want_hy >= 0) {
      EXPECT_EQ(doc->brush.handle_y, c.want_hy) << c.text;
    }
  }
}

// "-" on a 5×5 square gives the built-in round brush of side 4. Two "+" then give side 6, not the
// square form.
TEST(TypedText, PlusAndMinusMakeTheBrushRound) {
  pixoria::testing::Headless h;
  h.shared->document.lock()->brush = brush_of(5, 5, 2, 2);  // square
  gui::run_shortcuts(*h.app, typed({"-"}));
  EXPECT_EQ(h.shared->document.lock()->brush, Brush::builtin(4, true));
  gui::run_shortcuts(*h.app, typed({"+", "+"}));
  EXPECT_EQ(h.shared->document.lock()->brush, Brush::builtin(6, true));
}

// The foreground register wraps both ways: 255 becomes 0, and 0 minus two steps becomes 254. On an
// RGBA foreground, "]" then "[" leave the colour as it was.
TEST(TypedText, BracketsStepTheForegroundRegisterAround) {
  pixoria::testing::Headless h;
  h.shared->document.lock()->fg = Color::index(255);
  gui::run_shortcuts(*h.app, typed({"]"}));
  EXPECT_EQ(h.shared->document.lock()->fg, Color::index(0));
  gui::run_shortcuts(*h.app, typed({"[", "["}));
  EXPECT_EQ(h.shared->document.lock()->fg, Color::index(254));
  const Color red = Color::from_rgba(color::rgba(255, 0, 0));
  h.shared->document.lock()->fg = red;
  gui::run_shortcuts(*h.app, typed({"]", "["}));
  EXPECT_EQ(h.shared->document.lock()->fg, red);
}

// Four text events, including the two-character "ab" and the unmatched "D", move the revision by
// exactly four.
TEST(TypedText, EveryTextEventMovesTheRevisionOnEvenUnmatched) {
  pixoria::testing::Headless h;
  const uint64_t r0 = h.shared->document.lock()->revision;
  gui::run_shortcuts(*h.app, typed({"ab", "D", "u", "Q"}));
  EXPECT_EQ(h.shared->document.lock()->revision, r0 + 4);
  EXPECT_EQ(h.app->tools.tool, gui::Tool::Freehand);  // neither "ab" nor "D" selects a tool
}

// Choosing a tool by letter also throws away the polygon points and the curve chord from the tool
// in progress.
TEST(TypedText, ToolLettersSelectAndDropThePolygonInProgress) {
  pixoria::testing::Headless h;
  h.app->tools.polygon_points = {{1, 1}, {4, 4}};
  h.app->tools.curve_chord = std::pair{std::pair{0, 0}, std::pair{3, 3}};
  gui::run_shortcuts(*h.app, typed({"w"}));
  EXPECT_EQ(h.app->tools.tool, gui::Tool::Polygon);
  EXPECT_TRUE(h.app->tools.polygon_points.empty());
  EXPECT_FALSE(h.app->tools.curve_chord);
  gui::run_shortcuts(*h.app, typed({","}));
  EXPECT_EQ(h.app->tools.tool, gui::Tool::Picker);
}

// "m" toggles the zoom between 8 and 3. "K" fills the whole page with the background register, 4
// here, as one undoable step. A second "u" with an empty undo list changes nothing.
TEST(TypedText, ZoomToggleAndClearPageUndoneByOneUndo) {
  pixoria::testing::Headless h;
  gui::run_shortcuts(*h.app, typed({"m"}));
  EXPECT_EQ(h.app->canvas.zoom, 8.0f);
  gui::run_shortcuts(*h.app, typed({"m"}));
  EXPECT_EQ(h.app->canvas.zoom, 3.0f);
  {
    auto doc = h.shared->document.lock();
    doc->page.set_index(3, 3, 9);
    doc->bg = Color::index(4);
  }
  gui::run_shortcuts(*h.app, typed({"K"}));
  EXPECT_EQ(h.shared->document.lock()->page.index_at(3, 3), 4);
  EXPECT_EQ(h.shared->document.lock()->page.index_at(100, 100), 4);
  gui::run_shortcuts(*h.app, typed({"u"}));
  EXPECT_EQ(h.shared->document.lock()->page.index_at(3, 3), 9);
  gui::run_shortcuts(*h.app, typed({"u"}));  // empty undo list: nothing
  EXPECT_EQ(h.shared->document.lock()->page.index_at(3, 3), 9);
}

// The spare page starts with register 0 at (0, 0), so one "j" shows it and a second brings back
// the 7.
TEST(TypedText, JSwapsTheSparePage) {
  pixoria::testing::Headless h;
  h.shared->document.lock()->page.set_index(0, 0, 7);
  gui::run_shortcuts(*h.app, typed({"j"}));
  EXPECT_EQ(h.shared->document.lock()->page.index_at(0, 0), 0);
  gui::run_shortcuts(*h.app, typed({"j"}));
  EXPECT_EQ(h.shared->document.lock()->page.index_at(0, 0), 7);
}

// Three presses flip cycling three times, ending on. The trailing release is ignored.
TEST(Keys, TabFlipsOnEveryPressIncludingRepeats) {
  pixoria::testing::Headless h;
  ShortcutInput in = keys({ShortcutKey::Tab, ShortcutKey::Tab, ShortcutKey::Tab});
  in.events.push_back(InputEvent::key_event(ShortcutKey::Tab, false));  // the release does nothing
  gui::run_shortcuts(*h.app, in);
  EXPECT_TRUE(h.app->cycling.on);
}

// Each key is applied alone first, and the draw mode is checked after each. Neither the revision
// nor the undo stack may change through any of them.
TEST(Keys, FunctionKeysSetTheDrawModeWithoutRevision) {
  const std::pair<ShortcutKey, DrawMode> cases[] = {
      {ShortcutKey::F1, DrawMode::Color},   {ShortcutKey::F2, DrawMode::Matte},
      {ShortcutKey::F3, DrawMode::Replace}, {ShortcutKey::F4, DrawMode::Blend},
      {ShortcutKey::F5, DrawMode::Shade},   {ShortcutKey::F6, DrawMode::Cycle},
      {ShortcutKey::F7, DrawMode::Smooth}};
  pixoria::testing::Headless h;
  const uint64_t r0 = h.shared->document.lock()->revision;
  for (const auto& [key, mode] : cases) {
    gui::run_shortcuts(*h.app, keys({key}));
    EXPECT_EQ(h.shared->document.lock()->draw_mode, mode);
  }
  // Several in one frame: applied in F1..F7 order, so the last one listed there wins.
  gui::run_shortcuts(*h.app, keys({ShortcutKey::F6, ShortcutKey::F2}));
  EXPECT_EQ(h.shared->document.lock()->draw_mode, DrawMode::Cycle);
  EXPECT_EQ(h.shared->document.lock()->revision, r0);
  EXPECT_FALSE(h.shared->document.lock()->undo_stack.size());
}

// Z without Ctrl leaves the cleared page at 5. Ctrl+Z restores register 0 and Ctrl+Y redoes the
// fill. With Y listed before Z in one frame, undo still runs first, so the page ends at 5 with one
// undo entry.
TEST(Keys, CtrlZUndoesAndCtrlYRedoesOnlyWithCtrl) {
  pixoria::testing::Headless h;
  h.shared->document.lock()->bg = Color::index(5);
  gui::run_shortcuts(*h.app, typed({"K"}));
  gui::run_shortcuts(*h.app, keys({ShortcutKey::Z}, false));
  EXPECT_EQ(h.shared->document.lock()->page.index_at(0, 0), 5);
  gui::run_shortcuts(*h.app, keys({ShortcutKey::Z}, true));
  EXPECT_EQ(h.shared->document.lock()->page.index_at(0, 0), 0);
  gui::run_shortcuts(*h.app, keys({ShortcutKey::Y}, true));
  EXPECT_EQ(h.shared->document.lock()->page.index_at(0, 0), 5);
  // Both in one frame: undo, then redo.
  gui::run_shortcuts(*h.app, keys({ShortcutKey::Y, ShortcutKey::Z}, true));
  EXPECT_EQ(h.shared->document.lock()->page.index_at(0, 0), 5);
  EXPECT_EQ(h.shared->document.lock()->undo_stack.size(), 1u);
}

// Ctrl+Z typed quickly: Ctrl is already up when the frame reads the input, but the key event
// kept it; a Z that went down without Ctrl still undoes nothing.
TEST(Keys, CtrlHeldWhenTheKeyWentDownCountsAfterItsRelease) {
  // The third key_event argument is whether Ctrl was down at that event. Here the page is first
  // cleared to register 5 so that an undo is visible at (0, 0).
  pixoria::testing::Headless h;
  h.shared->document.lock()->bg = Color::index(5);
  gui::run_shortcuts(*h.app, typed({"K"}));
  ShortcutInput bare;
  bare.events = {InputEvent::key_event(ShortcutKey::Z, true, false),
                 InputEvent::key_event(ShortcutKey::Z, false, false)};
  gui::run_shortcuts(*h.app, bare);
  EXPECT_EQ(h.shared->document.lock()->page.index_at(0, 0), 5);
  // Z undoes the fill, giving 0; the following Y redoes it, giving 5.
  for (const ShortcutKey key : {ShortcutKey::Z, ShortcutKey::Y}) {
    ShortcutInput quick;  // quick.ctrl stays false
    quick.events = {InputEvent::key_event(key, true, true),
                    InputEvent::key_event(key, false, true)};
    gui::run_shortcuts(*h.app, quick);
    EXPECT_EQ(h.shared->document.lock()->page.index_at(0, 0), key == ShortcutKey::Z ? 0 : 5);
  }
}

}  // namespace
