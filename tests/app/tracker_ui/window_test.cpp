// The plain rules of the tracker window's controls, and the Amiga job's collection.
#include "app/tracker_ui/window.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/tracker/mod_file.hpp"
#include "core/tracker/synth.hpp"
#include "support/wait.hpp"

namespace {

using namespace pixoria;
using tracker_ui::TrackerState;

// Each case pairs the order field's text with the pattern numbers it yields. Anything that is not
// a digit separates numbers, and leading zeros still read as decimal, so "007" gives 7. A number
// above 255 is dropped, as is one too long to hold, so "0 300 1" gives {0, 1}. The reverse
// direction joins the numbers with single spaces.
TEST(TrackerWindow, OrderNumbers) {
  const struct {
    const char* text;
    std::vector<uint8_t> want;
  } cases[] = {
      {"0, 1,2;1", {0, 1, 2, 1}},
      {"0 300 1", {0, 1}},
      {"abc", {}},
      {"", {}},
      {"007 255 256", {7, 255}},
      {"1x2", {1, 2}},
      {"99999999999999999999 3", {3}},
  };
  for (const auto& c : cases) EXPECT_EQ(tracker_ui::parse_order_numbers(c.text), c.want) << c.text;
  EXPECT_EQ(tracker_ui::order_field_text({0, 1, 2, 1}), "0 1 2 1");
}

// Slots are labelled with their number in two hex digits.
TEST(TrackerWindow, PickerShowsUsedSlotsTheGapsAndOneFreeSlot) {
  tracker::Module m = tracker::Module::make_new();
  using E = tracker_ui::PickerEntry;
  // A new module has no used slots, so the picker offers only slot 1, shown empty with a dash.
  EXPECT_EQ(tracker_ui::picker_entries(m), (std::vector<E>{{1, "01 —"}}));
  m.samples[0] = {"flute", tracker::SampleData({1, 2}), 0, 0, 0, 48};
  m.samples[2] = {"kick", tracker::SampleData({1, 2}), 0, 0, 0, 48};
  // With slots 1 and 3 used, the list runs through the gap at 2 and ends at 4, the first free slot
  // after the last used one.
  EXPECT_EQ(tracker_ui::picker_entries(m),
            (std::vector<E>{{1, "01 flute"}, {2, "02 —"}, {3, "03 kick"}, {4, "04 —"}}));
  m.samples[9] = {"voix", tracker::SampleData({1}), 0, 0, 0, 48};
  // Slot 10 is labelled "0A", not "10".
  EXPECT_EQ(tracker_ui::picker_entries(m)[9], (E{10, "0A voix"}));
}

// The stored nibble is two's complement on four bits: 8 to 15 show as -8 to -1, so 15 shows as 15
// - 16 = -1, and stored_finetune undoes it exactly.
TEST(TrackerWindow, FinetuneShownSignedAndStoredAsANibble) {
  const struct {
    uint8_t nibble;
    int shown;
  } cases[] = {{0, 0}, {7, 7}, {8, -8}, {15, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(tracker_ui::shown_finetune(c.nibble), c.shown);
    EXPECT_EQ(tracker_ui::stored_finetune(c.shown), c.nibble);
  }
}

TEST(TrackerWindow, CreateSoundNamesAndSetsTheVolumeOfAnEmptySlotOnly) {
  // An empty slot takes the sound's name and volume 48. Its data equals a direct synth with seed 2
  // x 7919 = 15838.
  const auto saw = tracker_ui::created_sound({}, "saw", 0.4f, 0.5f, 2);
  ASSERT_TRUE(saw);
  EXPECT_EQ(saw->name, "saw");
  EXPECT_EQ(saw->volume, 48);
  EXPECT_EQ(saw->data, tracker::synth_sample("saw", 0.4f, 0.5f, 2 * 7919)->data);
  tracker::Sample quiet = *saw;
  quiet.volume = 20;
  // A filled slot keeps its own name and volume, 20 here; only its data is replaced.
  const auto pad = tracker_ui::created_sound(quiet, "pad", 0.4f, 0.5f, 2);
  ASSERT_TRUE(pad);
  EXPECT_EQ(pad->name, "saw");
  EXPECT_EQ(pad->volume, 20);
  EXPECT_FALSE(pad->data == saw->data);
  // An unknown sound name returns the synth's own error unchanged.
  const auto bad = tracker_ui::created_sound({}, "violon", 0.4f, 0.5f, 2);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), tracker::synth_sample("violon", 0.4f, 0.5f, 0).error());
}

