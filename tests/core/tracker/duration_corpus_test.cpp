// Song lengths against openmpt123 over a corpus of random modules of jumps, breaks, speeds,
// tempos and E commands (written by duration_corpus.py, which says what it leaves out).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/tracker/mod_file.hpp"
#include "core/tracker/paula.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"
#include "support/tracker_peers.hpp"

namespace {

using namespace pixoria;

TEST(DurationCorpus, RenderedLengthsMatchOpenmptWithinAMillisecond) {
  test::TempDir dir;
  const std::string script =
      std::string(PIXORIA_SOURCE_DIR) + "/tests/core/tracker/duration_corpus.py";
  test::capture("python3 '" + script + "' '" + dir.path().string() + "' 50 16");
  size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string path = entry.path().string();
    const auto song = tracker::read_mod(test::read_bytes(path));
    ASSERT_TRUE(song.has_value()) << path;
    const double ours = double(tracker::render_paula(*song, 44100, 60).size()) / 44100;
    const double peer = test::openmpt_seconds(path);
    // openmpt123 truncates to the millisecond.
    EXPECT_NEAR(ours, peer, 0.001 + 1e-9) << entry.path().filename();
    EXPECT_EQ(tracker::song_frames(*song, 44100, 60), uint64_t(std::llround(ours * 44100)));
    ++checked;
  }
  EXPECT_GT(checked, 0u) << "the corpus script wrote nothing";
}

}  // namespace
