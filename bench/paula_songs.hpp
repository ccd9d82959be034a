#pragma once
// The songs of the renderer's benchmarks: a busy one (four channels, a note on half the cells,
// looped and one-shot instruments, slides, vibrato, arpeggio, volume work, the LED filter on for
// a part), the same with finetuned instruments and ProTracker's E commands, tremolo, loops and
// delays, a wavetable song (an instrument without a note on every row of every channel), one
// short one-shot note, and a minute of silence.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/tracker/module.hpp"
#include "core/tracker/synth.hpp"

namespace pixoria::bench {

inline tracker::Module busy_song() {
  tracker::Module m = tracker::Module::make_new();
  m.title = "busy";
  const char* kinds[] = {"bass", "square", "pad", "reed", "saw", "flute", "kick", "hihat"};
  for (uint32_t i = 0; i < 8; ++i) m.samples[i] = *tracker::synth_sample(kinds[i], 0.4f, 0.3f, i);
  const uint8_t effects[][2] = {{0, 0},      {0x4, 0x46}, {0x0, 0x37}, {0xA, 0x02},
                                {0x1, 0x02}, {0x3, 0x08}, {0xC, 0x30}, {0x0, 0x00}};
  m.patterns.resize(4);
  uint32_t x = 12345;
  for (size_t p = 0; p < 4; ++p) {
    for (size_t r = 0; r < tracker::kRows; ++r) {
      for (size_t ch = 0; ch < tracker::kChannels; ++ch) {
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 2) continue;
        const auto& e = effects[(x >> 20) % 8];
        m.patterns[p].rows[r][ch] = {tracker::PERIODS[(x >> 8) % 36], uint8_t((x >> 24) % 8 + 1),
                                     e[0], e[1]};
      }
    }
  }
  m.patterns[1].rows[0][3] = {0, 0, 0xE, 0x00};  // LED on for patterns 1 and 2
  m.patterns[3].rows[0][3] = {0, 0, 0xE, 0x01};
  m.order = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
  return m;
}

// The busy song with its instruments finetuned and, on a third of its cells, the effects played
// by ProTracker's rules: retrigger, note delay, fine slides and volume, tremolo, waveforms,
// glissando, set finetune; each pattern holds a loop of rows 8 to 15 played three times and a
// pattern delay.
inline tracker::Module rules_song() {
  tracker::Module m = busy_song();
  m.title = "rules";
  for (uint32_t i = 0; i < 8; ++i) m.samples[i].finetune = uint8_t((i * 5 + 3) % 16);
  const uint8_t effects[][2] = {{0xE, 0x93}, {0xE, 0xD2}, {0xE, 0x12}, {0xE, 0x23},
                                {0xE, 0xA3}, {0xE, 0xB3}, {0x7, 0x48}, {0xE, 0x41},
                                {0xE, 0x72}, {0xE, 0x31}, {0xE, 0x55}, {0x6, 0x02}};
  uint32_t x = 777;
  for (auto& p : m.patterns) {
    for (auto& row : p.rows) {
      for (auto& c : row) {
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 3) continue;
        const auto& e = effects[(x >> 20) % 12];
        c.effect = e[0];
        c.param = e[1];
      }
    }
    p.rows[8][2] = {0, 0, 0xE, 0x60};
    p.rows[15][2] = {0, 0, 0xE, 0x62};
    p.rows[20][1] = {0, 0, 0xE, 0xE2};
  }
  return m;
}

// Eight looped single cycles of 32 bytes, from a sine to a bright pulse: each channel plays a
// note every 16 rows and swaps its instrument on every row between, a one-shot drum now and then.
inline tracker::Module wavetable_song() {
  tracker::Module m = tracker::Module::make_new();
  m.title = "table";
  for (uint32_t w = 0; w < 8; ++w) {
    std::vector<int8_t> cycle(32);
    for (size_t i = 0; i < cycle.size(); ++i) {
      double v = 0;
      for (uint32_t h = 1; h <= w + 1; ++h)
        v += std::sin(6.283185307179586 * double(h * i) / 32) / h;
      cycle[i] = int8_t(std::lround(std::clamp(v * 80, -127.0, 127.0)));
    }
    m.samples[w] = tracker::Sample{"onde", tracker::SampleData(std::move(cycle)), 0, 32, 0, 48};
  }
  m.samples[8] = *tracker::synth_sample("kick", 0.4f, 0.5f, 8);
  m.patterns.resize(4);
  uint32_t x = 4242;
  for (size_t p = 0; p < 4; ++p) {
    for (size_t r = 0; r < tracker::kRows; ++r) {
      for (size_t ch = 0; ch < tracker::kChannels; ++ch) {
        x = x * 1103515245u + 12345u;
        tracker::Cell& c = m.patterns[p].rows[r][ch];
        const uint8_t wave = uint8_t((r + ch * 3 + p) % 8 + 1);
        if (r % 16 == ch * 4)
          c = {tracker::PERIODS[(x >> 8) % 24 + 6], wave, 0, 0};
        else if (ch == 3 && (x >> 16) % 8 == 0)
          c = {214, 9, 0, 0};
        else
          c = {0, wave, (x >> 20) % 4 == 0 ? uint8_t(0x3) : uint8_t(0), 0};
      }
    }
  }
  m.order = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
  return m;
}

inline tracker::Module one_note() {
  tracker::Module m = tracker::Module::make_new();
  m.samples[0] = *tracker::synth_sample("kick", 0.4f, 0.5f, 0);
  m.patterns[0].rows[0][0] = {428, 1, 0, 0};
  return m;
}

inline tracker::Module silent_minute() {
  tracker::Module m = tracker::Module::make_new();
  m.patterns[0].rows[0][0] = {0, 0, 0xF, 0x19};  // speed 25: 64 rows of 0.5 s
  m.order = {0, 0};
  return m;
}

// The songs whose sound is compared with openmpt123's A500 emulation.
inline tracker::Module tone_song(const char* name) {
  const std::string n = name;
  tracker::Module m = tracker::Module::make_new();
  m.samples[0] = *tracker::synth_sample(n == "square" ? "square" : "sine", 0.4f, 0.5f, 0);
  auto& rows = m.patterns[0].rows;
  rows[0][1] = {0, 0, 0xF, 0x7D};
  for (size_t r = 0; r < tracker::kRows; r += 2) {
    if (n == "sine2") rows[r][0] = {tracker::PERIODS[12 + r / 2 % 12], 1, 0, 0};
    if (n == "square") rows[r][0] = {214, 1, 0, 0};
    if (n == "sines4")
      for (size_t ch = 0; ch < tracker::kChannels; ++ch) rows[r][ch] = {214, 1, 0, 0};
    if (n == "dense")
      for (size_t ch = 0; ch < tracker::kChannels; ++ch)
        rows[r][ch] = {tracker::PERIODS[(r * 7 + ch * 5) % 36], 1, 0, 0};
    if (n == "effects") {
      const uint8_t fx[][2] = {{0x4, 0x46}, {0x0, 0x37}, {0x1, 0x02}, {0x2, 0x02}};
      rows[r][0] = {tracker::PERIODS[12 + r / 2 % 12], 1, fx[r / 2 % 4][0], fx[r / 2 % 4][1]};
    }
  }
  return m;
}

}  // namespace pixoria::bench
