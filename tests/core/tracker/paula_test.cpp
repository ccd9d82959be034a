// The renderer and the song timeline: the song's flow (B, D, F, the visited rows, the ends), the
// effects as the channels show them tick by tick, the stepping in blocks of any size, the output
// clamp, and the sound and its length as xmp, soxi and openmpt123 judge them.
#include "core/tracker/paula.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/tracker/mod_file.hpp"
#include "core/tracker/synth.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"
#include "support/tracker_peers.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::tracker;
using ::testing::HasSubstr;

constexpr size_t kTick = 882;  // frames of a tick at 44100 Hz and tempo 125

Module song(size_t patterns, std::vector<uint8_t> order) {
  Module m = Module::make_new();
  m.patterns.resize(patterns);
  m.order = std::move(order);
  return m;
}

void put(Module& m, size_t pattern, size_t row, size_t ch, Cell c) {
  m.patterns[pattern].rows[row][ch] = c;
}

std::vector<std::pair<size_t, size_t>> rows_of(const Module& m) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& e : song_timeline(m)) out.emplace_back(e.position, e.row);
  return out;
}

TEST(Paula, SongsWithoutSound) {
  Module empty_order = song(1, {});
  Module missing = song(1, {3, 0});
  for (const Module* m : {&empty_order, &missing}) {
    EXPECT_TRUE(render_paula(*m, 44100, 10).empty());
    EXPECT_TRUE(song_timeline(*m).empty());
    EXPECT_EQ(song_frames(*m, 44100, 10), 0u);
  }
  const Module fresh = Module::make_new();
  for (const float none : {0.0f, -1.0f, -std::numeric_limits<float>::infinity(), std::nanf("")})
    EXPECT_TRUE(render_paula(fresh, 44100, none).empty()) << none;
  const auto frames = render_paula(fresh, 44100, 300);
  EXPECT_EQ(frames.size(), 64u * 6 * kTick);
  EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](Frame f) { return f == Frame{}; }));
  const auto timeline = song_timeline(fresh);
  ASSERT_EQ(timeline.size(), 64u);
  for (size_t r = 0; r < 64; ++r) {
    EXPECT_EQ(timeline[r].row, r);
    EXPECT_NEAR(timeline[r].time, 0.12 * r, 1e-4);
  }
  EXPECT_EQ(render_paula(fresh, 44100, 1.0f).size(), 44100u);
  EXPECT_EQ(frame_limit(44100, std::numeric_limits<float>::infinity()), kMaxWavFrames);
  EXPECT_EQ(frame_limit(44100, 1e30f), 1073741814u);
}

TEST(Paula, FlowOfJumpsAndBreaks) {
  // Last row B00: every row once, then the song ends where it began.
  Module loop = song(2, {0, 1});
  put(loop, 1, 63, 0, {0, 0, 0xB, 0});
  EXPECT_EQ(rows_of(loop).size(), 128u);

  Module m = song(1, {0, 0, 0, 0, 0});
  put(m, 0, 0, 1, {0, 0, 0xB, 3});
  put(m, 0, 0, 2, {0, 0, 0xD, 0x32});
  auto rows = rows_of(m);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::pair<size_t, size_t>{3, 32}));

  Module held = song(1, {0, 0});
  put(held, 0, 0, 0, {0, 0, 0xD, 0x99});  // held to row 63 where peers go to row 0
  rows = rows_of(held);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::pair<size_t, size_t>{1, 63}));

  Module back = song(1, {0});
  put(back, 0, 0, 0, {0, 0, 0xB, 0});
  put(back, 0, 0, 3, {0, 0, 0xD, 0x70});
  put(back, 0, 63, 0, {0, 0, 0xB, 0});
  put(back, 0, 63, 1, {0, 0, 0xD, 0x70});
  EXPECT_EQ(rows_of(back), (std::vector<std::pair<size_t, size_t>>{{0, 0}, {0, 63}}));

  // A D before a B in channel order still sets the row; the highest channel wins.
  Module order = song(1, {0, 0, 0});
  put(order, 0, 0, 0, {0, 0, 0xD, 0x10});
  put(order, 0, 0, 1, {0, 0, 0xB, 2});
  put(order, 0, 0, 2, {0, 0, 0xB, 1});
  put(order, 0, 0, 3, {0, 0, 0xD, 0x05});
  rows = rows_of(order);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::pair<size_t, size_t>{1, 5}));

  // A jump or a break past the order's end ends the song.
  Module past = song(1, {0, 0});
  put(past, 0, 2, 0, {0, 0, 0xB, 9});
  EXPECT_EQ(rows_of(past).size(), 3u);
  Module last = song(1, {0});
  put(last, 0, 1, 0, {0, 0, 0xD, 0});
  EXPECT_EQ(rows_of(last).size(), 2u);
}

