// The ProTracker replay rules as openmpt123 and xmp play them: finetune, vibrato and arpeggio
// against the channel's own period, and the E commands, tremolo and glissando, each in a small
// module made here. For each: the length as both peers count it, and the sound against
// openmpt123's A500 (no volume ramping), mono, at the best lag and one fitted gain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/tracker/mod_file.hpp"
#include "core/tracker/paula.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"
#include "support/tracker_peers.hpp"

namespace replay_peers {
namespace {

using namespace pixoria;
using namespace pixoria::tracker;

// A looped sine of 64 bytes and a one-shot fading sine of 6000 bytes: smooth sounds, whose pitch
// and start show without the two players' ways of making the highest frequencies.
Module base_song(size_t patterns = 1) {
  Module m = Module::make_new();
  m.patterns.resize(patterns);
  std::vector<int8_t> sine(64), fade(6000);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = int8_t(std::lround(100 * std::sin(2 * 3.14159265358979 * double(i) / 64)));
  for (size_t i = 0; i < fade.size(); ++i)
    fade[i] = int8_t(std::lround(110 * (1 - double(i) / 6000) *
                                 std::sin(2 * 3.14159265358979 * double(i) / 40)));
  m.samples[0] = Sample{"sinus", SampleData(sine), 0, 64, 0, 64};
  m.samples[1] = Sample{"fondu", SampleData(fade), 0, 0, 0, 48};
  m.order = {0};
  return m;
}

void put(Module& m, size_t row, size_t ch, Cell c, size_t pattern = 0) {
  m.patterns[pattern].rows[row][ch] = c;
}

// Ends the song after `rows` rows of pattern 0, going back to its start.
void end_after(Module& m, size_t rows) { put(m, rows - 1, 3, {0, 0, 0xB, 0x00}); }

std::vector<int16_t> wav_samples(const std::string& path) {
  const auto wav = test::read_bytes(path);
  std::vector<int16_t> out;
  if (wav.size() <= 44) return out;
  out.resize((wav.size() - 44) / 2);
  std::memcpy(out.data(), wav.data() + 44, out.size() * 2);
  return out;
}

struct Case {
  const char* name;
  std::function<void(Module&)> make;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"finetune on every note",
       [](Module& m) {
         m.samples[0].finetune = 6;
         m.samples[1].finetune = 0xA;  // -6
         for (size_t r = 0; r < 24; ++r) {
           put(m, r, 0, {PERIODS[(r * 5) % 24], 1, 0, 0});
           if (r % 4 == 0) put(m, r, 1, {PERIODS[(r * 7 + 3) % 24], 2, 0, 0});
         }
         end_after(m, 24);
       }},
      {"vibrato then empty rows",
       [](Module& m) {
         put(m, 0, 0, {254, 1, 0x4, 0x8F});
         put(m, 1, 0, {0, 0, 0x4, 0x00});
         end_after(m, 16);
       }},
      {"vibrato on a finetuned note, then an arpeggio",
       [](Module& m) {
         m.samples[0].finetune = 3;
         put(m, 0, 0, {320, 1, 0x4, 0x6C});
         put(m, 1, 0, {0, 0, 0x6, 0x01});
         put(m, 4, 0, {0, 0, 0x0, 0x47});
         end_after(m, 12);
       }},
      {"slide then arpeggio",
       [](Module& m) {
         put(m, 0, 0, {428, 1, 0x1, 0x03});
         put(m, 1, 0, {0, 0, 0x1, 0x03});
         put(m, 2, 0, {0, 0, 0x0, 0x37});
         put(m, 3, 0, {0, 0, 0x0, 0x37});
         put(m, 5, 0, {0, 0, 0x2, 0x05});
         put(m, 6, 0, {0, 0, 0x0, 0x0C});
         end_after(m, 12);
       }},
      {"pattern delay inside a pattern loop",
       [](Module& m) {
         put(m, 0, 0, {428, 1, 0xE, 0x60});
         put(m, 1, 0, {0, 0, 0xE, 0xE3});
         put(m, 1, 1, {214, 2, 0, 0});
         put(m, 2, 0, {320, 1, 0xA, 0x04});
         put(m, 3, 0, {0, 0, 0xE, 0x62});
         put(m, 4, 1, {0, 0, 0xE, 0xE1});
         put(m, 5, 0, {360, 1, 0, 0});
         end_after(m, 8);
       }},
      {"pattern loop alone, twice in a pattern",
       [](Module& m) {
         put(m, 0, 0, {428, 1, 0, 0});
         put(m, 1, 1, {0, 0, 0xE, 0x60});
         put(m, 2, 0, {214, 2, 0, 0});
         put(m, 3, 1, {0, 0, 0xE, 0x63});
         put(m, 4, 2, {0, 0, 0xE, 0x60});
         put(m, 5, 0, {320, 1, 0, 0});
         put(m, 6, 2, {0, 0, 0xE, 0x61});
         end_after(m, 10);
       }},
      {"pattern delay alone",
       [](Module& m) {
         put(m, 0, 0, {428, 1, 0x1, 0x02});
         put(m, 0, 2, {0, 0, 0xE, 0xE4});
         put(m, 1, 0, {0, 0, 0xA, 0x03});
         put(m, 2, 1, {0, 0, 0xE, 0xEF});
         put(m, 3, 0, {320, 1, 0, 0});
         end_after(m, 6);
       }},
      {"retrigger and note delay on one row",
       [](Module& m) {
         put(m, 0, 0, {428, 2, 0xE, 0x92});
         put(m, 0, 1, {285, 2, 0xE, 0xD3});
         put(m, 2, 0, {0, 0, 0xE, 0x93});
         put(m, 2, 1, {214, 1, 0xE, 0xD1});
         put(m, 3, 1, {0, 0, 0xC, 0x00});
         put(m, 4, 0, {320, 2, 0xE, 0x91});
         put(m, 4, 1, {381, 2, 0xE, 0xD5});
         end_after(m, 8);
       }},
      {"fine slides and fine volume at their limits",
       [](Module& m) {
         // Down to the floor of 113 and held there for a row (105 unheld), then a new note.
         put(m, 0, 0, {135, 1, 0, 0});
         put(m, 1, 0, {0, 0, 0xE, 0x1F});
         put(m, 2, 0, {0, 0, 0xE, 0x1F});
         put(m, 0, 1, {808, 1, 0, 0});
         for (size_t r = 1; r < 6; ++r) put(m, r, 1, {0, 0, 0xE, 0x2F});
         put(m, 3, 0, {0, 0, 0xC, 0x00});
         put(m, 6, 0, {428, 1, 0xE, 0xAF});
         put(m, 7, 0, {0, 0, 0xE, 0xBF});
         put(m, 8, 0, {0, 0, 0xE, 0xAF});
         put(m, 9, 0, {0, 0, 0xE, 0xAF});
         for (size_t r = 10; r < 16; ++r) put(m, r, 0, {0, 0, 0xE, 0xBF});
         put(m, 16, 0, {0, 0, 0xC, 0x20});
         end_after(m, 20);
       }},
      {"tremolo then empty rows",
       [](Module& m) {
         put(m, 0, 0, {428, 1, 0x7, 0x4C});
         put(m, 1, 0, {0, 0, 0x7, 0x00});
         put(m, 2, 0, {0, 0, 0x7, 0x8F});
         end_after(m, 8);
       }},
      {"vibrato and tremolo waveforms",
       [](Module& m) {
         put(m, 0, 0, {0, 0, 0xE, 0x41});
         put(m, 1, 0, {428, 1, 0x4, 0x4A});
         put(m, 2, 0, {0, 0, 0x4, 0x00});
         put(m, 3, 0, {0, 0, 0xE, 0x42});
         put(m, 4, 0, {320, 1, 0x4, 0x00});
         put(m, 5, 0, {0, 0, 0x4, 0x00});
         put(m, 6, 0, {0, 0, 0xE, 0x72});
         put(m, 7, 0, {0, 0, 0x7, 0x68});
         put(m, 8, 0, {0, 0, 0x7, 0x00});
         end_after(m, 10);
       }},
      {"set finetune and glissando",
       [](Module& m) {
         put(m, 0, 0, {428, 1, 0xE, 0x53});
         put(m, 2, 0, {404, 1, 0xE, 0x5D});
         put(m, 4, 0, {0, 0, 0xE, 0x31});
         put(m, 5, 0, {214, 0, 0x3, 0x06});
         put(m, 6, 0, {0, 0, 0x3, 0x00});
         put(m, 7, 0, {0, 0, 0x3, 0x00});
         put(m, 8, 0, {0, 0, 0xE, 0x30});
         put(m, 9, 0, {428, 0, 0x3, 0x04});
         put(m, 10, 0, {0, 0, 0x3, 0x00});
         end_after(m, 14);
       }},
      {"a finetuned song of every effect at once",
       [](Module& m) {
         m.samples[0].finetune = 0xE;
         m.samples[1].finetune = 2;
         put(m, 0, 0, {0, 0, 0xE, 0x60});
         put(m, 0, 1, {339, 2, 0, 0});
         put(m, 1, 0, {428, 1, 0x0, 0x37});
         put(m, 1, 2, {0, 0, 0xF, 0x05});
         put(m, 2, 0, {0, 0, 0x4, 0x46});
         put(m, 2, 1, {0, 0, 0xE, 0x92});
         put(m, 3, 0, {0, 0, 0xE, 0x12});
         put(m, 4, 0, {0, 0, 0x0, 0x47});
         put(m, 4, 1, {254, 2, 0xE, 0xD2});
         put(m, 5, 0, {0, 0, 0xE, 0x62});
         put(m, 6, 0, {0, 0, 0x7, 0x36});
         put(m, 7, 0, {0, 0, 0x2, 0x04});
         end_after(m, 10);
       }},
  };
  return all;
}

