// The intro player's 68000 code (header check, relocation, frames) run by qemu-m68k through a
// Linux harness of the same sources, against a model of its frame steps written here.
#include <gtest/gtest.h>

#include <cstring>

#include "core/formats/intro.hpp"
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

PlayerRun run_player(const Bytes& data, uint32_t frames, size_t words_per_frame) {
  test::TempDir tmp("player");
  Bytes input(4, 0);
  put32(input, 0, frames);
  input.insert(input.end(), data.begin(), data.end());
  test::write_bytes(tmp.file("in"), input);
  const std::string out = test::capture(
      std::string("qemu-m68k -cpu m68000 ") + PIXORIA_INTRO_HARNESS + " < " + tmp.file("in"),
      test::Stderr::Dropped);
  const Bytes b(out.begin(), out.end());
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
                 const std::string& text = "Orvanel") {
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
  EXPECT_EQ(run_player(Bytes(good.begin(), good.begin() + 67), 1, 1).check, -1);
  EXPECT_EQ(run_player(good, 1, 1).check, 0);
}

}  // namespace
