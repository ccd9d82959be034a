// Any bytes through the MOD reader; a module read is written, read again and written again to the
// same bytes with the same song, and a moment of it renders to as many frames as its sound-free
// count says.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/tracker/mod_file.hpp"
#include "core/tracker/paula.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria;
  auto song = tracker::read_mod(std::span<const uint8_t>(data, size));
  if (!song) return 0;
  const auto once = tracker::write_mod(*song);
  auto again = tracker::read_mod(once);
  if (!again || tracker::write_mod(*again) != once) std::abort();
  // An empty order is written as one position of pattern 0; patterns no position plays (named
  // only past the song's length in the order table) are not written.
  if (!song->order.empty() && again->order != song->order) std::abort();
  for (const uint8_t p : song->order)
    if (again->patterns.at(p) != song->patterns.at(p)) std::abort();
  const auto frames = tracker::render_paula(*song, 8000, 0.25f);
  if (frames.size() != tracker::song_frames(*song, 8000, 0.25f)) std::abort();
  // Each row once, and again only after a pattern loop's jump back, of which there are at most
  // kLoopJumps in a song.
  if (tracker::song_timeline(*song).size() >
      (song->order.size() + tracker::kLoopJumps) * tracker::kRows)
    std::abort();
  return 0;
}
