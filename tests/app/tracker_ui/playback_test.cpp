// Playback on the PC through SDL's dummy audio driver: the rendered WAV in the private temporary
// folder, the status, the position found in the timeline, and the note module.
#include "app/tracker_ui/playback.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/engine/file_io.hpp"
#include "core/tracker/paula.hpp"
#include "core/tracker/wav.hpp"
#include "platform/paths.hpp"

namespace {

using namespace pixoria;
using tracker::TimelineEntry;
using tracker_ui::PlayPosition;

// Each entry holds a first field, a start time in seconds and a row. The answer is the last entry
// whose time is at or before t: 0.11 is still row 0, 0.12 is row 1, and 5.0 is past the end, so it
// gives the last entry. A time before the first entry still gives the first. An empty timeline
// gives nullopt.
TEST(TrackerPlayback, PositionIsTheLastRowStartedByThen) {
  const std::vector<TimelineEntry> timeline = {{0, 0.0f, 0}, {0, 0.12f, 1}, {1, 0.24f, 0}};
  const struct {
    float t;
    std::optional<PlayPosition> want;
  } cases[] = {{-1.0f, PlayPosition{0, 0}},
               {0.0f, PlayPosition{0, 0}},
               {0.11f, PlayPosition{0, 0}},
               {0.12f, PlayPosition{0, 1}},
               {5.0f, PlayPosition{1, 0}}};
  for (const auto& c : cases) EXPECT_EQ(tracker_ui::play_position(timeline, c.t), c.want) << c.t;
  EXPECT_EQ(tracker_ui::play_position({}, 1.0f), std::nullopt);
}

// Row 0 and row 11 both need no scroll, while row 40 scrolls by 480.
TEST(TrackerPlayback, FollowOffsetKeepsThePlayedRowInSight) {
  EXPECT_EQ(tracker_ui::follow_offset(0), 0.0f);
  EXPECT_EQ(tracker_ui::follow_offset(11), 0.0f);
  EXPECT_EQ(tracker_ui::follow_offset(40), 480.0f);
}

// The note module empties the title and keeps the song's sample data shared rather than copied. It
// has one pattern and an order of just {0}, with the note at row 0, channel 0.
TEST(TrackerPlayback, NoteModuleHoldsOneNoteWithTheSongsInstruments) {
  tracker::Module song = tracker::Module::make_new();
  song.title = "x";
  song.samples[2].data = tracker::SampleData({1, 2, 3});
  const tracker::Module m = tracker_ui::note_module(song, 3, 214);
  EXPECT_EQ(m.title, "");
  EXPECT_TRUE(m.samples[2].data.shares(song.samples[2].data));
  EXPECT_EQ(m.patterns.size(), 1u);
  EXPECT_EQ(m.patterns[0].rows[0][0], (tracker::Cell{214, 3, 0, 0}));
  EXPECT_EQ(m.order, std::vector<uint8_t>{0});
}

// TMPDIR points into a test folder, so the private temporary folder and its WAV files land there.
// The dummy driver lets SDL open a device without sound hardware.
TEST(TrackerPlayback, ANewSongPlaysItsWavAndStopsOnRequest) {
  const auto dir = std::filesystem::temp_directory_path() / "pixoria-playback-test";
  std::filesystem::create_directories(dir);
  setenv("TMPDIR", dir.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  tracker_ui::TrackerState st;
  tracker_ui::play_on_pc(st, tracker::Module::make_new());
  ASSERT_TRUE(st.song_player.has_value()) << st.status;
  // An empty song is 64 rows of 6 ticks of 882 frames, which is 338688 frames. At 44100 Hz that is
  // about 7.68 s, shown as 8 s.
  EXPECT_EQ(st.status, "écoute sur le PC : 8 s");
  EXPECT_EQ(st.song_player->timeline.size(), 64u);
  const auto wav = file_io::read_whole(
      (*platform::paths::private_temp_dir() / "pixoria-ecoute.wav").string(), 1u << 30);
  ASSERT_TRUE(wav);
  // Each frame takes 4 bytes, which follows from the same 64 × 6 × 882 count.
  EXPECT_EQ(wav->size(), tracker::kWavHeaderBytes + 64 * 6 * 882 * 4);
  EXPECT_TRUE(platform::sound::playing(st.song_player->process));
  const auto process = st.song_player->process;
  st.stop_player();
  EXPECT_FALSE(st.song_player.has_value());
  EXPECT_FALSE(platform::sound::playing(process));
  // With song_player already empty, this second stop must be a no-op.
  st.stop_player();  // nothing plays: nothing happens

  // A song with sound: the file holds the renderer's frames, byte for byte, and the device plays
  // the same frames.
  tracker::Module tune = tracker::Module::make_new();
  std::vector<int8_t> wave(2000);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = int8_t(int(i * 7 % 200) - 100);
  tune.samples[0] = {"onde", tracker::SampleData(wave), 0, 2000, 0, 64};
  tune.patterns[0].rows[0][0] = {428, 1, 0, 0};
  tune.patterns[0].rows[16][1] = {214, 1, 0x4, 0x46};
  tune.patterns[0].rows[32][2] = {320, 1, 0xE, 0x00};
  tracker_ui::play_on_pc(st, tune);
  ASSERT_TRUE(st.song_player.has_value()) << st.status;
  const auto tune_wav = file_io::read_whole(
      (*platform::paths::private_temp_dir() / "pixoria-ecoute.wav").string(), 1u << 30);
  ASSERT_TRUE(tune_wav);
  // The file must equal the renderer's own output at the same rate and the same 600 passed to
  // render_wav.
  const auto frames = tracker::render_paula(tune, 44100, 600);
  EXPECT_TRUE(*tune_wav == tracker::write_wav(frames, 44100));
  const auto sound = tracker_ui::render_wav(tune, 600);
  EXPECT_TRUE(
      std::equal(frames.begin(), frames.end(), sound.frames().begin(), sound.frames().end()));
  const auto buffer = sound.buffer();
  ASSERT_EQ(buffer.frames, frames.size());
  // The device buffer holds the same frames in memory, 4 bytes a frame, as the file.
  EXPECT_EQ(std::memcmp(buffer.samples, frames.data(), frames.size() * 4), 0);
  st.stop_player();

  // A file that cannot be written: its error in the status, nothing plays, and the previous
  // status is gone.
  const auto ecoute = *platform::paths::private_temp_dir() / "pixoria-ecoute.wav";
  std::filesystem::remove(ecoute);
  // A folder now stands at the WAV's path, so writing the file fails.
  std::filesystem::create_directory(ecoute);
  tracker_ui::play_on_pc(st, tune);
  EXPECT_FALSE(st.song_player.has_value());
  EXPECT_NE(st.status.find("pixoria-ecoute.wav"), std::string::npos) << st.status;
  std::filesystem::remove(ecoute);

  tracker::Module song = tracker::Module::make_new();
  song.samples[0].data = tracker::SampleData(std::vector<int8_t>(100, 50));
  tracker_ui::preview_note(st, song, 1, 214);
  ASSERT_TRUE(st.note_player.has_value());
  const auto note = file_io::read_whole(
      (*platform::paths::private_temp_dir() / "orv-note.wav").string(), 1u << 30);
  ASSERT_TRUE(note);
  // The preview renders 52920 frames, which is 1.2 s at 44100 Hz.
  EXPECT_EQ(note->size(), tracker::kWavHeaderBytes + 52920 * 4);
  const auto first = *st.note_player;
  tracker_ui::preview_note(st, song, 1, 214);
  // Starting a preview first stops any preview still playing.
  EXPECT_FALSE(platform::sound::playing(first));  // the second preview cuts the first
  std::filesystem::remove_all(dir);
}

}  // namespace
