// Any bytes as the module of an intro floppy, through the intro player's own 68000 code under
// qemu-m68k: its check (replay_init) takes exactly the modules whose song has a position and
// whose patterns lie in the data, and 200 ticks of one taken touch nothing outside the data and
// point every sound channel inside it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "m68k_harness.hpp"

namespace {

constexpr size_t kSongLength = 950, kOrder = 952, kPatterns = 1084;
constexpr uint32_t kTicks = 200;
constexpr size_t kTickBytes = 8 + 4 * 10 + 4 * 6;

bool playable(const uint8_t* data, size_t size) {
  if (size < kPatterns || data[kSongLength] == 0) return false;
  const uint8_t highest = *std::max_element(data + kOrder, data + kOrder + 128);
  return kPatterns + (size_t(highest) + 1) * 1024 <= size;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria::fuzz_m68k;
  const Run r = run(1, kTicks, data, size);
  if (r.out.size() < 4) fail("pas de réponse de la vérification");
  const bool taken = get32(r.out, 0) == 0;
  if (taken != playable(data, size)) fail("la vérification ne suit pas la règle");
  if (!taken) return 0;
  if (r.out.size() != 8 + kTicks * kTickBytes) fail("ticks manquants");
  const uint64_t base = get32(r.out, 4), end = base + size;
  auto inside = [&](uint32_t start, uint32_t words) {
    return start == 0 || (start >= base && start + 2 * uint64_t(words) <= end);
  };
  for (size_t t = 0; t < kTicks; ++t) {
    const size_t at = 8 + t * kTickBytes;
    for (size_t c = 0; c < 4; ++c) {
      if (!inside(get32(r.out, at + 8 + 10 * c), get16(r.out, at + 12 + 10 * c))) {
        fail("canal lancé hors du module");
      }
      if (!inside(get32(r.out, at + 48 + 6 * c), get16(r.out, at + 52 + 6 * c))) {
        fail("boucle hors du module");
      }
    }
  }
  return 0;
}
