// Intro data files as the builder writes them, then damaged where the input says (its header,
// tables and Copper list overwritten, the file cut short), through the intro player's own 68000
// code under qemu-m68k: the files built pass its header check (intro_check), and 60 frames of
// any file that passes touch nothing outside the data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/formats/intro.hpp"
#include "m68k_harness.hpp"

namespace {

using namespace pixoria;
using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

Bytes build(size_t pages, uint32_t height, uint32_t colors, std::vector<intro::IntroStep> steps,
            const char* text, size_t module_bytes) {
  std::vector<Surface> surfaces;
  for (size_t p = 0; p < pages; ++p) {
    surfaces.push_back(Surface::new_indexed(320, height, uint8_t(p % colors)));
  }
  Palette palette{};
  const Bytes module(module_bytes, 0x5A);
  intro::IntroSpec spec;
  spec.height = height;
  spec.pages = surfaces;
  spec.steps = steps;
  spec.palette = &palette;
  spec.text = text;
  spec.colors = colors;
  spec.module = module;
  auto d = intro::build_intro(spec);
  if (!d) fail("l'intro de départ ne se construit pas");
  return *d;
}

// A logo and two scenes of steps, small enough that 16-bit offsets reach every byte.
const std::vector<Bytes>& bases() {
  static const std::vector<Bytes> b = {
      build(1, 16, 2, {}, "", 0),
      build(2, 16, 8, {{0, 2, 0}, {1, 3, 1}}, "ab", 64),
      build(3, 24, 32, {{2, 1, 1}, {0, 65535, 0}, {1, 1, 0}}, "", 0),
  };
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria::fuzz_m68k;
  if (size < 3) return 0;
  Bytes file = bases()[data[0] % bases().size()];
  // Then: how many bytes to cut from the end, and 16-bit offsets each with a 32-bit value.
  const size_t cut = (size_t(data[1]) << 8 | data[2]) % (file.size() + 1);
  for (size_t at = 3; at + 6 <= size; at += 6) {
    const size_t offset = (size_t(data[at]) << 8 | data[at + 1]) % (file.size() - 3);
    for (size_t k = 0; k < 4; ++k) file[offset + k] = data[at + 2 + k];
  }
  file.resize(file.size() - cut);
  const bool whole = cut == 0 && size < 9;
  const Run r = run(0, 60, file.data(), file.size());
  if (r.out.size() < 4) fail("pas de réponse de la vérification");
  if (whole && get32(r.out, 0) != 0) fail("une intro construite est refusée");
  return 0;
}