TEST(TrackerWindow, NamesAndSummaries) {
  // The title is lowercased, spaces become hyphens and ".mod" is appended, so an empty title gives
  // just ".mod".
  EXPECT_EQ(tracker_ui::suggested_file_name("Ma Chanson"), "ma-chanson.mod");
  EXPECT_EQ(tracker_ui::suggested_file_name(""), ".mod");
  for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
           {"Chanson", "CHANSON"},
           {"Instruments", "INSTRUMENTS"},
           {"étés à Noël, ça et œuvre ÿ", "ÉTÉS À NOËL, ÇA ET ŒUVRE Ÿ"},
           {"÷ ß 01 ▶", "÷ ß 01 ▶"},  // no capital of their own, kept
       })
    EXPECT_EQ(tracker_ui::group_heading(name), shown) << name;
  EXPECT_EQ(tracker_ui::wav_instrument_name("/x/Voix.wav"), "Voix");
  // The instrument name is the file's stem, cut to 22 characters (a to v).
  EXPECT_EQ(tracker_ui::wav_instrument_name("/x/abcdefghijklmnopqrstuvwxyz.wav"),
            "abcdefghijklmnopqrstuv");
  EXPECT_EQ(tracker_ui::wav_instrument_name("/x/"), "");
  // first_characters counts characters, not UTF-8 bytes, so 20 accented characters stay whole.
  EXPECT_EQ(tracker_ui::first_characters("été à la mer du nord, vingt-cinq", 20),
            "été à la mer du nord");
  // The title row's 20 characters are the file's 20 bytes: each é is one Latin-1 byte there.
  std::string accents;
  for (int i = 0; i < 21; ++i) accents += "é";
  tracker::Module song = tracker::Module::make_new();
  song.title = tracker_ui::first_characters(accents, 20);
  const auto mod = tracker::write_mod(song);
  EXPECT_EQ(std::string(mod.begin(), mod.begin() + 20), std::string(20, '\xE9'));
  EXPECT_EQ(tracker::read_mod(mod)->title, song.title);
  tracker::Sample s;
  // The summary texts are French: "vide" when there is no data, and a byte count otherwise.
  EXPECT_EQ(tracker_ui::sample_summary(s), "vide");
  s.data = tracker::SampleData(std::vector<int8_t>(4712, 1));
  EXPECT_EQ(tracker_ui::sample_summary(s), "4712 octets");
  s.loop_len = 3;
  // A nonzero loop length adds the loop note.
  EXPECT_EQ(tracker_ui::sample_summary(s), "4712 octets, en boucle");
}

// Collects the job frame after frame until it is gone, within a deadline.
bool collect_within(TrackerState& st) {
  return test::eventually(
      [&] {
        tracker_ui::collect_amiga_job(st);
        return !st.amiga_job;
      },
      std::chrono::seconds(30));
}

TEST(TrackerWindow, AmigaJobTextOrErreurOnceCollected) {
  TrackerState st;
  st.status = "envoi vers l'Amiga…";
  // The job waits on a shared future, so the test decides when it may finish.
  std::promise<void> go;
  auto gate = go.get_future().share();
  tracker_ui::start_amiga_job(st, [gate] {
    gate.wait();
    return std::string("musique : jouée sur l'Amiga");
  });
  tracker_ui::collect_amiga_job(st);  // still running: nothing changes
  EXPECT_TRUE(st.amiga_job.has_value());
  EXPECT_EQ(st.status, "envoi vers l'Amiga…");
  // Releasing the gate lets the job return; its text replaces the status once collected.
  go.set_value();
  ASSERT_TRUE(collect_within(st));
  EXPECT_EQ(st.status, "musique : jouée sur l'Amiga");

  // A job that throws does not reach the test; collecting it sets the status to "erreur".
  tracker_ui::start_amiga_job(st, []() -> std::string { throw std::runtime_error("x"); });
  ASSERT_TRUE(collect_within(st));
  EXPECT_EQ(st.status, "erreur");
}

}  // namespace