TEST(Paula, PatternLoopsAndDelays) {
  // E60 on row 1 and E62 on row 3: rows 1 to 3 three times; EE2 on row 2: it lasts three rows.
  Module m = song(1, {0});
  put(m, 0, 1, 0, {0, 0, 0xE, 0x60});
  put(m, 0, 3, 0, {0, 0, 0xE, 0x62});
  put(m, 0, 2, 1, {0, 0, 0xE, 0xE2});
  const auto timeline = song_timeline(m);
  ASSERT_EQ(timeline.size(), 70u);
  const size_t first[] = {0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4};
  for (size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(timeline[i].row, first[i]) << i;
  EXPECT_NEAR(timeline[3].time, 0.12 * 5, 1e-4);
  EXPECT_NEAR(timeline[10].time, 0.12 * 16, 1e-4);
  EXPECT_EQ(render_paula(m, 44100, 300).size(), 76u * 6 * kTick);
  EXPECT_EQ(song_frames(m, 44100, 300), 76u * 6 * kTick);

  // Loops of 15 nested four deep would go back 65535 times: the song's jumps back stop first,
  // the last one lands on a played row and ends the song; the frame limit ends a render sooner.
  Module nested = song(1, {0});
  for (size_t ch = 0; ch < kChannels; ++ch) {
    put(nested, 0, 0, ch, {0, 0, 0xE, 0x60});
    put(nested, 0, ch + 1, ch, {0, 0, 0xE, 0x6F});
  }
  const auto rows = song_timeline(nested);
  EXPECT_GT(rows.size(), 2u * kLoopJumps);
  EXPECT_LE(rows.size(), 6u * (kLoopJumps + 1));
  EXPECT_LT(rows.back().row, 5u);
  EXPECT_EQ(render_paula(nested, 44100, 10).size(), 441000u);
  EXPECT_EQ(song_frames(nested, 44100, 10), 441000u);

  // A pattern delay on every row: each row sixteen times as long, the song still ends.
  Module delays = song(1, {0});
  for (size_t r = 0; r < kRows; ++r) put(delays, 0, r, r % 4, {0, 0, 0xE, 0xEF});
  const auto slow = song_timeline(delays);
  ASSERT_EQ(slow.size(), 64u);
  EXPECT_NEAR(slow[63].time, 63 * 16 * 0.12, 1e-3);
  EXPECT_EQ(song_frames(delays, 44100, 600), 64u * 16 * 6 * kTick);
}

TEST(Paula, SpeedAndTempo) {
  struct Case {
    uint8_t param;
    int speed, tempo;
  };
  for (const Case c : {Case{0x00, 6, 125}, Case{0x1F, 31, 125}, Case{0x20, 6, 32},
                       Case{0x7D, 6, 125}, Case{0x01, 1, 125}}) {
    Module m = song(1, {0});
    put(m, 0, 0, 2, {0, 0, 0xF, c.param});
    const auto t = song_timeline(m);
    EXPECT_NEAR(t[1].time, c.speed * 2.5 / c.tempo, 1e-6) << int(c.param);
    // Whole steps a tick at 8 x 44100 Hz; the command holds for the rest of the song.
    const uint64_t frames = 64 * c.speed * uint64_t(352800 * 2.5 / c.tempo) / 8;
    EXPECT_EQ(render_paula(m, 44100, 300).size(), frames) << int(c.param);
    EXPECT_EQ(song_frames(m, 44100, 300), frames);
  }
}

// A song of one looped square instrument, rendered tick by tick so the channels can be read.
struct Stepper {
  explicit Stepper(Module m, float seconds = 60) : renderer(std::move(m), 44100, seconds) {}
  const Renderer::Channel& after_ticks(size_t ticks, size_t ch = 0) {
    std::vector<Frame> block(ticks * kTick);
    EXPECT_EQ(renderer.render(block), block.size());
    return renderer.channels()[ch];
  }
  Renderer renderer;
};

Module square_song() {
  Module m = song(1, {0});
  m.samples[0] = *synth_sample("square", 0.4f, 0.5f, 0);
  std::vector<int8_t> steps(2048, 0);
  std::fill(steps.begin() + 256, steps.end(), 100);
  m.samples[1] = Sample{"marche", SampleData(steps), 0, 0, 0, 64};
  return m;
}

TEST(Paula, PortamentoOffsetAndArpeggio) {
  Module m = square_song();
  put(m, 0, 0, 0, {428, 1, 0, 0});
  put(m, 0, 1, 0, {214, 0, 3, 0x10});
  Stepper porta(m);
  EXPECT_EQ(porta.after_ticks(6).period, 428);
  const auto& c = porta.after_ticks(1);
  EXPECT_EQ(c.period, 428);  // the old note sounds on, sliding at tick 1
  EXPECT_EQ(c.porta_target, 214);
  EXPECT_EQ(porta.after_ticks(1).period, 428 - 16);
  EXPECT_EQ(porta.after_ticks(5).period, 428 - 16 * 5);  // ticks 1 to 5 of the row

  Module off = square_song();
  put(off, 0, 0, 0, {428, 2, 9, 1});
  put(off, 0, 1, 0, {428, 2, 9, 0});
  put(off, 0, 2, 0, {0, 0, 9, 5});
  Stepper s(off);
  EXPECT_NEAR(s.after_ticks(1).position, 256 + 7093789.2 / 856 / 44100 * 882, 0.5);
  s.after_ticks(5);
  EXPECT_NEAR(s.after_ticks(1).position, 256 + 7093789.2 / 856 / 44100 * 882, 0.5);  // reused
  const double before = s.after_ticks(5).position;
  EXPECT_NEAR(s.after_ticks(1).position, before + 7093789.2 / 856 / 44100 * 882, 0.5);

  Module arp = square_song();
  put(arp, 0, 0, 0, {428, 1, 0, 0x47});
  put(arp, 0, 1, 0, {0, 0, 0, 0});
  Stepper a(arp);
  const auto played = [&](size_t ticks) { return Renderer::played_period(a.after_ticks(ticks)); };
  EXPECT_EQ(played(1), 428);
  EXPECT_EQ(played(1), PERIODS[12 + 4]);
  EXPECT_EQ(played(1), PERIODS[12 + 7]);
  EXPECT_EQ(played(1), 428);
  EXPECT_EQ(played(2), PERIODS[12 + 7]);
  EXPECT_EQ(a.renderer.channels()[0].period, 428);  // the channel's own period is kept
  EXPECT_EQ(played(1), 428);
}

TEST(Paula, VolumeCutsAndTheLedFilter) {
  const std::vector<std::tuple<uint8_t, int, std::vector<int>>> cases = {
      // param, speed, volume after each tick
      {0xC0, 6, {0, 0, 0, 0, 0, 0}},
      {0xC3, 6, {64, 64, 64, 0, 0, 0}},
      {0xC3, 3, {64, 64, 64}},
      {0x60, 6, {64, 64, 64, 64, 64, 64}},  // a loop start leaves the volume
      {0xE2, 6, {64, 64, 64, 64, 64, 64}},  // a pattern delay too
      {0xB5, 6, {59, 59, 59, 59, 59, 59}},
  };
  for (const auto& [param, speed, volumes] : cases) {
    Module m = square_song();
    put(m, 0, 0, 0, {428, 1, 0xE, param});
    put(m, 0, 0, 1, {0, 0, 0xF, uint8_t(speed)});
    Stepper s(m);
    for (size_t t = 0; t < volumes.size(); ++t)
      EXPECT_EQ(s.after_ticks(1).volume, volumes[t]) << int(param) << " tick " << t;
  }
  Module led = square_song();
  put(led, 0, 1, 0, {0, 0, 0xE, 0x00});
  put(led, 0, 2, 0, {0, 0, 0xE, 0x01});
  Stepper s(led);
  s.after_ticks(6);
  EXPECT_FALSE(s.renderer.led());
  s.after_ticks(6);
  EXPECT_TRUE(s.renderer.led());
  s.after_ticks(6);
  EXPECT_FALSE(s.renderer.led());
}

TEST(Paula, OneShotsLoopsAndMissingInstruments) {
  Module m = square_song();
  m.samples[2] = Sample{"court", SampleData(std::vector<int8_t>(200, 50)), 0, 2, 0, 64};
  m.samples[3] = Sample{"trop", SampleData(std::vector<int8_t>(200, 50)), 100, 400, 0, 64};
  put(m, 0, 0, 0, {856, 3, 0, 0});
  put(m, 0, 0, 1, {856, 4, 0, 0});
  put(m, 0, 0, 2, {856, 1, 0, 0});
  put(m, 0, 0, 3, {428, 40, 0, 0});
  Stepper s(m);
  s.after_ticks(3);
  EXPECT_FALSE(s.renderer.channels()[0].active);  // 200 bytes at 4144 Hz last 48 ms
  EXPECT_FALSE(s.renderer.channels()[1].active);  // a loop past the data stops at its end
  EXPECT_TRUE(s.renderer.channels()[2].active);
  EXPECT_EQ(s.renderer.channels()[3].volume, 64);
  // Instrument 40 alone makes no sound.
  Module silent = song(1, {0});
  put(silent, 0, 0, 0, {428, 40, 0, 0});
  const auto frames = render_paula(silent, 44100, 1);
  EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](Frame f) { return f == Frame{}; }));
}

