/*
 * Builds an instrument sample from a kind named in English or French. Each of the thirteen kinds
 * has a generator that makes float points. Those points are scaled to signed bytes with the
 * loudest at full scale, then padded to an even length. Kinds up to Pad are loops made of whole
 * cycles near middle C and are looped in full. The others are one-shot sounds of the given
 * duration, with their first word zeroed. The duty only shapes the square, and the seed only feeds
 * the noise of the one-shot kinds.
 */
#include "core/tracker/synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/tracker/mod_file.hpp"
#include "core/tracker/wav.hpp"

namespace pixoria::tracker {

namespace {

constexpr float kRate = float(kInstrumentRate);
constexpr float kMiddleC = 261.6256f;
// Upper bound of the cycle counts loop_cycles tries for a fixed loop.
constexpr int kMaxCycles = 24;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// The most cycles of the pad whose loop a MOD file still holds (a multiple of 3).
constexpr double kMaxPadCycles = 2067;

enum class Kind {
  Square,
  Saw,
  Triangle,
  Sine,
  Flute,
  Reed,
  Bass,
  Pad,
  Pluck,
  Kick,
  Snare,
  Hihat,
  Noise
};

struct KindName {
  std::string_view name;
  std::string_view french;
  Kind kind;
};

// One entry per Kind. An entry whose second spelling is empty matches by its first name only.
constexpr std::array<KindName, 13> kKinds = {{
    {"square", "carre", Kind::Square},
    {"saw", "scie", Kind::Saw},
    {"triangle", "", Kind::Triangle},
    {"sine", "sinus", Kind::Sine},
    {"flute", "flûte", Kind::Flute},
    {"reed", "anche", Kind::Reed},
    {"bass", "basse", Kind::Bass},
    {"pad", "nappe", Kind::Pad},
    {"pluck", "pince", Kind::Pluck},
    {"kick", "grosse_caisse", Kind::Kick},
    {"snare", "caisse_claire", Kind::Snare},
    {"hihat", "charleston", Kind::Hihat},
    {"noise", "bruit", Kind::Noise},
}};

// Sums sines at 1, 2, 3… times the cycle, weighted in list order, so the list reads as a spectrum
// of harmonics.
float harmonics(float t, std::initializer_list<float> weights) {
  float v = 0;
  float k = 1;
  for (const float w : weights) {
    v += w * std::sin(kTwoPi * k * t);
    k += 1;
  }
  return v;
}

// One cycle of a looped kind at phase t in [0, 1).
float waveform(Kind kind, float t, float duty) {
  switch (kind) {
    case Kind::Square:
      return t < duty ? 0.9f : -0.9f;
    case Kind::Saw:
      return 0.9f - 1.8f * t;
    case Kind::Triangle:
      // Rises from -0.9 at t = 0 to 0.9 at t = 0.5 and falls back, so the cycle meets its own
      // start.
      return t < 0.5f ? 3.6f * t - 0.9f : 2.7f - 3.6f * t;
    case Kind::Sine:
      return 0.95f * std::sin(kTwoPi * t);
    case Kind::Flute:
      return harmonics(t, {1.0f, 0.12f, 0.04f});
    case Kind::Reed:
      return harmonics(t, {1.0f, 0.5f, 0.55f, 0.3f, 0.25f, 0.12f, 0.08f});
    case Kind::Bass:
      return 0.7f * (0.9f - 1.8f * t) + 0.3f * std::sin(kTwoPi * t);
    // Pad and the one-shot kinds have their own generators and give silence here.
    default:
      return 0;
  }
}

// Rests on the enum's order: every kind declared up to Pad is a loop.
bool looped(Kind kind) { return kind <= Kind::Pad; }

float fraction(float x) { return x - std::floor(x); }

// The cycle count of the fixed loops whose pitch comes nearest middle C, preferring fewer cycles
// unless more improve the pitch by over 0.01 Hz.
int loop_cycles() {
  // A loop of i cycles over n = round(i * rate / middle C) points plays at i * rate / n Hz.
  // Rounding n is the pitch error, and more cycles spread it thinner. Ties and gains of 0.01 Hz or
  // less keep the smaller count.
  int m = 1;
  float best = std::numeric_limits<float>::max();
  for (int i = 1; i <= kMaxCycles; ++i) {
    const float n = std::round(float(i) * kRate / kMiddleC);
    const float error = std::fabs(float(i) * kRate / n - kMiddleC);
    if (error < best - 0.01f) {
      m = i;
      best = error;
    }
  }
  return m;
}

std::vector<float> fixed_loop(Kind kind, float duty) {
  const int m = loop_cycles();
  size_t n = size_t(std::round(float(m) * kRate / kMiddleC));
  // An odd point count is made even so the loop fills whole words, the unit Amiga sample lengths
  // are counted in.
  if (n % 2) ++n;
  std::vector<float> points(n);
  // Held to 0.05..0.95 so a square keeps both levels in every cycle.
  const float d = std::clamp(duty, 0.05f, 0.95f);
  for (size_t k = 0; k < n; ++k)
    points[k] = waveform(kind, fraction(float(k) * float(m) / float(n)), d);
  return points;
}

// A duration held to at least `minimum`; -infinity and NaN count as the minimum.
double held(float duration, double minimum) {
  // NaN and -infinity fail the comparison and give the minimum; +infinity passes and is capped by
  // each caller.
  return duration >= minimum ? double(duration) : minimum;
}

std::vector<float> pad_loop(float duration) {
  // For 1 s, 261.6256 / 3 rounds to 87, so v = 261 cycles. At 0.3 s or less the count is 78, and a
  // huge duration stops at kMaxPadCycles.
  const double third = std::round(held(duration, 0.3) * kMiddleC / 3.0);
  const double v = std::min(3.0 * std::max(third, 1.0), kMaxPadCycles);
  const size_t n = size_t(std::round(v * kRate / kMiddleC));
  std::vector<float> points(n);
  for (size_t k = 0; k < n; ++k) {
    // Two saws of v and v + 3 whole cycles over the loop, so both end where they began and the
    // pair beats three times per pass.
    const float a = fraction(float(k) / float(n) * float(v));
    const float b = fraction(float(k) / float(n) * float(v + 3));
    points[k] = 0.45f * (1 - 2 * a) + 0.45f * (1 - 2 * b);
  }
  return points;
}

struct Noise {
  uint32_t state;
  // A xorshift state of 0 stays 0 forever, so seed 0 starts from 1 instead.
  explicit Noise(uint32_t seed) : state(seed * 2654435761u + (seed == 0 ? 1 : 0)) {}
  float next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Maps the 32-bit state onto [-1, 1).
    return float(double(state) * 0x1p-32 * 2.0 - 1.0);
  }
};

std::vector<float> one_shot(Kind kind, float duration, uint32_t seed) {
  const double minimum = kind == Kind::Hihat || kind == Kind::Noise ? 0.02
                         : kind == Kind::Pluck                      ? 0.1
                                                                    : 0.05;
  // Truncated to whole points and capped at kMaxSampleBytes, so an infinite duration still gives a
  // bounded length.
  const size_t length =
      size_t(std::min(std::trunc(float(held(duration, minimum)) * kRate), float(kMaxSampleBytes)));
  std::vector<float> points(length);
  Noise noise(seed);
  float phase = 0;
  float previous = 0;
  std::array<float, 63> ring{};
  if (kind == Kind::Pluck)
    for (float& r : ring) r = 0.9f * noise.next();
  for (size_t i = 0; i < length; ++i) {
    const float s = float(i) / kRate;
    switch (kind) {
      case Kind::Kick:
        // The pitch glides from 205 Hz at the start toward 45 Hz while the level decays.
        phase += (160.0f * std::exp(-28.0f * s) + 45.0f) / kRate;
        points[i] = std::exp(-7.0f * s) * std::sin(kTwoPi * phase);
        break;
      case Kind::Snare: {
        phase += 190.0f / kRate;
        const float tone = std::exp(-22.0f * s) * 0.45f * std::sin(kTwoPi * phase);
        points[i] = tone + std::exp(-16.0f * s) * 0.55f * noise.next();
        break;
      }
      case Kind::Hihat: {
        const float u = noise.next();
        // The difference of successive noise values keeps mostly high frequencies.
        points[i] = std::exp(-60.0f * s) * 0.7f * (u - previous);
        previous = u;
        break;
      }
      case Kind::Noise:
        points[i] = 0.8f * noise.next();
        break;
      case Kind::Pluck: {
        // Karplus–Strong string: the 63-value ring repeats each pass, and averaging neighbours
        // with a 0.996 loss damps it, high partials first.
        const size_t j = i % ring.size();
        points[i] = ring[j];
        ring[j] = (ring[j] + ring[(i + 1) % ring.size()]) * 0.5f * 0.996f;
        break;
      }
      default:
        break;
    }
  }
  return points;
}

std::vector<int8_t> to_bytes(const std::vector<float>& points) {
  // Starting above zero keeps an all-silent sample from dividing by zero.
  float peak = 0.000001f;
  for (const float p : points) peak = std::max(peak, std::fabs(p));
  std::vector<int8_t> data(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    data[i] = int8_t(std::clamp(std::round(points[i] / peak * 127.0f), -128.0f, 127.0f));
  if (data.size() % 2) data.push_back(0);
  return data;
}

}  // namespace

std::expected<Sample, std::string> synth_sample(std::string_view kind, float duration, float duty,
                                                uint32_t seed) {
  const auto found = std::find_if(kKinds.begin(), kKinds.end(), [&](const KindName& k) {
    return k.name == kind || (!k.french.empty() && k.french == kind);
  });
  if (found == kKinds.end())
    return std::unexpected(
        "échantillon « " + std::string(kind) +
        " » inconnu : square, saw, triangle, sine, flute, reed, bass, pad, pluck, kick, snare, "
        "hihat, noise");
  const Kind k = found->kind;
  const std::vector<float> points = k == Kind::Pad ? pad_loop(duration)
                                    : looped(k)    ? fixed_loop(k, duty)
                                                   : one_shot(k, duration, seed);
  std::vector<int8_t> data = to_bytes(points);
  // Taken after the padding, so a loop spans every byte; one-shot kinds get 0.
  const size_t loop_len = looped(k) ? data.size() : 0;
  // The Amiga's one-shot convention: the first word is silence the player may loop on.
  if (!looped(k)) std::fill_n(data.begin(), std::min<size_t>(2, data.size()), 0);
  return Sample{std::string(kind), SampleData(std::move(data)), 0, loop_len, 0, 64};
}

}  // namespace pixoria::tracker
