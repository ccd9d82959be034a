// The ProTracker replay rules as openmpt123 and xmp play them: finetune, vibrato and arpeggio
// against the channel's own period, and the E commands, tremolo and glissando, each in a small
// module made here. For each: the length as both peers count it, and the sound against
// openmpt123's A500 (no volume ramping), mono, at the best lag and one fitted gain.
#include <gtest/gtest.h>

#include <algorithm>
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

// The samples of a recording's data chunk (openmpt123 writes others before it).
std::vector<int16_t> wav_samples(const std::string& path) {
  const auto wav = test::read_bytes(path);
  std::vector<int16_t> out;
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size = 0;
    std::memcpy(&size, wav.data() + at + 4, 4);
    if (std::memcmp(wav.data() + at, "data", 4) == 0) {
      out.resize(std::min<size_t>(size, wav.size() - at - 8) / 2);
      std::memcpy(out.data(), wav.data() + at + 8, out.size() * 2);
      break;
    }
    at += 8 + size + size % 2;
  }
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
         put(m, 3, 0, {0, 0, 0xE, 0x22});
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

std::string openmpt_render(const std::string& mod) {
  test::capture(
      "openmpt123 --quiet --force --render --samplerate 44100 --no-float --ramping 0 --dither 0 "
      "--ctl "
      "render.resampler.emulate_amiga=1 --ctl render.resampler.emulate_amiga_type=a500 '" +
      mod + "'");
  return mod + ".wav";
}

std::string xmp_render(const std::string& mod) {
  test::capture("xmp -A -e protracker -f 44100 -o '" + mod + ".xmp.wav' --nocmd -q --norc '" + mod +
                "'");
  return mod + ".xmp.wav";
}

// Our length against both peers' and our sound against openmpt123's, and against xmp's with
// `xmp_sound`.
void judge(const Module& m, const std::string& mod, bool xmp_sound = false) {
  test::write_bytes(mod, write_mod(m));
  const auto ours = render_paula(m, 44100, 120);
  const auto timeline = song_timeline(m);
  ASSERT_FALSE(timeline.empty());
  EXPECT_EQ(ours.size(), song_frames(m, 44100, 120));
  // openmpt123 truncates to the millisecond.
  EXPECT_NEAR(double(ours.size()) / 44100, test::openmpt_seconds(mod), 0.001 + 1e-9);
  const auto by_xmp = wav_samples(xmp_render(mod));
  EXPECT_NEAR(double(ours.size()), double(by_xmp.size() / 2), 1.0);
  const auto peer = wav_samples(openmpt_render(mod));
  ASSERT_FALSE(peer.empty()) << "openmpt123 wrote no recording";
  EXPECT_LT(test::residual_db(ours, peer), -15.0);
  if (xmp_sound) {
    EXPECT_LT(test::residual_db(ours, by_xmp), -15.0) << "against xmp";
  }
}

TEST(ReplayPeers, LengthsAndSoundAgreeWithOpenmptAndXmp) {
  test::TempDir dir;
  for (size_t k = 0; k < cases().size(); ++k) {
    const Case& c = cases()[k];
    SCOPED_TRACE(c.name);
    Module m = base_song();
    c.make(m);
    judge(m, dir.file("cas" + std::to_string(k) + ".mod"));
  }
}

// A looped sine of 16 bytes, a looped cosine of 64 (its first byte far from the sine's) and the
// one-shot fade: a swap shows where the new sample's first byte sounds.
Module swap_song() {
  Module m = base_song();
  std::vector<int8_t> sine(16), cosine(64);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = int8_t(std::lround(100 * std::sin(2 * 3.14159265358979 * double(i) / 16)));
  for (size_t i = 0; i < cosine.size(); ++i)
    cosine[i] = int8_t(std::lround(100 * std::cos(2 * 3.14159265358979 * double(i) / 64)));
  m.samples[2] = m.samples[1];
  m.samples[2].volume = 64;
  m.samples[0] = Sample{"sinus", SampleData(sine), 0, 16, 0, 64};
  m.samples[1] = Sample{"cosinus", SampleData(cosine), 0, 64, 0, 64};
  return m;
}