TEST(Paula, LoudSongsClampNeverWrap) {
  Module m = square_song();
  m.samples[0].volume = 255;
  for (size_t ch = 0; ch < 4; ++ch) put(m, 0, 0, ch, {428, 1, 0, 0});
  const auto frames = render_paula(m, 44100, 0.2f);
  int16_t lo = 0, hi = 0;
  for (const Frame f : frames) {
    lo = std::min({lo, f.left, f.right});
    hi = std::max({hi, f.left, f.right});
  }
  EXPECT_EQ(hi, 32767);
  EXPECT_EQ(lo, -32768);
}

Module four_voice_song() {
  Module m = song(2, {0, 1, 0});
  const char* kinds[] = {"kick", "bass", "pad", "hihat"};
  for (size_t i = 0; i < 4; ++i) m.samples[i] = *synth_sample(kinds[i], 0.3f, 0.5f, uint32_t(i));
  for (size_t p = 0; p < 2; ++p)
    for (size_t r = 0; r < 64; r += 2)
      put(m, p, r, r / 2 % 4,
          {PERIODS[(r * 5 + p) % 36], uint8_t(r / 2 % 4 + 1),
           uint8_t(r % 8 == 0   ? 4
                   : r % 8 == 2 ? 0xA
                                : 0),
           0x31});
  put(m, 1, 10, 0, {0, 0, 0xE, 0x00});
  put(m, 1, 40, 0, {0, 0, 0xE, 0x01});
  return m;
}

