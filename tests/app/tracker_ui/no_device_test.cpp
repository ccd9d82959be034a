// Playback without a sound device: the status gives SDL's own text, nothing plays, and the WAV
// file is written all the same. A program of its own, since the device is opened once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/tracker_ui/playback.hpp"
#include "platform/paths.hpp"

namespace {

using namespace pixoria;

TEST(TrackerPlaybackWithoutDevice, StatusShowsTheSoundLayersError) {
  const auto dir = std::filesystem::temp_directory_path() / "pixoria-no-device-test";
  std::filesystem::create_directories(dir);
  setenv("TMPDIR", dir.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "aucun-pilote", 1);
  tracker_ui::TrackerState st;
  tracker_ui::play_on_pc(st, tracker::Module::make_new());
  EXPECT_FALSE(st.song_player.has_value());
  EXPECT_FALSE(st.status.empty());
  EXPECT_EQ(st.status.find("écoute"), std::string::npos) << st.status;
  EXPECT_TRUE(std::filesystem::exists(*platform::paths::private_temp_dir() / "pixoria-ecoute.wav"));
  tracker_ui::preview_note(st, tracker::Module::make_new(), 1, 214);  // silent failure
  EXPECT_FALSE(st.note_player.has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