// The first frame at which two renders differ (their size when none).
size_t first_difference(const std::vector<Frame>& a, const std::vector<Frame>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

size_t first_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i / 2;
}

// An instrument without a note, or with a tone portamento's note, takes its volume at once and
// its sample where the one playing reaches its loop end or its end. xmp keeps the old sample:
// openmpt123 judges the sound, and the frame the new loop starts at in both renders.
TEST(ReplayPeers, SampleSwapsWaitForTheLoopEnd) {
  struct Swap {
    const char* name;
    std::function<void(Module&)> make;
    size_t row;  // where instrument 2 is given without a restart
  };
  const std::vector<Swap> swaps = {
      {"looped, then looped, then a one-shot",
       [](Module& m) {
         put(m, 0, 0, {428, 1, 0, 0});
         put(m, 8, 0, {0, 2, 0, 0});
         put(m, 16, 0, {0, 3, 0, 0});
         end_after(m, 24);
       },
       8},
      {"with tone portamento",
       [](Module& m) {
         put(m, 0, 0, {428, 1, 0, 0});
         put(m, 8, 0, {381, 2, 0x3, 0x04});
         put(m, 9, 0, {0, 0, 0x3, 0x00});
         put(m, 16, 0, {428, 3, 0x5, 0x01});
         end_after(m, 24);
       },
       8},
      {"a one-shot playing, then a loop",
       [](Module& m) {
         put(m, 0, 0, {428, 3, 0, 0});
         put(m, 3, 0, {0, 2, 0, 0});
         put(m, 4, 1, {428, 3, 0, 0});
         put(m, 60, 1, {0, 1, 0, 0});  // the fade has ended: nothing more sounds
         end_after(m, 64);
       },
       3},
  };
  test::TempDir dir;
  for (size_t k = 0; k < swaps.size(); ++k) {
    SCOPED_TRACE(swaps[k].name);
    Module m = swap_song();
    swaps[k].make(m);
    const std::string mod = dir.file("swap" + std::to_string(k) + ".mod");
    judge(m, mod);
    // The same song without the swap: the renders part where the cosine's first byte sounds.
    Module same = m;
    same.patterns[0].rows[swaps[k].row][0].sample = 0;
    const std::string plain = dir.file("plain" + std::to_string(k) + ".mod");
    test::write_bytes(plain, write_mod(same));
    const size_t ours =
        first_difference(render_paula(m, 44100, 120), render_paula(same, 44100, 120));
    const size_t peers =
        first_difference(wav_samples(openmpt_render(mod)), wav_samples(openmpt_render(plain)));
    const size_t row_start = swaps[k].row * 6 * 882;
    EXPECT_GT(ours, row_start);
    EXPECT_NEAR(double(ours), double(peers), 2.0);
  }
  // The frame the cosine starts at from the first swap: the 16-byte loop's end after row 8.
  const double bytes_a_frame = 7093789.2 / (2 * 428) / 44100;
  const double at_row = std::fmod(8 * 6 * 882 * bytes_a_frame, 16);
  Module m = swap_song();
  swaps[0].make(m);
  Module same = m;
  same.patterns[0].rows[8][0] = Cell{};
  EXPECT_NEAR(double(first_difference(render_paula(m, 44100, 10), render_paula(same, 44100, 10))),
              8 * 6 * 882 + (16 - at_row) / bytes_a_frame, 1.5);
}

// The period a recording of instrument 1 of swap_song (a 16-byte loop) alone sounds at, tick by
// tick: from its rising zero crossings, past the first frames of each tick.
std::vector<double> tick_periods(const std::vector<int16_t>& stereo, size_t ticks) {
  std::vector<double> out;
  for (size_t t = 0; t < ticks; ++t) {
    std::vector<double> up;
    for (size_t i = t * 882 + 60; i + 1 < (t + 1) * 882 - 10 && 2 * i + 3 < stereo.size(); ++i) {
      const double a = double(stereo[2 * i]) + stereo[2 * i + 1];
      const double b = double(stereo[2 * i + 2]) + stereo[2 * i + 3];
      if (a <= 0 && b > 0) up.push_back(double(i) - a / (b - a));
    }
    const double frames = up.size() < 2 ? 0 : (up.back() - up.front()) / double(up.size() - 1);
    out.push_back(7093789.2 / 2 * frames / (44100 * 16));
  }
  return out;
}