TEST(Paula, BlocksOfAnySizeGiveTheSameFrames) {
  const Module m = four_voice_song();
  const auto whole = render_paula(m, 44100, 300);
  EXPECT_EQ(whole.size(), song_frames(m, 44100, 300));
  for (const size_t block : {1u, 7u, 881u, 5000u}) {
    Renderer r(m, 44100, 300);
    std::vector<Frame> out, buf(block);
    while (const size_t n = r.render(buf)) out.insert(out.end(), buf.begin(), buf.begin() + n);
    EXPECT_EQ(r.render(buf), 0u);
    ASSERT_EQ(out.size(), whole.size()) << block;
    EXPECT_TRUE(out == whole) << block;
  }
  EXPECT_EQ(render_paula(m, 44100, 2.5f).size(), 110250u);
  EXPECT_EQ(song_frames(m, 44100, 2.5f), 110250u);
}

// A song that plays every effect the renderer knows, on hand-made instruments (no libm in
// them): looped, one-shot, a loop running past its data, a loud volume, a missing instrument,
// a period under the mix's floor, both LED switches, speed and tempo changes, a break and a jump.
Module every_effect_song() {
  Module m = song(3, {0, 1, 2, 9});
  const auto wave = [](size_t n, auto f) {
    std::vector<int8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int8_t(f(i));
    return SampleData(std::move(v));
  };
  m.samples[0] = {"carre", wave(64, [](size_t i) { return i < 32 ? 90 : -90; }), 0, 64, 0, 50};
  m.samples[1] = {"scie", wave(1000, [](size_t i) { return int(i % 100) * 2 - 100; }), 200, 800, 0,
                  64};
  m.samples[2] = {"court", wave(300, [](size_t i) { return int(i * 37 % 255) - 127; }), 0, 0, 0,
                  40};
  m.samples[3] = {"trop", wave(200, [](size_t i) { return int(i % 50) - 25; }), 100, 400, 0, 64};
  m.samples[4] = {"fort", wave(128, [](size_t i) { return i < 64 ? 127 : -128; }), 0, 128, 0, 255};
  uint32_t x = 99;
  m.samples[5] = {
      "bruit", wave(4000, [&](size_t) { return int((x = x * 1103515245u + 12345u) >> 24) - 128; }),
      0,       0,
      0,       60};
  m.samples[6] = {
      "tri", wave(96, [](size_t i) { return i < 48 ? int(i) * 5 - 120 : 360 - int(i) * 5; }),
      16,    80,
      0,     64};
  const std::vector<std::tuple<size_t, size_t, size_t, Cell>> cells = {
      {0, 0, 0, {428, 1, 0, 0}},      {0, 0, 1, {214, 2, 0x4, 0x46}},
      {0, 0, 2, {320, 7, 0x0, 0x37}}, {0, 0, 3, {0, 0, 0xF, 0x05}},
      {0, 1, 0, {0, 0, 0x1, 0x03}},   {0, 1, 3, {0, 0, 0xE, 0x00}},
      {0, 2, 0, {0, 0, 0x2, 0x04}},   {0, 2, 1, {0, 0, 0x6, 0x03}},
      {0, 3, 0, {214, 0, 0x3, 0x08}}, {0, 3, 2, {0, 0, 0xA, 0x20}},
      {0, 4, 0, {0, 0, 0x3, 0x00}},   {0, 4, 1, {0, 0, 0xC, 0x20}},
      {0, 5, 0, {0, 0, 0x5, 0x02}},   {0, 5, 1, {0, 0, 0x4, 0x00}},
      {0, 6, 0, {300, 6, 0x9, 0x02}}, {0, 6, 2, {0, 0, 0xE, 0x15}},
      {0, 6, 3, {0, 0, 0xF, 0xA0}},   {0, 7, 0, {300, 6, 0x9, 0x00}},
      {0, 7, 2, {0, 0, 0xE, 0x25}},   {0, 7, 1, {0, 0, 0xE, 0xA4}},
      {0, 8, 1, {0, 0, 0xE, 0xB8}},   {0, 8, 2, {100, 3, 0, 0}},
      {0, 8, 3, {856, 4, 0, 0}},      {0, 9, 0, {428, 5, 0, 0}},
      {0, 9, 1, {428, 5, 0, 0}},      {0, 9, 3, {0, 0, 0xE, 0x01}},
      {0, 10, 2, {0, 0, 0xE, 0xC2}},  {0, 10, 3, {0, 2, 0, 0}},
      {0, 11, 1, {0, 40, 0, 0}},      {0, 12, 0, {0, 0, 0xE, 0xC0}},
      {0, 12, 1, {428, 40, 0, 0}},    {0, 12, 2, {160, 2, 0x5, 0x30}},
      {0, 13, 3, {0, 0, 0xD, 0x05}},  {1, 5, 0, {570, 1, 0x4, 0x8F}},
      {1, 5, 1, {113, 7, 0x0, 0xF1}}, {1, 5, 3, {0, 0, 0xF, 0x02}},
      {1, 6, 0, {0, 0, 0x4, 0x00}},   {1, 6, 3, {0, 0, 0xE, 0x00}},
      {1, 9, 2, {856, 2, 0x9, 0x01}}, {1, 9, 3, {0, 0, 0xF, 0x1F}},
      {1, 10, 3, {0, 0, 0xF, 0x7D}},  {1, 10, 0, {0, 0, 0x6, 0x20}},
      {1, 12, 1, {0, 0, 0xE, 0xC5}},  {1, 20, 2, {0, 0, 0xB, 0x02}},
      {1, 20, 3, {0, 0, 0xF, 0x06}},
  };
  for (const auto& [p, r, ch, c] : cells) put(m, p, r, ch, c);
  const uint8_t fx[][2] = {{0, 0},      {0x0, 0x47}, {0x1, 0x05}, {0x2, 0x05}, {0x3, 0x10},
                           {0x4, 0x36}, {0x5, 0x04}, {0x6, 0x40}, {0x9, 0x01}, {0xA, 0x0F},
                           {0xC, 0x28}, {0xE, 0x13}, {0xE, 0x23}, {0xE, 0xA2}, {0xE, 0xB2},
                           {0xE, 0xC1}, {0xE, 0x00}, {0xE, 0x01}, {0xF, 0x04}, {0xF, 0x90}};
  for (size_t r = 0; r < kRows; ++r) {
    for (size_t ch = 0; ch < kChannels; ++ch) {
      x = x * 1103515245u + 12345u;
      if ((x >> 16) % 3 == 0) continue;
      const auto& e = fx[(x >> 20) % 20];
      const bool note = (x >> 12) % 2 == 0;
      put(m, 2, r, ch,
          {note ? PERIODS[(x >> 8) % 36] : uint16_t(0), uint8_t(note ? (x >> 24) % 7 + 1 : 0), e[0],
           e[1]});
    }
  }
  put(m, 2, 63, 0, {0, 0, 0xB, 0x00});  // back to the start, already played: the end
  return m;
}

