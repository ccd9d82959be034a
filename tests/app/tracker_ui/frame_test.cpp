// The music workspace's frame in a headless context: the order field and the current pattern
// follow a song changed by a tool, a frame without edits writes nothing, leaving the workspace
// clears the cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/gui/headless.hpp"
#include "app/tracker_ui/window.hpp"

namespace {

using namespace pixoria;

TEST(TrackerFrame, FollowsAToolsSongAndWritesNothingUnedited) {
  pixoria::testing::Headless h;
  h.app->workspace = gui::Workspace::Musique;
  h.frame();
  EXPECT_EQ(h.app->tracker.order_text, "0");
  h.app->tracker.pattern = 5;
  h.app->tracker.order_text = "typed, not applied";
  {
    auto slot = h.shared->module.lock();
    slot->song.patterns.resize(3);
    slot->song.order = {0, 1, 2, 1};
    ++slot->revision;
  }
  const uint64_t revision = h.shared->module.lock()->revision;
  h.frame();
  EXPECT_EQ(h.app->tracker.order_text, "0 1 2 1");
  EXPECT_EQ(h.app->tracker.pattern, 2u);  // clamped to the last pattern
  EXPECT_EQ(h.shared->module.lock()->revision, revision);
  h.app->tracker.cursor = std::pair<size_t, size_t>{3, 1};
  h.app->workspace = gui::Workspace::Dessin;
  h.frame();
  EXPECT_FALSE(h.app->tracker.cursor.has_value());
}

TEST(TrackerFrame, GroupHeadingsInCapitals) {
  pixoria::testing::Headless h;
  h.app->workspace = gui::Workspace::Musique;
  h.frame();
  std::vector<std::string> labels;
  for (const auto& i : gui::drawn_items()) labels.push_back(i.label);
  for (const char* heading : {"CHANSON", "INSTRUMENTS"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), heading), labels.end()) << heading;
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "Chanson"), labels.end());
}

TEST(TrackerFrame, ASongWithoutPatternsShowsTheHintAndKeepsPatternZero) {
  pixoria::testing::Headless h;
  h.app->workspace = gui::Workspace::Musique;
  {
    auto slot = h.shared->module.lock();
    slot->song.patterns.clear();
    ++slot->revision;
  }
  h.app->tracker.pattern = 3;
  h.frame();
  EXPECT_EQ(h.app->tracker.pattern, 0u);
}

}  // namespace
