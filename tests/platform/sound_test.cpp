#include "platform/sound.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

namespace pixoria::platform::sound {
namespace {

// A process that ends while a sound plays: SDL's audio thread goes on calling the mixer during
// the exit, after the static objects are destroyed. The handler registered before the first
// playback runs after the mixer would have been destroyed, and holds the exit open long enough
// for the audio thread to come round several times.
void exit_while_playing() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  atexit([] { usleep(400'000); });
  auto frames = std::make_shared<std::vector<int16_t>>(size_t(kRate) * 2 * 10, int16_t(1000));
  Buffer buffer{frames, frames->data(), frames->size() / 2};
  frames.reset();  // the mixer holds the only reference, as the tracker's playback does
  if (!play(Voice::Song, std::move(buffer))) _exit(3);
  usleep(100'000);
  exit(0);
}

TEST(SoundDeathTest, TheProcessEndsCleanlyWhileASoundPlays) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_while_playing(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pixoria::platform::sound
