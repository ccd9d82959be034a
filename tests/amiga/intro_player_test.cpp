// The intro player's 68000 code (header check, relocation, frames, module replay) run by
// qemu-m68k through a Linux harness of the same sources: the frames against a model of their
// steps written here, the replay's sound-chip writes against the tracker's own renderer, and
// the program's frame wait with the replay's timer interrupts against a model of the beam.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "core/formats/intro.hpp"
#include "core/tracker/mod_file.hpp"
#include "core/tracker/paula.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"

#ifndef PIXORIA_INTRO_HARNESS
#define PIXORIA_INTRO_HARNESS ""
#endif

namespace {

using namespace pixoria;
using Bytes = std::vector<uint8_t>;

uint32_t u32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t u16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, uint16_t(v >> 16));
  put16(b, at + 2, uint16_t(v));
}

// The player's frame rules, step by step, on its own copy of the data.
struct Model {
  Bytes d;
  uint32_t base = 0;
  uint32_t scroll = 0, phase = 0, index = 0;
  uint16_t counter = 1, flash = 0;

  uint32_t at(size_t header) const { return u32(d, header); }
  void set_pair(uint32_t slot, uint32_t address) {
    put16(d, slot, uint16_t(address >> 16));
    put16(d, slot + 4, uint16_t(address));
  }
  void relocate() {
    for (uint32_t m = 0; m < at(12); ++m) {
      const uint32_t slot = u32(d, at(16) + 4 * m);
      set_pair(slot, (uint32_t(u16(d, slot)) << 16 | u16(d, slot + 4)) + base);
    }
  }
  void frame() {
    const uint32_t w = (scroll + 31) / 16, f = 16 * w - scroll - 16;
    put16(d, at(24), uint16_t(f * 16 | f));
    set_pair(at(20), base + at(28) + 2 * (w - 1));
    scroll += at(52);
    if (scroll >= at(32)) scroll = 0;
    const bool orv2 = std::memcmp(d.data(), "ORV2", 4) == 0;
    if (orv2 && at(56) > 0) {
      if (counter > 0) --counter;
      if (counter == 0) {
        const uint32_t entry = at(60) + 8 * index;
        counter = u16(d, entry + 4);
        if (d[entry + 7] & 1) flash = 3;
        for (uint32_t m = 0; m < at(12); ++m) {
          set_pair(u32(d, at(16) + 4 * m), base + u32(d, entry) + m * at(64));
        }
        index = (index + 1) % at(56);
      }
    }
    for (uint32_t j = 0; j < at(36); ++j) {
      const uint32_t slot = u32(d, at(40) + 4 * j);
      put16(d, slot, flash > 0 ? 0x0FFF : u16(d, at(44) + 2 * ((phase + j) % at(48))));
    }
    if (flash > 0) {
      --flash;
    } else {
      phase = (phase + 1) % at(48);
    }
  }
  std::vector<uint16_t> slot_words() const {
    std::vector<uint16_t> out{u16(d, at(24)), u16(d, at(20)), u16(d, at(20) + 4)};
    for (uint32_t m = 0; m < at(12); ++m) {
      const uint32_t slot = u32(d, at(16) + 4 * m);
      out.push_back(u16(d, slot));
      out.push_back(u16(d, slot + 4));
    }
    for (uint32_t j = 0; j < at(36); ++j) out.push_back(u16(d, u32(d, at(40) + 4 * j)));
    return out;
  }
};

struct PlayerRun {
  int32_t check = -1;
  uint32_t base = 0;
  std::vector<std::vector<uint16_t>> frames;
};

Bytes harness_input(uint32_t what, uint32_t count, const Bytes& data) {
  Bytes input(8, 0);
  put32(input, 0, what);
  put32(input, 4, count);
  input.insert(input.end(), data.begin(), data.end());
  return input;
}

// The harness's output for `what` (0: frames of an intro data file, 1: ticks of a module).
Bytes run_harness(uint32_t what, uint32_t count, const Bytes& data) {
  test::TempDir tmp("player");
  test::write_bytes(tmp.file("in"), harness_input(what, count, data));
  const std::string out = test::capture(
      std::string("qemu-m68k -cpu m68000 ") + PIXORIA_INTRO_HARNESS + " < " + tmp.file("in"),
      test::Stderr::Dropped);
  return Bytes(out.begin(), out.end());
}

