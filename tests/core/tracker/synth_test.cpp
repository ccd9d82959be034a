// The synthesiser: lengths and loops of every kind, the tuning of the fixed loops, the caps on
// huge durations, French names, seeds and the refusal of unknown kinds.
#include "core/tracker/synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/samples.hpp"

namespace {

using namespace pixoria::tracker;

// Both infinities are lengths to clamp: -kInf must give the same shortest sample as a zero or tiny
// duration, and +kInf the same longest one as 1e30.
constexpr float kInf = std::numeric_limits<float>::infinity();

using pixoria::test::peak_of;

// Checks that the kind gave a sample and names the kind when it did not. It returns an empty
// Sample in that case so the caller's checks fail instead of dereferencing nothing.
Sample make(const std::string& kind, float duration = 0.4f, float duty = 0.5f,
            uint32_t seed = 7919) {
  auto s = synth_sample(kind, duration, duty, seed);
  EXPECT_TRUE(s.has_value()) << kind;
  return s ? *s : Sample{};
}

// `bytes` is the expected data size. `looped` means the loop spans the whole data from byte 0.
struct LengthCase {
  std::string kind;
  float duration;
  size_t bytes;
  bool looped;
};

// Fixed-loop kinds stay at 1268 bytes whatever the duration: saw at 9 s gives 1268. Pad grows with
// duration, from 4942 at 0.1 s (and at -inf) up to 130946 at inf and at 1e30. One-shots go from
// 828 at zero up to 131070 at inf.
TEST(Synth, LengthsAndLoops) {
  const std::vector<LengthCase> cases = {
      {"square", 0.4f, 1268, true},  {"saw", 9.0f, 1268, true},     {"triangle", 0.4f, 1268, true},
      {"sine", 0.4f, 1268, true},    {"flute", 0.4f, 1268, true},   {"reed", 0.4f, 1268, true},
      {"bass", 0.4f, 1268, true},    {"pad", 0.4f, 6652, true},     {"pad", 0.1f, 4942, true},
      {"pad", -kInf, 4942, true},    {"pad", kInf, 130946, true},   {"pad", 1e30f, 130946, true},
      {"kick", 0.4f, 6630, false},   {"kick", 0.0f, 828, false},    {"kick", -kInf, 828, false},
      {"kick", kInf, 131070, false}, {"snare", 0.4f, 6630, false},  {"hihat", 0.01f, 332, false},
      {"noise", 0.02f, 332, false},  {"pluck", 0.05f, 1658, false},
  };
  for (const auto& c : cases) {
    const Sample s = make(c.kind, c.duration);
    EXPECT_EQ(s.data.size(), c.bytes) << c.kind << " " << c.duration;
    EXPECT_EQ(s.loop_len, c.looped ? c.bytes : 0) << c.kind;
    EXPECT_EQ(s.loop_start, 0u);
    EXPECT_EQ(s.volume, 64);
    EXPECT_EQ(s.finetune, 0);
    EXPECT_EQ(s.name, c.kind);
    EXPECT_EQ(peak_of(s), 127) << c.kind;
    // A one-shot must start on two zero bytes.
    if (!c.looped) {
      EXPECT_EQ(s.data[0], 0) << c.kind;
      EXPECT_EQ(s.data[1], 0) << c.kind;
    }
  }
}

// Counts the upward zero crossings: whole cycles of a looped wave.
int cycles(const Sample& s) {
  // The index after the last wraps to byte 0, so a rise across the loop seam counts as a cycle
  // too.
  int n = 0;
  for (size_t i = 0; i < s.data.size(); ++i)
    if (s.data[i] < 0 && s.data[(i + 1) % s.data.size()] >= 0) ++n;
  return n;
}

TEST(Synth, FixedLoopsHoldTwentyCyclesOfMiddleC) {
  for (const char* kind : {"square", "saw", "triangle", "sine", "bass"})
    EXPECT_EQ(cycles(make(kind)), 20) << kind;
  // 20 cycles over 1268 bytes at 16574 Hz: about 261.4 Hz.
  EXPECT_NEAR(20.0 * 16574 / 1268, 261.4, 0.05);
  const Sample square = make("square");
  // Each cycle spans 1268 / 20 = 63.4 bytes, and its start is rounded up: cycle 1 starts at
  // ceil(63.4) = 64.
  for (int c = 0; c < 20; ++c) {
    const size_t start = size_t(std::ceil(c * 1268 / 20.0));
    int high = 0;
    // With the default duty of 0.5, about 32 of a cycle's 63 bytes sit at the top.
    for (size_t k = start; k < start + 63; ++k) high += square.data[k] == 127;
    EXPECT_NEAR(high, 32, 1) << c;
    // Byte 1 of a cycle is in the high half and byte 40 is past the 31.7-byte half, so it is low.
    EXPECT_EQ(square.data[start + 1], 127);
    EXPECT_EQ(square.data[start + 40], -127);
  }
  // A duty outside 0.05 to 0.95 is held there.
  EXPECT_EQ(make("square", 0.4f, 0.0f).data, make("square", 0.4f, 0.05f).data);
  EXPECT_EQ(make("square", 0.4f, 7.0f).data, make("square", 0.4f, 0.95f).data);
  // A duty of 0.125 changes the data, so duty reaches the wave.
  EXPECT_NE(make("square", 0.4f, 0.125f).data, make("square").data);
}

TEST(Synth, SeedsNamesAndRefusals) {
  // The same seed gives the same noise. Different seeds change both noise and snare.
  EXPECT_EQ(make("noise", 0.1f, 0.5f, 3).data, make("noise", 0.1f, 0.5f, 3).data);
  EXPECT_NE(make("noise", 0.1f, 0.5f, 0).data, make("noise", 0.1f, 0.5f, 1).data);
  EXPECT_NE(make("snare", 0.1f, 0.5f, 0).data, make("snare", 0.1f, 0.5f, 1).data);
  const std::vector<std::pair<std::string, std::string>> french = {
      {"carre", "square"},        {"scie", "saw"},         {"sinus", "sine"},
      {"flûte", "flute"},         {"anche", "reed"},       {"basse", "bass"},
      {"nappe", "pad"},           {"pince", "pluck"},      {"grosse_caisse", "kick"},
      {"caisse_claire", "snare"}, {"charleston", "hihat"}, {"bruit", "noise"}};
  // A French name gives the English kind's data but keeps its own name.
  for (const auto& [fr, en] : french) {
    const Sample a = make(fr), b = make(en);
    EXPECT_EQ(a.data, b.data) << fr;
    EXPECT_EQ(a.name, fr);
  }
  // Names must match exactly, so a capitalised English name and an accented French spelling are
  // refused. The error message lists the English kinds in a fixed order.
  for (const char* unknown : {"Square", "carré", "", "drum"}) {
    const auto r = synth_sample(unknown, 0.4f, 0.5f, 0);
    ASSERT_FALSE(r.has_value()) << unknown;
    EXPECT_EQ(r.error(), std::string("échantillon « ") + unknown +
                             " » inconnu : square, saw, triangle, sine, flute, reed, bass, pad, "
                             "pluck, kick, snare, hihat, noise");
  }
}

}  // namespace