// Four long instruments (the longest a MOD file holds) started deep inside by offsets, at the
// highest and lowest periods, with vibrato and slides: positions far from 0, loops that wrap.
Module long_sample_song() {
  Module m = song(1, {0});
  for (size_t s = 0; s < 4; ++s) {
    std::vector<int8_t> v(131070);
    for (size_t i = 0; i < v.size(); ++i) v[i] = int8_t((i * (s + 3) + i / 97) % 256 - 128);
    m.samples[s] = {"long", SampleData(std::move(v)), 1000 * s, s == 3 ? 0 : 131070 - 1000 * s, 0,
                    64};
  }
  put(m, 0, 0, 0, {113, 1, 0x9, 0xFF});
  put(m, 0, 0, 1, {856, 2, 0x9, 0x80});
  put(m, 0, 0, 2, {214, 3, 0x4, 0x8F});
  put(m, 0, 0, 3, {113, 4, 0x9, 0xF0});
  put(m, 0, 1, 1, {0, 0, 0x1, 0x40});
  return m;
}

uint64_t fnv1a(std::span<const Frame> frames) {
  uint64_t h = 14695981039346656037ull;
  for (const Frame f : frames)
    for (const int16_t v : {f.left, f.right})
      for (const uint8_t byte : {uint8_t(uint16_t(v)), uint8_t(uint16_t(v) >> 8)})
        h = (h ^ byte) * 1099511628211ull;
  return h;
}

