// The window's copy of the song against the tools: a frame is cut in its two halves (copy, then
// write-back) with a tool body run between them, and no change of either side may be lost.
#include "app/tracker_ui/sync.hpp"

#include <gtest/gtest.h>

#include "app/mcp/tools/music.hpp"

namespace {

using namespace pixoria;
using tracker_ui::EditCell;
using tracker_ui::EditSampleVolume;
using tracker_ui::TrackerState;

std::shared_ptr<SharedState> shared_state() {
  return SharedState::create(Document(ScreenMode::PalLores, 320, 256));
}

// The tool writes row 0 of pattern 0 as pattern text.
void tool_writes(SharedState& s, const std::string& text) {
  mcp::ModPatternParams p;
  p.index = 0;
  p.rows = text;
  const auto r = mcp::mod_pattern(s, p);
  ASSERT_FALSE(r.is_error.value_or(false));
}

tracker::Cell cell_at(SharedState& s, size_t row, size_t channel) {
  return s.module.lock()->song.patterns[0].rows[row][channel];
}

TEST(TrackerSync, AToolEditBetweenTheHalvesOfAFrameSurvivesThePersonsEdit) {
  const auto s = shared_state();
  TrackerState st;
  tracker_ui::take_copy(st, *s);
  tracker_ui::edit(st, EditCell{0, 5, 1, {214, 1, 0, 0}});
  tracker_ui::edit(st, EditSampleVolume{0, 40});
  tool_writes(*s, "00 | C-2 02 ... | | |");  // another cell
  tracker_ui::write_back(st, *s);
  EXPECT_EQ(cell_at(*s, 5, 1), (tracker::Cell{214, 1, 0, 0}));
  EXPECT_EQ(cell_at(*s, 0, 0), (tracker::Cell{428, 2, 0, 0}));
  EXPECT_EQ(s->module.lock()->song.samples[0].volume, 40);
  // The copy is the song as written back; the next frame does not copy again.
  EXPECT_EQ(st.copy, s->module.lock()->song);
  EXPECT_EQ(st.copy_revision, s->module.lock()->revision);
}

TEST(TrackerSync, OnTheSameCellThePersonWins) {
  const auto s = shared_state();
  TrackerState st;
  tracker_ui::take_copy(st, *s);
  tracker_ui::edit(st, EditCell{0, 0, 0, {214, 1, 0, 0}});
  tool_writes(*s, "00 | C-2 02 ... | | |");
  tracker_ui::write_back(st, *s);
  EXPECT_EQ(cell_at(*s, 0, 0), (tracker::Cell{214, 1, 0, 0}));
}

TEST(TrackerSync, AFrameWithoutEditsWritesNothingAndTheToolShowsNext) {
  const auto s = shared_state();
  TrackerState st;
  tracker_ui::take_copy(st, *s);
  const uint64_t before = s->module.lock()->revision;
  tool_writes(*s, "00 | C-2 02 ... | | |");
  tracker_ui::write_back(st, *s);
  EXPECT_EQ(s->module.lock()->revision, before + 1);  // only the tool's
  tracker_ui::take_copy(st, *s);
  EXPECT_EQ(st.copy.patterns[0].rows[0][0], (tracker::Cell{428, 2, 0, 0}));
}

TEST(TrackerSync, TheCopySharesTheSoundOfEverySample) {
  const auto s = shared_state();
  {
    auto slot = s->module.lock();
    slot->song.samples[3].data = tracker::SampleData(std::vector<int8_t>(131070, 5));
    ++slot->revision;
  }
  TrackerState st;
  tracker_ui::take_copy(st, *s);
  tracker_ui::edit(st, EditCell{0, 1, 1, {214, 4, 0, 0}});
  tracker_ui::write_back(st, *s);
  EXPECT_TRUE(st.copy.samples[3].data.shares(s->module.lock()->song.samples[3].data));
}

}  // namespace

namespace {

TEST(TrackerEdits, OrderGrowsThePatternsAndPlusStopsAt64) {
  tracker::Module m = tracker::Module::make_new();
  m.patterns.resize(2);
  tracker_ui::apply_edit(m, tracker_ui::EditOrder{{0, 5}});
  EXPECT_EQ(m.patterns.size(), 6u);
  EXPECT_EQ(m.order, (std::vector<uint8_t>{0, 5}));
  tracker_ui::apply_edit(m, tracker_ui::EditOrder{{255}});  // kept as written: past 64
  EXPECT_EQ(m.patterns.size(), 256u);
  tracker_ui::apply_edit(m, tracker_ui::EditAddPattern{});
  EXPECT_EQ(m.patterns.size(), 256u);
  m.patterns.resize(63);
  tracker_ui::apply_edit(m, tracker_ui::EditAddPattern{});
  EXPECT_EQ(m.patterns.size(), 64u);
  // An edit of a pattern or slot the song no longer has does nothing.
  tracker_ui::apply_edit(m, tracker_ui::EditCell{99, 0, 0, {214, 1, 0, 0}});
  tracker_ui::apply_edit(m, tracker_ui::EditSampleVolume{40, 3});
  EXPECT_EQ(m.patterns.size(), 64u);
}

}  // namespace
