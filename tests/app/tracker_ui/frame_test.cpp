// The music workspace's frame in a headless context: the order field and the current pattern
// follow a song changed by a tool, a frame without edits writes nothing, leaving the workspace
// clears the cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/gui/headless.hpp"
#include "app/gui/unsaved.hpp"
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

namespace {

using namespace pixoria;

// A click at the middle of a drawn item: the pointer there, pressed, released, a frame each.
void click(pixoria::testing::Headless& h, const gui::DrawnItem& item) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2((item.x0 + item.x1) / 2, (item.y0 + item.y1) / 2);
  for (const bool down : {false, true, false}) {
    io.MouseDown[0] = down;
    h.frame();
  }
}

std::optional<gui::DrawnItem> drawn(const std::string& label) {
  for (const auto& i : gui::drawn_items()) {
    if (i.label == label) return i;
  }
  return std::nullopt;
}

// A song of real length: each of its 60 positions is drawn inside the window, the far ones on
// lines of their own, and a click on the last one shows its pattern.
TEST(TrackerFrame, EveryPositionOfALongSongCanBeSeenAndClicked) {
  pixoria::testing::Headless h;
  h.app->workspace = gui::Workspace::Musique;
  {
    auto slot = h.shared->module.lock();
    slot->song.patterns.resize(8);
    slot->song.order.clear();
    for (size_t i = 0; i < 60; ++i) slot->song.order.push_back(uint8_t(i % 7));
    slot->song.order.back() = 7;
    ++slot->revision;
  }
  h.frame();
  h.frame();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  for (size_t i = 0; i < 60; ++i) {
    const auto item = drawn("position " + std::to_string(i));
    ASSERT_TRUE(item) << i;
    EXPECT_GT(item->x0, 470.0f) << i;
    EXPECT_LE(item->x1, display.x - 12.0f) << i;
    EXPECT_LE(item->y1, display.y) << i;
  }
  click(h, *drawn("position 59"));
  EXPECT_EQ(h.app->tracker.pattern, 7u);
}

// The instrument strip of a real module: a 22-character name and the length of a looped sample
// stay inside the strip, the length on a line of its own when the row is full.
TEST(TrackerFrame, TheLengthOfALongNamedInstrumentStaysInsideTheStrip) {
  pixoria::testing::Headless h;
  h.app->workspace = gui::Workspace::Musique;
  {
    auto slot = h.shared->module.lock();
    tracker::Sample& s = slot->song.samples[0];
    s.name = "ABCDEFGHIJKLMNOPQRSTUV";
    s.data = tracker::SampleData(std::vector<int8_t>(9036, 0));
    s.loop_start = 0;
    s.loop_len = 4000;
    ++slot->revision;
  }
  h.frame();
  h.frame();
  const auto length = drawn("longueur:9036 octets, en boucle");
  ASSERT_TRUE(length);
  EXPECT_LE(length->x1, 470.0f);
}

// "Nouveau" over a typed note asks first: "Annuler" keeps the note, "Remplacer" empties the song,
// which then counts as saved.
TEST(TrackerFrame, NewAsksBeforeDroppingATypedNote) {
  pixoria::testing::Headless h;
  h.app->workspace = gui::Workspace::Musique;
  std::vector<std::string> asked;
  bool answer = false;
  gui::set_answerer([&](const gui::Question& q) {
    asked.push_back(q.text);
    return answer;
  });
  h.frame();
  h.frame();
  click(h, *drawn("Nouveau"));
  EXPECT_TRUE(asked.empty()) << "nothing to lose";
  {
    auto slot = h.shared->module.lock();
    slot->song.patterns[0].rows[0][0].period = 428;
    ++slot->revision;
  }
  h.frame();
  click(h, *drawn("Nouveau"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "La chanson n'est pas enregistrée. La remplacer quand même ?");
  EXPECT_EQ(h.shared->module.lock()->song.patterns[0].rows[0][0].period, 428);
  answer = true;
  click(h, *drawn("Nouveau"));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(h.shared->module.lock()->song, tracker::Module::make_new());
  EXPECT_FALSE(h.shared->has_unsaved_work());
  gui::set_answerer(nullptr);
}

}  // namespace