PlayerRun run_player(const Bytes& data, uint32_t frames, size_t words_per_frame) {
  const Bytes b = run_harness(0, frames, data);
  PlayerRun r;
  if (b.size() < 4) return r;
  r.check = int32_t(u32(b, 0));
  if (r.check != 0 || b.size() < 8) return r;
  r.base = u32(b, 4);
  for (size_t at = 8; at + 2 * words_per_frame <= b.size(); at += 2 * words_per_frame) {
    std::vector<uint16_t> words;
    for (size_t i = 0; i < words_per_frame; ++i) words.push_back(u16(b, at + 2 * i));
    r.frames.push_back(std::move(words));
  }
  return r;
}

Bytes intro_data(size_t pages, std::vector<intro::IntroStep> steps, uint32_t speed,
                 const std::string& text = "Orvanel", std::span<const uint8_t> module = {}) {
  std::vector<Surface> surfaces;
  for (size_t p = 0; p < pages; ++p) surfaces.push_back(Surface::new_indexed(320, 60, uint8_t(p)));
  Palette palette{};
  intro::IntroSpec spec;
  spec.height = 60;
  spec.pages = surfaces;
  spec.steps = steps;
  spec.palette = &palette;
  spec.text = text;
  spec.colors = 8;
  spec.speed = speed;
  spec.module = module;
  auto d = intro::build_intro(spec);
  EXPECT_TRUE(d) << d.error();
  return d.value_or(Bytes{});
}

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(PIXORIA_INTRO_HARNESS).empty()) GTEST_SKIP() << "no 68000 toolchain";
  }
};

TEST_F(Player, FramesFollowTheModel) {
  struct Case {
    const char* what;
    size_t pages;
    std::vector<intro::IntroStep> steps;
    uint32_t speed;
  };
  for (const Case& c :
       {Case{"logo", 1, {}, 8}, Case{"cartoon", 3, {{2, 50, 1}, {0, 0, 0}, {1, 7, 1}}, 3}}) {
    SCOPED_TRACE(c.what);
    const Bytes data = intro_data(c.pages, c.steps, c.speed);
    Model m{data};
    const size_t words = 3 + 2 * u32(data, 12) + u32(data, 36);
    const PlayerRun r = run_player(data, 200, words);
    ASSERT_EQ(r.check, 0);
    ASSERT_EQ(r.frames.size(), 200u);
    m.base = r.base;
    m.relocate();
    for (size_t f = 0; f < r.frames.size(); ++f) {
      m.frame();
      ASSERT_EQ(r.frames[f], m.slot_words()) << "frame " << f;
    }
  }
}

TEST_F(Player, StepsLastTheirFramesAndFlashesThree) {
  const Bytes data = intro_data(2, {{0, 50, 1}, {1, 0, 0}}, 2);
  const uint32_t planes = u32(data, 12);
  const PlayerRun r = run_player(data, 104, 3 + 2 * planes + u32(data, 36));
  ASSERT_EQ(r.check, 0);
  ASSERT_EQ(r.frames.size(), 104u);
  auto first_plane = [&](size_t f) { return uint32_t(r.frames[f][3]) << 16 | r.frames[f][4]; };
  const uint32_t step_table = u32(data, 60);
  const uint32_t page0 = r.base + u32(data, step_table), page1 = r.base + u32(data, step_table + 8);
  for (size_t f = 0; f < 50; ++f) EXPECT_EQ(first_plane(f), page0) << f;
  EXPECT_EQ(first_plane(50), page1);
  EXPECT_EQ(first_plane(51), page0);
  EXPECT_EQ(first_plane(101), page1);
  const size_t colour0 = 3 + 2 * planes;
  for (size_t f : {0u, 1u, 2u, 51u, 52u, 53u}) EXPECT_EQ(r.frames[f][colour0], 0x0FFF) << f;
  EXPECT_NE(r.frames[3][colour0], 0x0FFF);
  // The roll resumes where it stopped: frame 3 shows the first phase.
  EXPECT_EQ(r.frames[3][colour0], u16(data, u32(data, 44)));
}

