#include "core/tracker/paula.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <utility>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace pixoria::tracker {

namespace {

constexpr unsigned kOversampling = 8;
constexpr double kPaulaClock = 7093789.2;
constexpr int32_t kMinPeriod = 113;
constexpr int32_t kMaxPeriod = 856;
constexpr double kLowPassHz = 4420.97;
constexpr double kLedHz = 3090.53;
constexpr double kHighPassHz = 5.2;
// Left and right side by side in one register.
using Pair = double __attribute__((vector_size(16)));

int16_t sample(double v) { return int16_t(std::clamp(v, -32768.0, 32767.0)); }

// Steps mixed at once: the channels into integer sums, then the filters over the block.
constexpr size_t kBlockSteps = 2048;

constexpr std::array<int32_t, 32> kVibrato = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                              224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                              212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

int hi(uint8_t v) { return v >> 4; }
int lo(uint8_t v) { return v & 0x0F; }

uint64_t steps_per_tick(double fs, int tempo) { return uint64_t(std::floor(fs * 2.5 / tempo)); }

// Denormal numbers in the decaying filter states of a silent song slow the mix many times over;
// flushing them to zero changes no output sample.
class FlushDenormals {
 public:
#if defined(__SSE__)
  FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
  ~FlushDenormals() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

void slide_volume(Renderer::Channel& c, uint8_t param) {
  c.volume = std::clamp(param >= 16 ? c.volume + hi(param) : c.volume - param, 0, 64);
}

void porta(Renderer::Channel& c) {
  if (c.porta_target <= 0) return;
  if (c.period < c.porta_target)
    c.period = std::min(c.period + c.porta_speed, c.porta_target);
  else if (c.period > c.porta_target)
    c.period = std::max(c.period - c.porta_speed, c.porta_target);
}

// The index of the first table entry not above the period (0 below the table's end).
size_t note_index(int32_t period) {
  for (size_t i = 0; i < PERIODS.size(); ++i)
    if (PERIODS[i] <= period) return i;
  return 0;
}

}  // namespace

SongFlow::SongFlow(const Module& module) : module_(&module), visited_(module.order.size(), 0) {}

const Row* SongFlow::enter_row() {
  if (position_ >= module_->order.size()) return nullptr;
  const uint64_t bit = uint64_t{1} << row_;
  if (visited_[position_] & bit) return nullptr;
  visited_[position_] |= bit;
  const size_t pattern = module_->order[position_];
  if (pattern >= module_->patterns.size()) return nullptr;
  return &module_->patterns[pattern].rows[row_];
}

void SongFlow::apply_speed(const Row& row) {
  for (const Cell& c : row) {
    if (c.effect != 0xF || c.param == 0) continue;
    (c.param < 32 ? speed_ : tempo_) = c.param;
  }
}

void SongFlow::advance(const Row& row) {
  int jump = -1, brk = -1;
  for (const Cell& c : row) {
    if (c.effect == 0xB) jump = c.param;
    if (c.effect == 0xD) brk = std::min(hi(c.param) * 10 + lo(c.param), int(kRows) - 1);
  }
  if (jump >= 0) {
    position_ = size_t(jump);
    row_ = brk >= 0 ? size_t(brk) : 0;
  } else if (brk >= 0) {
    ++position_;
    row_ = size_t(brk);
  } else if (++row_ == kRows) {
    row_ = 0;
    ++position_;
  }
}

uint64_t frame_limit(uint32_t rate, float seconds) {
  const double frames = std::floor(double(rate) * double(seconds));
  if (!(frames > 0)) return 0;
  return frames >= double(kMaxWavFrames) ? kMaxWavFrames : uint64_t(frames);
}

Renderer::Renderer(Module module, uint32_t rate, float max_seconds)
    : module_(std::move(module)),
      flow_(module_),
      fs_(double(kOversampling) * rate),
      limit_(frame_limit(rate, max_seconds)) {
  const double two_pi = 2 * std::numbers::pi;
  low_a_ = 1 - std::exp(-two_pi * kLowPassHz / fs_);
  high_h_ = 1 - std::exp(-two_pi * kHighPassHz / fs_);
  const double w = two_pi * kLedHz / fs_;
  const double alpha = std::sin(w) / 1.32;
  const double a0 = 1 + alpha;
  b0_ = (1 - std::cos(w)) / 2 / a0;
  b1_ = (1 - std::cos(w)) / a0;
  b2_ = b0_;
  a1_ = -2 * std::cos(w) / a0;
  a2_ = (1 - alpha) / a0;
}

void Renderer::start_row() {
  for (size_t ch = 0; ch < kChannels; ++ch) {
    const Cell& cell = row_[ch];
    Channel& c = channels_[ch];
    c.started = false;
    if (c.arpeggio) c.period = c.note_period;
    c.arpeggio = cell.effect == 0 && cell.param != 0;
    if (cell.sample != 0) {
      c.instrument = cell.sample;
      c.volume =
          cell.sample <= module_.samples.size() ? module_.samples[cell.sample - 1].volume : 64;
    }
    bool new_note = false;
    if (cell.period != 0) {
      c.note_period = cell.period;
      if (cell.effect == 0x3 || cell.effect == 0x5) {
        c.porta_target = cell.period;
      } else {
        c.period = cell.period;
        c.position = 0;
        c.vibrato_position = 0;
        c.active = c.instrument != 0;
        new_note = c.started = true;
      }
    }
    const uint8_t p = cell.param;
    switch (cell.effect) {
      case 0x3:
        if (p != 0) c.porta_speed = p;
        break;
      case 0x4:
        if (p >= 16) c.vibrato_speed = hi(p);
        if (lo(p) != 0) c.vibrato_depth = lo(p);
        break;
      case 0x9:
        if (new_note) {
          if (p != 0) c.offset = size_t(p) * 256;
          c.position = double(c.offset);
        }
        break;
      case 0xC:
        c.volume = std::min<int32_t>(p, 64);
        break;
      case 0xE:
        switch (hi(p)) {
          case 0x0:
            led_ = lo(p) % 2 == 0;
            break;
          case 0x1:
            c.period = std::max(c.period - lo(p), kMinPeriod);
            break;
          case 0x2:
            c.period = std::min(c.period + lo(p), kMaxPeriod);
            break;
          case 0xA:
            c.volume = std::min(c.volume + lo(p), 64);
            break;
          case 0xB:
            c.volume = std::max(c.volume - lo(p), 0);
            break;
          case 0xC:
            if (lo(p) == 0) c.volume = 0;
            break;
        }
        break;
    }
  }
  flow_.apply_speed(row_);
}

void Renderer::tick_effects(int tick) {
  for (size_t ch = 0; ch < kChannels; ++ch) {
    const Cell& cell = row_[ch];
    Channel& c = channels_[ch];
    c.started = false;
    const uint8_t p = cell.param;
    switch (cell.effect) {
      case 0x0:
        if (p != 0) {
          const size_t base = note_index(c.note_period);
          const int step = tick % 3;
          c.period = step == 0 ? c.note_period
                               : PERIODS[std::min<size_t>(base + (step == 1 ? hi(p) : lo(p)), 35)];
        }
        break;
      case 0x1:
        c.period = std::max(c.period - p, kMinPeriod);
        break;
      case 0x2:
        c.period = std::min(c.period + p, kMaxPeriod);
        break;
      case 0x3:
        porta(c);
        break;
      case 0x4:
        c.vibrato_position = (c.vibrato_position + unsigned(c.vibrato_speed)) % 64;
        break;
      case 0x5:
        porta(c);
        slide_volume(c, p);
        break;
      case 0x6:
        c.vibrato_position = (c.vibrato_position + unsigned(c.vibrato_speed)) % 64;
        slide_volume(c, p);
        break;
      case 0xA:
        slide_volume(c, p);
        break;
      case 0xE:
        if (hi(p) == 0xC && lo(p) == tick) c.volume = 0;
        break;
    }
  }
}

bool Renderer::next_tick() {
  if (in_row_ && tick_ + 1 < flow_.speed()) {
    tick_effects(++tick_);
  } else {
    if (in_row_) flow_.advance(row_);
    in_row_ = false;
    if (frames_ >= limit_) return false;
    const Row* row = flow_.enter_row();
    if (row == nullptr) return false;
    row_ = *row;
    in_row_ = true;
    tick_ = 0;
    start_row();
  }
  steps_left_ = steps_per_tick(fs_, flow_.tempo());
  if (observer_) observer_(*this);
  return true;
}

int32_t Renderer::played_period(const Channel& c) {
  int32_t period = c.period;
  if (c.vibrato_depth > 0 && c.vibrato_speed > 0) {
    const int32_t bend = kVibrato[c.vibrato_position % 32] * c.vibrato_depth / 128;
    period += c.vibrato_position >= 32 ? -bend : bend;
  }
  return std::max(period, kMinPeriod);
}

void Renderer::mix_channel(Channel& c, size_t steps, int32_t* sum) {
  if (!c.active || c.instrument == 0 || c.instrument > module_.samples.size() || c.period <= 0)
    return;
  const Sample& s = module_.samples[c.instrument - 1];
  const int32_t period = played_period(c);
  const double increment = (kPaulaClock / (2.0 * period)) / fs_;
  const auto data = s.data.bytes();
  const size_t length = data.size();
  const bool loops = s.loop_len > 2;
  const double loop_end = double(s.loop_start) + double(s.loop_len);
  const double loop_len = double(s.loop_len);
  const int32_t volume = c.volume;
  // Steps that surely stay inside the data and before the loop's end run without either check;
  // the margin of two steps is far above the rounding of the sums over one block.
  const double bound = loops ? std::min(loop_end, double(length)) : double(length);
  double pos = c.position;
  size_t i = 0;
  while (i < steps) {
    const double room = std::floor((bound - pos) / increment) - 2;
    const size_t safe = room > 0 ? std::min(size_t(room), steps - i) : 0;
    for (const size_t end = i + safe; i < end; ++i) {
      sum[i] += int32_t(data[size_t(pos)]) * volume;
      pos += increment;
    }
    if (i == steps) break;
    const size_t index = size_t(pos);
    if (index >= length) {
      c.active = false;
      break;
    }
    sum[i] += int32_t(data[index]) * volume;
    pos += increment;
    if (loops && pos >= loop_end) pos -= loop_len;
    ++i;
  }
  c.position = pos;
}

void Renderer::mix(size_t steps, Frame* out) {
  std::array<int32_t, kBlockSteps> left{}, right{};
  mix_channel(channels_[0], steps, left.data());
  mix_channel(channels_[3], steps, left.data());
  mix_channel(channels_[1], steps, right.data());
  mix_channel(channels_[2], steps, right.data());
  // Both sides at once, lane 0 left and lane 1 right, each lane computed exactly as one side
  // alone would be; the LED filter's switch is taken out of the loop.
  const auto run = [&](auto led) {
    Pair low = {sides_[0].low, sides_[1].low}, high = {sides_[0].high, sides_[1].high};
    Pair x1 = {sides_[0].x1, sides_[1].x1}, x2 = {sides_[0].x2, sides_[1].x2};
    Pair y1 = {sides_[0].y1, sides_[1].y1}, y2 = {sides_[0].y2, sides_[1].y2};
    const Pair a = {low_a_, low_a_}, h = {high_h_, high_h_};
    const Pair b0 = {b0_, b0_}, b1 = {b1_, b1_}, b2 = {b2_, b2_}, a1 = {a1_, a1_}, a2 = {a2_, a2_};
    for (size_t i = 0; i < steps; ++i) {
      const Pair own = {double(left[i]), double(right[i])};
      const Pair other = {double(right[i]), double(left[i])};
      const Pair x = 2 * (0.8 * own + 0.2 * other);
      low += (x - low) * a;
      Pair y = low;
      if constexpr (decltype(led)::value) {
        const Pair b = b0 * y + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = y;
        y2 = y1;
        y1 = b;
        y = b;
      }
      high += (y - high) * h;
      if (++phase_ == kOversampling) {
        phase_ = 0;
        const Pair v = y - high;
        *out++ = Frame{sample(v[0]), sample(v[1])};
      }
    }
    for (size_t k = 0; k < 2; ++k) sides_[k] = Side{low[k], x1[k], x2[k], y1[k], y2[k], high[k]};
  };
  if (led_)
    run(std::true_type{});
  else
    run(std::false_type{});
}

size_t Renderer::render(std::span<Frame> out) {
  FlushDenormals flush;
  size_t done = 0;
  while (done < out.size() && !ended_) {
    if (frames_ >= limit_) {
      ended_ = true;
      break;
    }
    if (steps_left_ == 0) {
      if (!next_tick()) ended_ = true;
      continue;
    }
    // Never past the frame wanted last: the block ends on a frame when the caller's span does.
    const uint64_t frames_wanted = std::min<uint64_t>(out.size() - done, limit_ - frames_);
    const uint64_t steps_wanted = frames_wanted * kOversampling - phase_;
    const size_t steps = size_t(std::min<uint64_t>({steps_left_, kBlockSteps, steps_wanted}));
    const unsigned phase_before = phase_;
    mix(steps, out.data() + done);
    const size_t made = (phase_before + steps) / kOversampling;
    done += made;
    frames_ += made;
    steps_left_ -= steps;
  }
  return done;
}

uint64_t song_frames(const Module& module, uint32_t rate, float max_seconds) {
  SongFlow flow(module);
  const double fs = double(kOversampling) * rate;
  uint64_t steps = 0;
  while (const Row* row = flow.enter_row()) {
    flow.apply_speed(*row);
    steps += uint64_t(flow.speed()) * steps_per_tick(fs, flow.tempo());
    flow.advance(*row);
  }
  return std::min(steps / kOversampling, frame_limit(rate, max_seconds));
}

std::vector<Frame> render_paula(const Module& module, uint32_t rate, float max_seconds) {
  Renderer renderer(module, rate, max_seconds);
  std::vector<Frame> frames;
  std::vector<Frame> block(16384);
  while (const size_t n = renderer.render(block))
    frames.insert(frames.end(), block.begin(), block.begin() + n);
  return frames;
}

std::vector<TimelineEntry> song_timeline(const Module& module) {
  SongFlow flow(module);
  std::vector<TimelineEntry> entries;
  float time = 0;
  while (const Row* row = flow.enter_row()) {
    entries.push_back({flow.position(), time, flow.row()});
    flow.apply_speed(*row);
    time += float(flow.speed()) * 2.5f / float(flow.tempo());
    flow.advance(*row);
  }
  return entries;
}

}  // namespace pixoria::tracker