// Both songs play vibratos followed by other rows, whose sound changed with the replay rules
// (judged against openmpt123 in replay_peers_test.cpp); what is pinned here is that every way of
// rendering gives the same frames.
constexpr size_t kWhole = 564717;
constexpr uint64_t kWholeHash = 6405432506442893413ull;
constexpr uint64_t kDeepHash = 10428895651745790329ull;
constexpr uint64_t kLowRateHash = 2159719842968923920ull;

// The song of every effect without its vibratos and arpeggios: nothing in it is played by the
// rules of finetune, vibrato, arpeggio and the E commands. Its instruments without a note and its
// tone portamentos with one (which wait for the loop end) and its portamentos reaching their
// note (which hold it after) are pinned as played since.
Module plain_effect_song() {
  Module m = every_effect_song();
  for (Pattern& p : m.patterns)
    for (Row& row : p.rows)
      for (Cell& c : row)
        if (c.effect == 0x4 || c.effect == 0x6 || (c.effect == 0x0 && c.param != 0))
          c = Cell{c.period, c.sample, 0, 0};
  return m;
}

TEST(Paula, SongsWithoutTheReplayRulesSoundAsBefore) {
  const Module m = plain_effect_song();
  const auto whole = render_paula(m, 44100, 300);
  EXPECT_EQ(whole.size(), 564717u);
  EXPECT_EQ(fnv1a(whole), 10256029473018801671ull);
  const auto low = render_paula(m, 8000, 300);
  EXPECT_EQ(low.size(), 102441u);
  EXPECT_EQ(fnv1a(low), 6923725518726676241ull);
}