TEST_F(Player, HeaderCheckRefusesWhatItWouldWriteOutside) {
  const Bytes good = intro_data(2, {{0, 5, 0}, {1, 5, 0}}, 2);
  const uint32_t size = uint32_t(good.size());
  struct Corruption {
    const char* what;
    size_t header;
    uint32_t value;
  };
  for (const Corruption& c :
       {Corruption{"magic", 0, 0x4F525633}, Corruption{"odd copper", 4, u32(good, 4) + 1},
        Corruption{"planes", 12, 9}, Corruption{"plane table past the end", 16, size - 4},
        Corruption{"scroll slot past the end", 20, size - 2}, Corruption{"odd fine slot", 24, 25},
        Corruption{"band past the end", 28, size + 2}, Corruption{"no scroll", 32, 0},
        Corruption{"slot count", 36, 100000}, Corruption{"no bars", 48, 0},
        Corruption{"bars past the end", 44, size - 10}, Corruption{"steps past the end", 56, 40000},
        Corruption{"huge plane", 64, 0x7FFFFFFE}}) {
    Bytes bad = good;
    put32(bad, c.header, c.value);
    EXPECT_EQ(run_player(bad, 1, 1).check, -1) << c.what;
  }
  Bytes odd_slot = good;
  put32(odd_slot, u32(good, 40), 7);  // a colour slot at an odd offset
  EXPECT_EQ(run_player(odd_slot, 1, 1).check, -1);
  Bytes far_step = good;
  put32(far_step, u32(good, 60) + 8, size - 10);  // the second step's picture
  EXPECT_EQ(run_player(far_step, 1, 1).check, -1);
  // Slots inside the file but over the header or a table of offsets: writing them would move
  // the player's next writes anywhere in memory.
  Bytes plane_over_header = good;
  put32(plane_over_header, u32(good, 16), 64);
  EXPECT_EQ(run_player(plane_over_header, 1, 1).check, -1);
  Bytes colour_over_table = good;
  put32(colour_over_table, u32(good, 40), u32(good, 40));
  EXPECT_EQ(run_player(colour_over_table, 1, 1).check, -1);
  Bytes copper_over_tables = good;
  put32(copper_over_tables, 4, u32(good, 60));
  EXPECT_EQ(run_player(copper_over_tables, 1, 1).check, -1);
  EXPECT_EQ(run_player(Bytes(good.begin(), good.begin() + 67), 1, 1).check, -1);
  EXPECT_EQ(run_player(good, 1, 1).check, 0);
}

// --- The module replay, against the channels of the tracker's stepping renderer.

// Where a register points at the replay's zero word, the loop of a sound without data.
constexpr uint32_t kSilentWord = 0xFFFFFFFF;

// One channel's sound registers: as the tick left them, then once the new sounds started.
struct Voice {
  uint32_t start = 0;  // from the module's first byte, or kSilentWord
  uint16_t length = 0, period = 0, volume = 0;
  uint32_t next_start = 0;
  uint16_t next_length = 0;
  bool operator==(const Voice&) const = default;
};