// A portamento's target ends once reached, and an arpeggio plays the channel's own period on
// ticks 0, 3, ... (after a slide down or up, and past the end of its finetune's row): the periods
// per tick against both peers'. On an arpeggio's other ticks xmp plays semitones over the period
// itself, not the table's notes; openmpt123 plays a period slid up as its table note on tick 0;
// past the table's end both read past it, and both hold slides at the finetune's B-3.
TEST(ReplayPeers, PortamentoEndAndArpeggioPlayThePeersPeriods) {
  struct Pitch {
    const char* name;
    std::function<void(Module&)> make;
    bool openmpt_own;  // openmpt123 judges an arpeggio's ticks 0 (mod 3), as xmp does
    bool table_notes;  // openmpt123 judges ticks 1 and 2 (mod 3)
    double tolerance;  // of the periods, relative
  };
  const auto arpeggio_after = [](Cell first, uint8_t finetune) {
    return [=](Module& m) {
      m.samples[0].finetune = finetune;
      put(m, 0, 0, first);
      for (size_t r = 1; r < 5; ++r) put(m, r, 0, {0, 0, 0x0, 0x37});
      end_after(m, 8);
    };
  };
  const std::vector<Pitch> pitches = {
      {"slide then arpeggio",
       [](Module& m) {
         put(m, 0, 0, {428, 1, 0x1, 0x03});
         put(m, 1, 0, {0, 0, 0x1, 0x03});
         put(m, 2, 0, {0, 0, 0x0, 0x37});
         put(m, 3, 0, {0, 0, 0x0, 0x37});
         put(m, 5, 0, {0, 0, 0x2, 0x05});
         put(m, 6, 0, {0, 0, 0x0, 0x0C});
         end_after(m, 12);
       },
       false, true, 0.01},
      {"a reached portamento holds",
       [](Module& m) {
         put(m, 0, 0, {428, 1, 0, 0});
         put(m, 1, 0, {381, 0, 0x3, 0x02});
         for (size_t r = 2; r < 7; ++r) put(m, r, 0, {0, 0, 0x3, 0x00});
         put(m, 8, 0, {285, 1, 0, 0});
         put(m, 9, 0, {0, 0, 0x3, 0x10});
         for (size_t r = 10; r < 13; ++r) put(m, r, 0, {0, 0, 0x3, 0x00});
         end_after(m, 16);
       },
       true, true, 0.01},
      {"an arpeggio on a period slid down", arpeggio_after({428, 1, 0x2, 0x02}, 0), true, true,
       0.01},
      {"an arpeggio on a period slid up", arpeggio_after({428, 1, 0x1, 0x02}, 0), false, true,
       0.01},
      // -3: B-3 is 116, where the peers hold the slide; ours goes on to 113.
      {"an arpeggio past its finetune's row", arpeggio_after({127, 1, 0x1, 0x05}, 13), true, false,
       0.03},
  };
  test::TempDir dir;
  for (size_t k = 0; k < pitches.size(); ++k) {
    const Pitch& c = pitches[k];
    SCOPED_TRACE(c.name);
    Module m = swap_song();
    c.make(m);
    const std::string mod = dir.file("hauteur" + std::to_string(k) + ".mod");
    test::write_bytes(mod, write_mod(m));
    std::vector<double> ours;
    Renderer r(m, 44100, 120);
    r.on_tick(
        [&](const Renderer& at) { ours.push_back(Renderer::played_period(at.channels()[0])); });
    std::vector<Frame> block(4096);
    while (r.render(block) > 0) {
    }
    const auto openmpt = tick_periods(wav_samples(openmpt_render(mod)), ours.size());
    const auto xmp = tick_periods(wav_samples(xmp_render(mod)), ours.size());
    for (size_t t = 0; t + 1 < ours.size(); ++t) {
      const Cell& cell = m.patterns[0].rows[t / 6][0];
      const bool in_arpeggio = cell.effect == 0 && cell.param != 0;
      const bool own = !in_arpeggio || t % 3 == 0;
      const double near = c.tolerance * ours[t];
      if (!in_arpeggio || (own ? c.openmpt_own : c.table_notes)) {
        EXPECT_NEAR(openmpt[t], ours[t], near) << "openmpt123, tick " << t;
      }
      if (own) {
        EXPECT_NEAR(xmp[t], ours[t], near) << "xmp, tick " << t;
      }
    }
  }
}

