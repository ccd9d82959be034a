// Any bytes through the WAV reader; an instrument read is whole words of at most 131070 bytes
// that play once at full volume.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/tracker/mod_file.hpp"
#include "core/tracker/wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria;
  auto sample = tracker::read_wav(std::span<const uint8_t>(data, size));
  if (!sample) return 0;
  const size_t n = sample->data.size();
  if (n % 2 != 0 || n > tracker::kMaxSampleBytes + 1) std::abort();
  if (sample->volume != 64 || sample->loop_len != 0 || sample->name != "wav") std::abort();
  return 0;
}
