// What closing would lose: the document against what it held when it was last saved or opened.
// Going back to that state (undo, the frame it was on, the spare page swapped back) loses
// nothing; a change of the page, a frame, the palette, the cycle ranges or the mode does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "support/files.hpp"
#include "support/ops.hpp"

namespace {

using namespace pixoria;

// Paints one pixel through apply_ops, the same path an edit takes; if the op fails, the ASSERT
// fails the test and returns only from this helper.
void paint(Document& d) {
  const std::vector<Op> ops = {test::pixel(3, 4, ColorSpec::index(7))};
  ASSERT_FALSE(d.apply_ops(ops).error.has_value());
}

// Each case starts from a fresh document, so the state that counts as saved is the one the
// constructor makes.
TEST(UnsavedPage, WhatChangesTheDocumentAndWhatBringsItBack) {
  struct Case {
    const char* name;
    std::function<void(Document&)> act;
    bool unsaved;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Document&) {}, false},
      {"a painted pixel", paint, true},
      {"a pixel painted, then undone",
       [](Document& d) {
         paint(d);
         // The undo brings back exactly the saved state, so nothing would be lost.
         d.undo();
       },
       false},
      {"painted, undone, redone",
       [](Document& d) {
         paint(d);
         d.undo();
         d.redo();
       },
       true},
      {"a raised revision alone", [](Document& d) { ++d.revision; }, false},
      {"frames added", [](Document& d) { ASSERT_TRUE(d.add_frames(3, true)); }, true},
      {"a palette register",
       [](Document& d) {
         // A raised revision alone is no change, so only the flipped register makes this case
         // unsaved.
         d.palette[5] ^= 1;
         ++d.revision;
       },
       true},
      {"a cycle range",
       [](Document& d) {
         // at(0) assumes the start document has at least one cycle range.
         d.cycles.at(0).rate = 3.0f;
         ++d.revision;
       },
       true},
      {"the spare page swapped twice",
       [](Document& d) {
         // The second swap puts back the page that was there at the start.
         d.swap_spare();
         d.swap_spare();
       },
       false},
      {"the spare page swapped in",
       [](Document& d) {
         // One changed index in the spare is enough to count once it becomes the page.
         d.spare.set_index(0, 0, 2);
         d.swap_spare();
       },
       true},
      {"a new page", [](Document& d) { d.new_page(ScreenMode::PalLores, 320, 256); }, true},
  };
  for (const Case& c : cases) {
    Document d(ScreenMode::PalLores, 320, 256);
    EXPECT_FALSE(d.has_unsaved_changes()) << "the start document";
    c.act(d);
    EXPECT_EQ(d.has_unsaved_changes(), c.unsaved) << c.name;
    // Whatever the case did, marking it saved must clear the flag.
    d.mark_saved(true);
    EXPECT_FALSE(d.has_unsaved_changes()) << c.name << ", then saved";
  }
}

TEST(UnsavedPage, FramesAreSavedOnlyWithAnAnimationAndMovingBetweenThemIsNoChange) {
  Document d(ScreenMode::PalLores, 320, 256);
  ASSERT_TRUE(d.add_frames(2, true));
  // Saving without frames keeps only the page, so the other two frames still count as unsaved.
  d.mark_saved(false);
  EXPECT_TRUE(d.has_unsaved_changes()) << "a file of the page alone keeps no other frame";
  d.mark_saved(true);
  d.goto_frame(2);
  d.goto_frame(0);
  d.goto_frame(1);
  EXPECT_FALSE(d.has_unsaved_changes());
  paint(d);
  // Leaving the painted frame stores it in the frame list, which then differs from the saved one.
  d.goto_frame(0);
  EXPECT_TRUE(d.has_unsaved_changes());
}

TEST(UnsavedPage, AFileOpenedCountsAsSavedAndAFailedOneChangesNothing) {
  test::TempDir dir;
  const std::string path = (dir.path() / "page.png").string();
  Document d(ScreenMode::PalLores, 320, 256);
  paint(d);
  ASSERT_TRUE(d.save_file(path, false, 1));
  EXPECT_TRUE(d.has_unsaved_changes()) << "a save that nobody marked";
  paint(d);
  ASSERT_TRUE(d.load_file(path));
  EXPECT_FALSE(d.has_unsaved_changes());
  paint(d);
  d.page.set_index(9, 9, 3);
  ++d.revision;
  // A failed load must not reset the saved state, so the changes made since the last load still
  // count.
  ASSERT_FALSE(d.load_file((dir.path() / "absent.png").string()));
  EXPECT_TRUE(d.has_unsaved_changes());
}

}  // namespace