// Tremolo with the ramp down, whose direction ProTracker takes from the vibrato's position: the
// sound against both peers'.
TEST(ReplayPeers, TremoloRampAgreesWithBothPeers) {
  test::TempDir dir;
  Module m = base_song();
  put(m, 0, 0, {428, 1, 0xE, 0x71});
  put(m, 1, 0, {0, 0, 0x7, 0x4C});
  for (size_t r = 2; r < 8; ++r) put(m, r, 0, {0, 0, 0x7, 0x00});
  end_after(m, 10);
  judge(m, dir.file("rampe.mod"), true);
}

// Pattern loops that restart each other end where the replay comes back to a state it has been
// in: the length within the peers' where they differ, theirs where they agree.
TEST(ReplayPeers, SelfRestartingLoopsEndAsThePeersEndThem) {
  const std::vector<Case> loops = {
      {"two E61 in one channel",
       [](Module& m) {
         put(m, 2, 0, {0, 0, 0xE, 0x61});
         put(m, 5, 0, {0, 0, 0xE, 0x61});
       }},
      {"E6F on every row of every channel",
       [](Module& m) {
         for (size_t r = 0; r < kRows; ++r)
           for (size_t ch = 0; ch < kChannels; ++ch) put(m, r, ch, {0, 0, 0xE, 0x6F});
       }},
      {"a loop start moved, then a jump back",
       [](Module& m) {
         put(m, 1, 0, {0, 0, 0xE, 0x61});
         put(m, 2, 0, {0, 0, 0xE, 0x60});
         put(m, 3, 0, {0, 0, 0xB, 0x00});
       }},
      {"a loop start moved, then into a loop of the next pattern",
       [](Module& m) {
         m.patterns.resize(2);
         m.order = {0, 1};
         put(m, 1, 0, {0, 0, 0xE, 0x61});
         put(m, 2, 0, {0, 0, 0xE, 0x60});
         put(m, 3, 1, {0, 0, 0xD, 0x00});
         put(m, 1, 0, {0, 0, 0xE, 0x61}, 1);
         put(m, 3, 1, {0, 0, 0xB, 0x00}, 1);
       }},
  };
  test::TempDir dir;
  for (size_t k = 0; k < loops.size(); ++k) {
    SCOPED_TRACE(loops[k].name);
    Module m = base_song();
    put(m, 0, 0, {428, 1, 0, 0});
    loops[k].make(m);
    const std::string mod = dir.file("boucle" + std::to_string(k) + ".mod");
    test::write_bytes(mod, write_mod(m));
    const auto frames = render_paula(m, 44100, 600);
    EXPECT_EQ(song_frames(m, 44100, 600), frames.size());
    const double ours = double(frames.size()) / 44100;
    const auto timeline = song_timeline(m);
    ASSERT_FALSE(timeline.empty());
    EXPECT_NEAR(timeline.back().time + 0.12, ours, 1e-3);
    const double openmpt = test::openmpt_seconds(mod);
    const double xmp = double(wav_samples(xmp_render(mod)).size() / 2) / 44100;
    EXPECT_GE(ours, std::min(openmpt, xmp) - 0.001) << openmpt << " " << xmp;
    EXPECT_LE(ours, std::max(openmpt, xmp) + 0.001) << openmpt << " " << xmp;
    if (std::abs(openmpt - xmp) < 0.002) {
      EXPECT_NEAR(ours, openmpt, 0.001 + 1e-9);
    }
  }
}

}  // namespace
}  // namespace replay_peers