TEST(Paula, EveryEffectSoundsAsPinned) {
  const Module m = every_effect_song();
  const auto whole = render_paula(m, 44100, 300);
  EXPECT_EQ(whole.size(), song_frames(m, 44100, 300));
  EXPECT_EQ(whole.size(), kWhole);
  EXPECT_EQ(fnv1a(whole), kWholeHash);
  // Cut inside a tick: the start of the same sound.
  const auto cut = render_paula(m, 44100, 1.2345f);
  ASSERT_EQ(cut.size(), 54441u);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
  // The channels mixed on other threads beside the filters, or the tasks run one after the
  // other from the last: the same frames.
  const SideBySide threads = [](unsigned n, const std::function<void(unsigned)>& task) {
    std::vector<std::thread> others;
    for (unsigned t = 1; t < n; ++t) others.emplace_back(task, t);
    task(0);
    for (auto& t : others) t.join();
  };
  const SideBySide backwards = [](unsigned n, const std::function<void(unsigned)>& task) {
    for (unsigned t = n; t-- > 0;) task(t);
  };
  for (const SideBySide* workers :
       {&threads, &backwards, static_cast<const SideBySide*>(nullptr)}) {
    if (workers != nullptr) {
      EXPECT_EQ(fnv1a(render_paula(m, 44100, 300, workers)), kWholeHash);
      EXPECT_TRUE(render_paula(m, 44100, 1.2345f, workers) == cut);
    }
    // The frames handed over as they are final: all of them, in order, each once.
    std::vector<Frame> out(whole.size()), given;
    const FrameSink sink = [&](std::span<const Frame> part) {
      EXPECT_EQ(part.data(), out.data() + given.size());
      given.insert(given.end(), part.begin(), part.end());
    };
    EXPECT_EQ(render_paula_into(m, 44100, 300, out, workers, &sink), whole.size());
    EXPECT_TRUE(given == whole);
  }
  Renderer r(m, 44100, 300);
  std::vector<Frame> stepped, buf(1001);
  while (const size_t n = r.render(buf))
    stepped.insert(stepped.end(), buf.begin(), buf.begin() + n);
  EXPECT_TRUE(stepped == whole);

  const Module long_song = long_sample_song();
  const auto deep = render_paula(long_song, 44100, 6);
  EXPECT_EQ(deep.size(), 264600u);
  EXPECT_EQ(fnv1a(deep), kDeepHash);
  EXPECT_EQ(fnv1a(render_paula(long_song, 44100, 6, &threads)), kDeepHash);
  // At a low rate a step moves more than a byte.
  EXPECT_EQ(fnv1a(render_paula(long_song, 2000, 6)), kLowRateHash);
}

TEST(Paula, XmpAndSoxiCountTheEmptySongAsWeDo) {
  test::TempDir dir;
  const std::string mod = dir.file("vide.mod"), peer = dir.file("xmp.wav"),
                    ours = dir.file("ours.wav");
  test::write_bytes(mod, write_mod(Module::make_new()));
  test::capture("xmp -A -e protracker -f 44100 -o '" + peer + "' --nocmd -q --norc '" + mod + "'");
  const auto frames = render_paula(Module::make_new(), 44100, 300);
  EXPECT_EQ(test::capture("soxi -s '" + peer + "'"), std::to_string(frames.size()) + "\n");
  test::write_bytes(ours, write_wav(frames, 44100));
  const std::string info = test::capture("soxi '" + ours + "'");
  for (const char* line :
       {"Channels       : 2", "Sample Rate    : 44100", "Precision      : 16-bit",
        "Duration       : 00:00:07.68 = 338688 samples"})
    EXPECT_THAT(info, HasSubstr(line));
}

TEST(Paula, SineOverOctaveTwoSoundsAsOpenmptsA500) {
  Module m = song(1, {0});
  m.samples[0] = *synth_sample("sine", 0.4f, 0.5f, 0);
  for (size_t r = 0; r < 32; ++r) put(m, 0, r * 2, 0, {PERIODS[12 + r % 12], 1, 0, 0});
  put(m, 0, 0, 1, {0, 0, 0xF, 0x7D});
  test::TempDir dir;
  const std::string mod = dir.file("sinus.mod");
  test::write_bytes(mod, write_mod(m));
  test::capture(
      "openmpt123 --quiet --render --samplerate 44100 --no-float --ctl "
      "render.resampler.emulate_amiga=1 --ctl render.resampler.emulate_amiga_type=a500 '" +
      mod + "'");
  const auto wav = test::read_bytes(mod + ".wav");
  ASSERT_GT(wav.size(), 44u) << "openmpt123 wrote no recording";
  std::vector<int16_t> peer((wav.size() - 44) / 2);
  std::memcpy(peer.data(), wav.data() + 44, peer.size() * 2);
  const auto ours = render_paula(m, 44100, 300);
  EXPECT_LT(test::residual_db(ours, peer), -25.0);
}

}  // namespace