TEST(ReplayPeers, LengthsAndSoundAgreeWithOpenmptAndXmp) {
  test::TempDir dir;
  for (size_t k = 0; k < cases().size(); ++k) {
    const Case& c = cases()[k];
    SCOPED_TRACE(c.name);
    Module m = base_song();
    c.make(m);
    const std::string mod = dir.file("cas" + std::to_string(k) + ".mod");
    const std::string xmp_wav = dir.file("xmp" + std::to_string(k) + ".wav");
    test::write_bytes(mod, write_mod(m));
    const auto ours = render_paula(m, 44100, 120);
    const auto timeline = song_timeline(m);
    ASSERT_FALSE(timeline.empty());
    EXPECT_EQ(ours.size(), song_frames(m, 44100, 120));
    // openmpt123 truncates to the millisecond.
    EXPECT_NEAR(double(ours.size()) / 44100, test::openmpt_seconds(mod), 0.001 + 1e-9);
    test::capture("xmp -A -e protracker -f 44100 -o '" + xmp_wav + "' --nocmd -q --norc '" + mod +
                  "'");
    const double xmp_frames = double(wav_samples(xmp_wav).size() / 2);
    EXPECT_NEAR(double(ours.size()), xmp_frames, 1.0);
    test::capture(
        "openmpt123 --quiet --force --render --samplerate 44100 --no-float --ramping 0 --ctl "
        "render.resampler.emulate_amiga=1 --ctl render.resampler.emulate_amiga_type=a500 '" +
        mod + "'");
    const auto peer = wav_samples(mod + ".wav");
    ASSERT_FALSE(peer.empty()) << "openmpt123 wrote no recording";
    EXPECT_LT(test::residual_db(ours, peer), -15.0);
  }
}

}  // namespace
}  // namespace replay_peers
