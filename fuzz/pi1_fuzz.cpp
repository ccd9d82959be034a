// Any bytes through the PI1 reader; a picture read in STE colours is written back unchanged but
// for the unused top nibble of each palette word.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/formats/atari.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria;
  const std::span<const uint8_t> bytes(data, size);
  auto st = atari::read_pi1(bytes, false);
  auto ste = atari::read_pi1(bytes, true);
  if (bool(st) != bool(ste)) std::abort();
  if (ste) {
    const auto file = atari::write_pi1(ste->surface, ste->palette, true);
    if (file.size() != atari::kPi1Bytes) std::abort();
    for (size_t i = 0; i < atari::kPi1Bytes; ++i) {
      const bool top_nibble = i >= 2 && i < 34 && i % 2 == 0;
      const uint8_t want = top_nibble ? data[i] & 0x0F : data[i];
      if (file[i] != want) std::abort();
    }
    if (!(st->surface == ste->surface)) std::abort();
  }
  return 0;
}