struct TickWrites {
  uint16_t stopped = 0;  // DMA control word of the tick: the channels stopped
  uint16_t started = 0;  // then 0x8000 + the channels started, 0 for none
  bool filter = false;
  uint16_t tempo = 0;  // the timer's
  std::array<Voice, 4> voices{};
  bool operator==(const TickWrites&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TickWrites& t) {
  os << "stopped " << t.stopped << " started " << t.started << " filter " << t.filter << " tempo "
     << t.tempo;
  for (const Voice& v : t.voices) {
    os << " | " << v.start << "+" << v.length << " per " << v.period << " vol " << v.volume
       << " then " << v.next_start << "+" << v.next_length;
  }
  return os;
}

struct ReplayRun {
  int32_t check = -1;
  std::vector<TickWrites> ticks;
};

ReplayRun run_replay(const Bytes& module, uint32_t ticks) {
  const Bytes b = run_harness(1, ticks, module);
  ReplayRun r;
  if (b.size() < 8) return r;
  r.check = int32_t(u32(b, 0));
  if (b.size() < 12) return r;
  const uint32_t base = u32(b, 4), silent = u32(b, 8);
  const auto from_module = [&](uint32_t address) {
    return address == silent ? kSilentWord : address ? address - base : 0;
  };
  constexpr size_t kTickBytes = 8 + 4 * 10 + 4 * 6;
  for (size_t at = 12; at + kTickBytes <= b.size(); at += kTickBytes) {
    TickWrites t{u16(b, at), u16(b, at + 2), (u16(b, at + 4) & 2) == 0, u16(b, at + 6), {}};
    for (size_t ch = 0; ch < 4; ++ch) {
      const size_t v = at + 8 + 10 * ch, n = at + 48 + 6 * ch;
      t.voices[ch] = {from_module(u32(b, v)), u16(b, v + 4),          u16(b, v + 6),
                      u16(b, v + 8),          from_module(u32(b, n)), u16(b, n + 4)};
    }
    r.ticks.push_back(t);
  }
  return r;
}

// What the renderer's channels ask of the sound chip, tick by tick: the period with its vibrato
// (or its arpeggio's or glissando's), the volume with its tremolo, and for a new note its sound
// from the note's read position (to the loop's end for a looping sound, 9xx past it falls into
// the loop), then the loop or the first word. A sound queued without a note (an instrument
// alone, or with a tone portamento) is its loop, or the first word, written at once: the chip
// takes it at the end of what it plays.
std::vector<TickWrites> renderer_writes(const Bytes& file, size_t count) {
  const auto song = tracker::read_mod(file);
  EXPECT_TRUE(song) << song.error();
  if (!song) return {};
  size_t at =
      1084 + 1024 * (size_t(*std::max_element(file.begin() + 952, file.begin() + 1080)) + 1);
  std::vector<size_t> sample_at;
  for (const tracker::Sample& s : song->samples) {
    sample_at.push_back(at);
    at += s.data.size();
  }
  // What a sound plays after its first pass: its loop, the zeroed first word of a one-shot
  // sound, the replay's zero word for a sound without data or past the samples.
  const auto after = [&](size_t instrument) -> std::pair<uint32_t, uint16_t> {
    if (instrument > song->samples.size()) return {kSilentWord, 1};
    const tracker::Sample& s = song->samples[instrument - 1];
    const size_t size = s.data.size(), from = sample_at[instrument - 1];
    if (s.loop_len > 2 && s.loop_start + s.loop_len <= size)
      return {uint32_t(from + s.loop_start), uint16_t(s.loop_len / 2)};
    return {size < 2 ? kSilentWord : uint32_t(from), 1};
  };
  std::vector<TickWrites> out;
  TickWrites regs;
  tracker::Renderer renderer(*song, 44100, 3600.0f);
  // A new note's first pass; false when it has no sound (the channel stays off).
  const auto start_voice = [&](const tracker::Renderer::Channel& c, Voice& v) {
    if (c.instrument > song->samples.size()) return false;
    const tracker::Sample& s = song->samples[c.instrument - 1];
    const size_t size = s.data.size(), from = sample_at[c.instrument - 1];
    const bool loops = s.loop_len > 2 && s.loop_start + s.loop_len <= size;
    const size_t end = loops ? s.loop_start + s.loop_len : size, offset = size_t(c.position);
    if (offset < end) {
      v.start = uint32_t(from + offset);
      v.length = uint16_t((end - offset) / 2);
    } else if (loops && offset < size) {
      v.start = uint32_t(from + s.loop_start);
      v.length = uint16_t(s.loop_len / 2);
    } else {
      return false;
    }
    return true;
  };
  renderer.on_tick([&](const tracker::Renderer& r) {
    regs.stopped = regs.started = 0;
    regs.filter = r.led();
    regs.tempo = uint16_t(r.tempo());
    for (size_t ch = 0; ch < 4; ++ch) {
      const tracker::Renderer::Channel& c = r.channels()[ch];
      Voice& v = regs.voices[ch];
      v.start = v.next_start;  // the registers hold what was written last
      v.length = v.next_length;
      if (c.period > 0) v.period = uint16_t(tracker::Renderer::played_period(c));
      v.volume = uint16_t(tracker::Renderer::played_volume(c));
      if (c.started && c.instrument != 0) {
        regs.stopped |= uint16_t(1u << ch);
        if (start_voice(c, v)) {
          regs.started |= uint16_t(1u << ch);
          std::tie(v.next_start, v.next_length) = after(c.instrument);
          continue;
        }
      }
      if (c.queuing) {
        std::tie(v.start, v.length) = after(c.instrument);
        v.next_start = v.start;
        v.next_length = v.length;
      }
    }
    if (regs.started) regs.started |= 0x8000;
    if (out.size() < count) out.push_back(regs);
  });
  std::vector<tracker::Frame> block(4096);
  while (out.size() < count && renderer.render(block) > 0) {
  }
  return out;
}

// Every effect the replay follows, drawn from a table by a fixed sequence over five
// instruments (a short loop, a one-shot sound, a loop inside a longer sound, an empty slot, a
// loop running past its sound; three finetuned, +3, -3 and +7, one of volume 80, as a file may
// hold), instruments without notes among them, with cases of the rules placed by hand and the
// flow too: B01 with D10 at the end of position 0, D16 in position 1, B04 with D99 in position 2
// (row 63 of position 4, position 3 skipped), and two pattern loops (E60 and E62 on position 1's
// rows 20 to 23, E60 and E61 on position 2's rows 18 to 25). The other loops of a random draw
// would nest into each other and hold the song on its first rows.
Bytes replay_song() {
  using tracker::Cell;
  tracker::Module m = tracker::Module::make_new();
  auto wave = [](size_t n, int step) {
    std::vector<int8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int8_t(int(i * step % 200) - 100);
    return tracker::SampleData(std::move(v));
  };
  m.samples[0] = {"boucle", wave(64, 7), 0, 64, 0, 48};
  m.samples[1] = {"coup", wave(2000, 3), 0, 0, 3, 64};
  m.samples[2] = {"long", wave(1024, 5), 256, 512, 13, 40};
  m.samples[3] = {"vide", {}, 0, 0, 0, 30};
  m.samples[4] = {"trop", wave(300, 11), 200, 200, 7, 50};
  const Cell effects[] = {
      {0, 0, 0x0, 0x00}, {0, 0, 0x0, 0x37}, {0, 0, 0x1, 0x03}, {0, 0, 0x2, 0x05}, {0, 0, 0x3, 0x08},
      {0, 0, 0x3, 0x00}, {0, 0, 0x4, 0xC6}, {0, 0, 0x4, 0x02}, {0, 0, 0x5, 0x21}, {0, 0, 0x6, 0x03},
      {0, 0, 0x9, 0x01}, {0, 0, 0x9, 0x00}, {0, 0, 0x9, 0x08}, {0, 0, 0xA, 0x30}, {0, 0, 0xA, 0x04},
      {0, 0, 0xC, 0x50}, {0, 0, 0xC, 0x20}, {0, 0, 0xE, 0x13}, {0, 0, 0xE, 0x24}, {0, 0, 0xE, 0xA2},
      {0, 0, 0xE, 0xB5}, {0, 0, 0xE, 0xC2}, {0, 0, 0xE, 0xC0}, {0, 0, 0xE, 0x00}, {0, 0, 0xE, 0x01},
      {0, 0, 0xF, 0x03}, {0, 0, 0xF, 0x08}, {0, 0, 0xF, 0x96}, {0, 0, 0xF, 0x7D}, {0, 0, 0x7, 0x11},
      {0, 0, 0x7, 0x8F}, {0, 0, 0xE, 0x93}, {0, 0, 0xE, 0x92}, {0, 0, 0xE, 0xD2}, {0, 0, 0xE, 0xD0},
      {0, 0, 0xE, 0xE1}, {0, 0, 0xE, 0x5D}, {0, 0, 0xE, 0x31}, {0, 0, 0xE, 0x30}, {0, 0, 0xE, 0x41},
      {0, 0, 0xE, 0x46}, {0, 0, 0xE, 0x72}, {0, 0, 0x3, 0x02}, {0, 0, 0xE, 0x71}};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  m.patterns.resize(6);
  for (tracker::Pattern& p : m.patterns) {
    for (tracker::Row& row : p.rows) {
      for (Cell& c : row) {
        c = effects[next() % std::size(effects)];
        if (next() % 3 != 0) c.period = tracker::PERIODS[next() % 36];
        if (next() % 4 == 0) c.sample = uint8_t(1 + next() % 5);
      }
    }
  }
  m.patterns[0].rows[63][1] = {0, 0, 0xB, 0x01};
  m.patterns[0].rows[63][3] = {0, 0, 0xD, 0x10};
  m.patterns[1].rows[40][2] = {0, 0, 0xD, 0x16};
  m.patterns[2].rows[30][0] = {0, 0, 0xB, 0x04};
  m.patterns[2].rows[30][2] = {0, 0, 0xD, 0x99};
  // A finetune -3 note slid to 113, below its row of the period table, then an arpeggio on it.
  m.patterns[0].rows[2][2] = {113, 3, 0xE, 0x1F};
  m.patterns[0].rows[3][2] = {0, 0, 0x0, 0x37};
  // Sample swaps: a note from an offset, a swap to a loop and a retrigger (from the new sound's
  // start), a swap to a one-shot sound, then a tone portamento with an instrument.
  const Cell swaps[] = {{428, 3, 0x9, 0x01}, {0, 1, 0x0, 0x00},   {0, 0, 0xE, 0x93},
                        {0, 2, 0x0, 0x00},   {381, 1, 0x3, 0x08}, {0, 0, 0x3, 0x00}};
  // A tone portamento that reaches its target, a new note, then 3xx without a note; at speed 6,
  // a slide and an arpeggio on the slid period; a vibrato into its second half, then the
  // ramp-down tremolo, which turns with the vibrato's position.
  const Cell glides[] = {{428, 1, 0x0, 0x00}, {381, 0, 0x3, 0x40}, {285, 0, 0x0, 0x00},
                         {0, 0, 0x3, 0x10},   {0, 0, 0xF, 0x06},   {0, 0, 0x2, 0x02},
                         {0, 0, 0x0, 0x37},   {0, 0, 0x4, 0x81},   {0, 0, 0xE, 0x71},
                         {0, 0, 0x7, 0x84},   {0, 0, 0x7, 0x84}};
  for (size_t k = 0; k < std::size(swaps); ++k) m.patterns[0].rows[8 + k][0] = swaps[k];
  for (size_t k = 0; k < std::size(glides); ++k) m.patterns[0].rows[8 + k][1] = glides[k];
  const auto loop = [&](size_t pattern, size_t row, size_t channel, uint8_t param) {
    m.patterns[pattern].rows[row][channel].effect = 0xE;
    m.patterns[pattern].rows[row][channel].param = param;
  };
  loop(1, 20, 0, 0x60);
  loop(1, 23, 0, 0x62);
  loop(2, 18, 3, 0x60);
  loop(2, 25, 3, 0x61);
  m.order = {0, 1, 2, 3, 4, 5, 3, 5};
  Bytes file = tracker::write_mod(m);
  file[20 + 30 * 4 + 25] = 80;
  return file;
}

TEST_F(Player, ReplayWritesWhatTheRendererPlays) {
  const Bytes song = replay_song();
  const std::vector<TickWrites> expected = renderer_writes(song, 1000);
  ASSERT_EQ(expected.size(), 1000u) << "the song is shorter than the comparison";
  const ReplayRun r = run_replay(song, 1000);
  ASSERT_EQ(r.check, 0);
  ASSERT_EQ(r.ticks.size(), 1000u);
  for (size_t t = 0; t < r.ticks.size(); ++t) ASSERT_EQ(r.ticks[t], expected[t]) << "tick " << t;
}

TEST_F(Player, ReplaySilencesInstrumentsPastTheSamples) {
  // The cell's instrument is eight bits, of which a module of 31 samples uses five.
  Bytes song = replay_song();
  for (size_t cell = 0; cell < 6 * 256; cell += 7) {
    uint8_t* c = song.data() + 1084 + 4 * cell;
    c[0] = uint8_t((cell % 2 ? 0x20 : 0xF0) | (c[0] & 0x0F));
  }
  const std::vector<TickWrites> expected = renderer_writes(song, 1000);
  const ReplayRun r = run_replay(song, 1000);
  ASSERT_EQ(r.check, 0);
  ASSERT_EQ(r.ticks.size(), expected.size());
  for (size_t t = 0; t < r.ticks.size(); ++t) ASSERT_EQ(r.ticks[t], expected[t]) << "tick " << t;
}

TEST_F(Player, ReplayRefusesModulesItCannotPlay) {
  const Bytes good = replay_song();
  struct Bad {
    const char* what;
    Bytes module;
  };
  Bytes no_song = good;
  no_song[950] = 0;
  Bytes far_pattern = good;
  far_pattern[952 + 127] = 200;  // the patterns would run past the data
  for (const Bad& b : {Bad{"short", Bytes(good.begin(), good.begin() + 1083)},
                       Bad{"no position", no_song}, Bad{"patterns past the end", far_pattern}}) {
    EXPECT_EQ(run_replay(b.module, 1).check, -1) << b.what;
  }
  // Samples are taken as far as the data goes: the module cut inside them still plays.
  EXPECT_EQ(run_replay(Bytes(good.begin(), good.end() - 1500), 1).check, 0);
}

// --- The program's frames with the music playing, on a model of the beam and of the CIA-B
// timers: each frame's work must start once in every frame of the beam, an interrupt only
// delaying it.

struct Video {
  const char* name;
  uint32_t lines, line_cycles, tick_clock, frame_line;
};
constexpr Video kNtsc{"ntsc", 262, 455, 1789773, 250}, kPal{"pal", 312, 454, 1773447, 300};

struct FrameStart {
  uint32_t frame = 0;  // of the beam
  uint16_t line = 0;
};

struct TimedRun {
  int32_t check = -1, replay = -1;
  std::vector<FrameStart> frames;
  uint32_t ticks = 0, starts = 0;  // timer A's interrupts, timer B's
};

struct Costs {
  uint32_t start = 0;  // the cycle of the beam's frame the clock starts on
  uint32_t tick = 0, dma = 0, work = 0;
};

TimedRun run_timed(const Bytes& data, uint32_t frames, const Video& v, const Costs& c) {
  Bytes input(32, 0);
  const uint32_t params[] = {v.lines, v.line_cycles, v.tick_clock, v.frame_line,
                             c.start, c.tick,        c.dma,        c.work};
  for (size_t i = 0; i < std::size(params); ++i) put32(input, 4 * i, params[i]);
  input.insert(input.end(), data.begin(), data.end());
  const Bytes b = run_harness(2, frames, input);
  TimedRun r;
  if (b.size() < 8) return r;
  r.check = int32_t(u32(b, 0));
  r.replay = int32_t(u32(b, 4));
  size_t at = 8;
  for (; at + 6 + 8 <= b.size() && r.frames.size() < frames; at += 6) {
    r.frames.push_back({u32(b, at), u16(b, at + 4)});
  }
  if (at + 8 <= b.size()) {
    r.ticks = u32(b, at);
    r.starts = u32(b, at + 4);
  }
  return r;
}

TEST_F(Player, EveryFrameRunsOnceWhileTheMusicPlays) {
  const Bytes song = replay_song();
  const Bytes data = intro_data(1, {}, 2, "Orvanel", song);
  // The song's longest ticks, which start notes on three or four channels, run some 810
  // instructions of the replay: 10,000 cycles with the system's dispatch, more than the 12 lines
  // below the frame line; then an interrupt twice as long, and one of cheap interrupts and little
  // work, where the beam is read across the step from line 255 to 256.
  struct Case {
    const Video& video;
    uint32_t frames;
    Costs costs;
  };
  for (const Case& c :
       {Case{kNtsc, 10000, {0, 10000, 800, 3000}}, Case{kNtsc, 3000, {60000, 21000, 800, 3000}},
        Case{kNtsc, 3000, {1000, 900, 300, 600}}, Case{kPal, 3000, {30000, 10000, 800, 3000}}}) {
    const Video& v = c.video;
    SCOPED_TRACE(std::string(v.name) + ", interrupt of " + std::to_string(c.costs.tick) +
                 " cycles");
    const TimedRun r = run_timed(data, c.frames, v, c.costs);
    ASSERT_EQ(r.check, 0);
    ASSERT_EQ(r.replay, 0);
    ASSERT_EQ(r.frames.size(), c.frames);
    // Ticks at tempi from 125 to 150, and two starts after each tick with new notes.
    const double seconds = double(c.frames) * v.lines * v.line_cycles / (v.tick_clock * 4.0);
    EXPECT_GT(r.ticks, seconds * 125 / 2.5 / 1.05);
    EXPECT_GT(r.starts, r.ticks / 6);
    // Work that starts above the frame line is the frame before's, made late.
    const uint32_t late_lines = (c.costs.tick + 2 * c.costs.dma) / v.line_cycles + 2;
    const uint32_t first = r.frames[0].frame;
    for (size_t k = 0; k < r.frames.size(); ++k) {
      const FrameStart& f = r.frames[k];
      const bool above = f.line < v.frame_line;
      ASSERT_EQ(f.frame - (above ? 1 : 0), first + k)
          << "frame " << k << " starts on line " << f.line << " of the beam's frame " << f.frame;
      const uint32_t late = above ? f.line + v.lines - v.frame_line : f.line - v.frame_line;
      ASSERT_LE(late, late_lines) << "frame " << k;
    }
  }
}

}  // namespace
