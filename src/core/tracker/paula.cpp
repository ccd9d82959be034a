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

// ProTracker's period table at each finetune (the nibble: 0 to 7 are +0 to +7, 8 to 15 are -8
// to -1), C-1 to B-3; row 0 is PERIODS.
constexpr std::array<std::array<uint16_t, 36>, 16> kFinetuned = {{
    {{856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320, 302,
      285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113}},  // 0
    {{850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318, 300,
      284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113}},  // 1
    {{844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316, 298,
      282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112}},  // 2
    {{838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314, 296,
      280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111}},  // 3
    {{832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312, 294,
      278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110}},  // 4
    {{826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309, 292,
      276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109}},  // 5
    {{820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307, 290,
      274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109}},  // 6
    {{814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305, 288,
      272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108}},  // 7
    {{907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
      302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120}},  // 8
    {{900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
      300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119}},  // 9
    {{894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
      298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118}},  // 10
    {{887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
      296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118}},  // 11
    {{881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330, 312,
      294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117}},  // 12
    {{875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
      292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116}},  // 13
    {{868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
      290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115}},  // 14
    {{862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
      288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114}},  // 15
}};
static_assert(kFinetuned[0] == PERIODS);

// The index of the first entry of `row` not above the period (0 below the table's end).
size_t note_index(int32_t period, const std::array<uint16_t, 36>& row = PERIODS) {
  for (size_t i = 0; i < row.size(); ++i)
    if (row[i] <= period) return i;
  return 0;
}

// The period a cell's note plays at with the finetune: the entry of the finetune's row at the
// note's place in row 0. At finetune 0 the cell's own period, also one outside the table.
int32_t finetuned(int32_t period, uint8_t finetune) {
  if (finetune == 0) return period;
  return kFinetuned[finetune][note_index(period)];
}

// The vibrato's and the tremolo's wave at a position 0 to 63, before its sign: the second half
// of the period is the first negated.
int32_t wave_at(uint8_t wave, unsigned position) {
  const unsigned i = position % 32;
  switch (wave & 3) {
    case 0:
      return kVibrato[i];
    case 1:
      return int32_t(position < 32 ? i * 8 : 255 - i * 8);
    default:
      return 255;
  }
}

int32_t wave_delta(uint8_t wave, unsigned position, int32_t depth, int shift) {
  const int32_t d = (wave_at(wave, position) * depth) >> shift;
  return position >= 32 ? -d : d;
}

void porta(Renderer::Channel& c) {
  if (c.porta_target <= 0) return;
  if (c.period < c.porta_target)
    c.period = std::min(c.period + c.porta_speed, c.porta_target);
  else if (c.period > c.porta_target)
    c.period = std::max(c.period - c.porta_speed, c.porta_target);
  // Reached: a later portamento without a note holds the pitch.
  if (c.period == c.porta_target) c.porta_target = 0;
  if (c.glissando) {
    // The semitone at or above the period's pitch, the highest note's below the table.
    const auto& row = kFinetuned[c.finetune];
    size_t i = 0;
    while (i + 1 < row.size() && row[i] > c.period) ++i;
    c.shown = row[i];
  }
}

void vibrato(Renderer::Channel& c) {
  c.bend = wave_delta(c.vibrato_wave, c.vibrato_position, c.vibrato_depth, 7);
  c.vibrato_position = (c.vibrato_position + unsigned(c.vibrato_speed)) % 64;
}

void tremolo(Renderer::Channel& c) {
  if ((c.tremolo_wave & 3) == 1) {
    // The ramp's direction follows the vibrato's position, its sign the tremolo's.
    const int32_t ramp = int32_t(c.tremolo_position % 32) * 8;
    const int32_t d = ((c.vibrato_position >= 32 ? 255 - ramp : ramp) * c.tremolo_depth) >> 6;
    c.tremolo = c.tremolo_position >= 32 ? -d : d;
  } else {
    c.tremolo = wave_delta(c.tremolo_wave, c.tremolo_position, c.tremolo_depth, 6);
  }
  c.tremolo_on = true;
  c.tremolo_position = (c.tremolo_position + unsigned(c.tremolo_speed)) % 64;
}

void set_speed_and_depth(uint8_t p, int32_t& speed, int32_t& depth) {
  if (p >= 16) speed = hi(p);
  if (lo(p) != 0) depth = lo(p);
}

// What a tick's effects change of the sound, undone before each tick.
void clear_tick(Renderer::Channel& c) {
  c.bend = c.shown = c.tremolo = 0;
  c.tremolo_on = false;
}

// The note x (tick 1) or y (tick 2) semitones above the one at or above the channel's period,
// in its finetune's row, B-3 at most; the channel's own period on the ticks between, and on all
// when the period lies past the row's end.
void arpeggio(Renderer::Channel& c, uint8_t p, int tick) {
  const int step = tick % 3;
  if (step == 0) return;
  const auto& row = kFinetuned[c.finetune];
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] <= c.period) {
      c.shown = row[std::min<size_t>(i + size_t(step == 1 ? hi(p) : lo(p)), 35)];
      return;
    }
  }
}

void retrigger(Renderer::Channel& c) {
  c.sounding = c.instrument;
  c.queued = 0;
  c.position = c.start;
  c.active = c.instrument != 0;
  c.started = true;
}

}  // namespace

// Shared by the stepping renderer and the whole render (named: the latter is a friend class).
namespace voices {

// What one channel plays during a tick: its instrument's sound, how far each step moves in it
// and how loud.
struct Voice {
  std::span<const int8_t> data;
  bool loops = false;
  double loop_end = 0, loop_len = 0;
  double increment = 0;
  int32_t volume = 0;
};

Voice voice_of(const Sample& s, int32_t period, int32_t volume, double fs) {
  return Voice{s.data.bytes(),
               s.loop_len > 2,
               double(s.loop_start) + double(s.loop_len),
               double(s.loop_len),
               (kPaulaClock / (2.0 * period)) / fs,
               volume};
}

// `n` steps known to stay inside the data and before the loop's end: each adds the byte under
// `pos`, then `pos += increment` as a double. Within one binade of `pos` that sum always rounds
// to the same multiple of the binade's unit (unless the increment falls exactly half-way between
// two, where the rounding to even alternates), so there the position runs as an integer count
// of units with the same values, a byte index is a shift of it, and the steps that read one byte
// are found at once.
void run_inside(const int8_t* data, double& pos, double increment, int32_t volume, int32_t* sum,
                size_t n) {
  constexpr int64_t kTop = (int64_t{1} << 53) - 1;  // the last unit of a binade
  size_t i = 0;
  while (i < n) {
    if (pos >= 1.0) {
      int e = 0;
      (void)std::frexp(pos, &e);  // pos in [2^(e-1), 2^e): unit 2^(e-53)
      const int shift = 53 - e;
      const double units = std::ldexp(increment, shift);
      const double whole = std::floor(units), part = units - whole;
      const int64_t step = int64_t(whole) + (part > 0.5 ? 1 : 0);
      const int64_t at = int64_t(std::ldexp(pos, shift));
      if (part != 0.5 && step > 0 && at + step <= kTop) {
        // Steps whose sum stays in this binade, a byte at a time: a byte lasts for the steps
        // before the count passes the next multiple of 2^shift (`gap` units on).
        const size_t m = std::min<size_t>(size_t((kTop - at) / step), n - i);
        const int64_t unit_byte = int64_t{1} << shift;
        int32_t* out = sum + i;
        int64_t byte = at >> shift;
        int64_t gap = ((byte + 1) << shift) - at;
        // A step shorter than a byte moves on by one byte a run, after `fewest` steps or one
        // more (the gap left is then above unit_byte - step).
        const int64_t fewest = step < unit_byte ? unit_byte / step : 0;
        int64_t r = (gap + step - 1) / step;
        for (size_t j = 0; j < m;) {
          const size_t run = std::min(size_t(r), m - j);
          const int32_t v = int32_t(data[size_t(byte)]) * volume;
          for (size_t t = 0; t < run; ++t) out[j + t] += v;
          j += run;
          if (fewest == 0) {
            const int64_t q = at + int64_t(j) * step;
            byte = q >> shift;
            gap = ((byte + 1) << shift) - q;
            r = (gap + step - 1) / step;
          } else {
            gap += unit_byte - r * step;
            ++byte;
            r = fewest * step >= gap ? fewest : fewest + 1;
          }
        }
        const int64_t q = at + int64_t(m) * step;
        pos = std::ldexp(double(q), -shift);
        i += m;
        continue;
      }
    }
    sum[i] += int32_t(data[size_t(pos)]) * volume;
    pos += increment;
    ++i;
  }
}

// Adds up to `steps` steps of the voice into `sum` from `position` and gives how many: fewer
// once the position ran past the data (`ended`: the channel falls silent) or, with kToEnd, once
// it reached the loop end (its step mixed) or the end (not mixed), `position` then being how far
// past that point it went.
template <bool kToEnd>
size_t mix_voice(const Voice& v, double& position, size_t steps, int32_t* sum, bool& ended) {
  const size_t length = v.data.size();
  // Steps that surely stay inside the data and before the loop's end run without either check;
  // the margin of two steps is far above the rounding of the sums over one block.
  const double bound = v.loops ? std::min(v.loop_end, double(length)) : double(length);
  double pos = position;
  size_t i = 0;
  ended = false;
  while (i < steps) {
    const double room = std::floor((bound - pos) / v.increment) - 2;
    const size_t safe = room > 0 ? std::min(size_t(room), steps - i) : 0;
    run_inside(v.data.data(), pos, v.increment, v.volume, sum + i, safe);
    i += safe;
    if (i == steps) break;
    const size_t index = size_t(pos);
    if (index >= length) {
      ended = true;
      if (kToEnd) pos -= double(length);
      break;
    }
    sum[i] += int32_t(v.data[index]) * v.volume;
    pos += v.increment;
    ++i;
    if (v.loops && pos >= v.loop_end) {
      if (kToEnd) {
        ended = true;
        pos -= v.loop_end;
        break;
      }
      pos -= v.loop_len;
    }
  }
  position = pos;
  return i;
}

// `steps` steps of a channel reading sample `sounding` (1 on) of `samples` from `position`:
// with a sample queued, that one's loop is taken from its loop start where the sounding one
// reaches its loop end or its end, or silence when it has none. False once silent; a sample
// missing from the list sounds nothing.
bool play_steps(std::span<const Sample> samples, size_t& sounding, size_t& queued, double& position,
                int32_t period, int32_t volume, double fs, size_t steps, int32_t* sum) {
  for (;;) {
    if (sounding != 0 && sounding <= samples.size()) {
      const Voice v = voice_of(samples[sounding - 1], period, volume, fs);
      bool ended = false;
      if (queued == 0) {
        mix_voice<false>(v, position, steps, sum, ended);
        return !ended;
      }
      const size_t done = mix_voice<true>(v, position, steps, sum, ended);
      if (!ended) return true;
      steps -= done;
      sum += done;
    } else if (queued == 0) {
      return true;
    }
    sounding = std::exchange(queued, 0);
    if (sounding > samples.size() || samples[sounding - 1].loop_len <= 2) return false;
    const Sample& s = samples[sounding - 1];
    position += double(s.loop_start);
    while (position >= double(s.loop_start + s.loop_len)) position -= double(s.loop_len);
    if (steps == 0) return true;
  }
}

}  // namespace voices

using voices::play_steps;

SongFlow::SongFlow(const Module& module) : module_(&module), visited_(module.order.size(), 0) {}

const Row* SongFlow::enter_row() {
  if (ended_ || position_ >= module_->order.size()) return nullptr;
  uint64_t counters = 0;
  for (const uint8_t count : loop_count_) counters = counters << 8 | count;
  if (counters == 0) {
    const uint64_t bit = uint64_t{1} << row_;
    if (visited_[position_] & bit) return nullptr;
    visited_[position_] |= bit;
  } else if (!counting_.insert((uint64_t(position_) << 38) | (uint64_t(row_) << 32) | counters)
                  .second) {
    return nullptr;
  }
  const size_t pattern = module_->order[position_];
  if (pattern >= module_->patterns.size()) return nullptr;
  return &module_->patterns[pattern].rows[row_];
}

void SongFlow::apply_speed(const Row& row) {
  delay_ = 0;
  for (const Cell& c : row) {
    if (c.effect == 0xE && hi(c.param) == 0xE) delay_ = lo(c.param);
    if (c.effect != 0xF || c.param == 0) continue;
    (c.param < 32 ? speed_ : tempo_) = c.param;
  }
}

void SongFlow::advance(const Row& row) {
  int jump = -1, brk = -1, loop = -1;
  for (size_t ch = 0; ch < kChannels; ++ch) {
    const Cell& c = row[ch];
    if (c.effect == 0xB) jump = c.param;
    if (c.effect == 0xD) brk = std::min(hi(c.param) * 10 + lo(c.param), int(kRows) - 1);
    if (c.effect != 0xE || hi(c.param) != 0x6) continue;
    // E60 marks the channel's loop start; E6x goes back to it x times, then on.
    if (lo(c.param) == 0) {
      loop_row_[ch] = uint8_t(row_);
    } else if (loop_count_[ch] == 0) {
      loop_count_[ch] = uint8_t(lo(c.param));
      loop = loop_row_[ch];
    } else if (--loop_count_[ch] != 0) {
      loop = loop_row_[ch];
    }
  }
  if (jump >= 0) {
    position_ = size_t(jump);
    row_ = brk >= 0 ? size_t(brk) : 0;
  } else if (brk >= 0) {
    ++position_;
    row_ = size_t(brk);
  } else if (loop >= 0) {
    if (loop_jumps_ == kLoopJumps) ended_ = true;
    ++loop_jumps_;
    row_ = size_t(loop);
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

void Renderer::start_note(Channel& c, const Cell& cell) {
  if (cell.sample != 0) {
    c.instrument = cell.sample;
    const bool listed = cell.sample <= module_.samples.size();
    c.volume = listed ? module_.samples[cell.sample - 1].volume : 64;
    c.finetune = listed ? module_.samples[cell.sample - 1].finetune & 0x0F : 0;
  }
  if (cell.effect == 0xE && hi(cell.param) == 0x5) c.finetune = uint8_t(lo(cell.param));
  const bool porta = cell.effect == 0x3 || cell.effect == 0x5;
  if (cell.period == 0 || porta) {
    // No restart: the sample playing goes on, the new one waits for its end; a retrigger
    // starts the new one from its first byte.
    if (cell.sample != 0) {
      c.queued = cell.sample;
      c.queuing = true;
      c.start = 0;
    }
    if (cell.period != 0) c.porta_target = finetuned(cell.period, c.finetune);
    return;
  }
  c.period = finetuned(cell.period, c.finetune);
  c.sounding = c.instrument;
  c.queued = 0;
  c.position = c.start = 0;
  if (c.vibrato_wave < 4) c.vibrato_position = 0;
  if (c.tremolo_wave < 4) c.tremolo_position = 0;
  c.active = c.instrument != 0;
  c.started = true;
  if (cell.effect == 0x9) {
    if (cell.param != 0) c.offset = size_t(cell.param) * 256;
    c.position = c.start = double(c.offset);
  }
}

void Renderer::start_row() {
  for (size_t ch = 0; ch < kChannels; ++ch) {
    const Cell& cell = row_[ch];
    Channel& c = channels_[ch];
    c.started = c.queuing = false;
    clear_tick(c);
    const uint8_t p = cell.param;
    // A note delay starts the cell's note at its tick, or never when the row is shorter.
    const bool delayed = cell.effect == 0xE && hi(p) == 0xD && lo(p) != 0;
    if (!delayed) start_note(c, cell);
    switch (cell.effect) {
      case 0x0:
        if (p != 0) arpeggio(c, p, 0);
        break;
      case 0x3:
        if (p != 0) c.porta_speed = p;
        break;
      case 0x4:
        set_speed_and_depth(p, c.vibrato_speed, c.vibrato_depth);
        break;
      case 0x7:
        set_speed_and_depth(p, c.tremolo_speed, c.tremolo_depth);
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
          case 0x3:
            c.glissando = lo(p) != 0;
            break;
          case 0x4:
            c.vibrato_wave = uint8_t(lo(p) & 7);
            break;
          case 0x7:
            c.tremolo_wave = uint8_t(lo(p) & 7);
            break;
          case 0x9:
            if (lo(p) != 0 && cell.period == 0) retrigger(c);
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
    c.started = c.queuing = false;
    clear_tick(c);
    const uint8_t p = cell.param;
    switch (cell.effect) {
      case 0x0:
        if (p != 0) arpeggio(c, p, tick);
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
        vibrato(c);
        break;
      case 0x5:
        porta(c);
        slide_volume(c, p);
        break;
      case 0x6:
        vibrato(c);
        slide_volume(c, p);
        break;
      case 0x7:
        tremolo(c);
        break;
      case 0xA:
        slide_volume(c, p);
        break;
      case 0xE:
        switch (hi(p)) {
          case 0x9:
            // At tick 0 (of a row a pattern delay repeats) only without a note.
            if (lo(p) != 0 && tick % lo(p) == 0 && (tick != 0 || cell.period == 0)) retrigger(c);
            break;
          case 0xC:
            if (lo(p) == tick) c.volume = 0;
            break;
          case 0xD:
            if (lo(p) == tick && tick != 0) start_note(c, cell);
            break;
        }
        break;
    }
  }
}

bool Renderer::next_tick() {
  if (in_row_ && tick_ + 1 < flow_.ticks()) {
    // A pattern delay plays the row's ticks again without its notes, the first tick of each
    // repeat without effects either.
    ++tick_;
    const int tick = tick_ % flow_.speed();
    if (tick != 0) {
      tick_effects(tick);
    } else {
      for (Channel& c : channels_) {
        c.started = c.queuing = false;
        clear_tick(c);
      }
    }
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
  return std::max(c.shown != 0 ? c.shown : c.period + c.bend, kMinPeriod);
}

int32_t Renderer::played_volume(const Channel& c) {
  return c.tremolo_on ? std::clamp(c.volume + c.tremolo, 0, 64) : c.volume;
}

void Renderer::mix_channel(Channel& c, size_t steps, int32_t* sum) {
  if (!c.active || c.period <= 0) return;
  c.active = play_steps(module_.samples, c.sounding, c.queued, c.position, played_period(c),
                        played_volume(c), fs_, steps, sum);
}

void Renderer::filter(int32_t* left, int32_t* right, size_t steps, bool led, Frame*& out) {
  // Both sides at once, lane 0 left and lane 1 right, each lane computed exactly as one side
  // alone would be; the LED filter's switch is taken out of the loop.
  const auto run = [&](auto with_led) {
    Pair low = {sides_[0].low, sides_[1].low}, high = {sides_[0].high, sides_[1].high};
    Pair x1 = {sides_[0].x1, sides_[1].x1}, x2 = {sides_[0].x2, sides_[1].x2};
    Pair y1 = {sides_[0].y1, sides_[1].y1}, y2 = {sides_[0].y2, sides_[1].y2};
    const Pair a = {low_a_, low_a_}, h = {high_h_, high_h_};
    const Pair b0 = {b0_, b0_}, b1 = {b1_, b1_}, b2 = {b2_, b2_}, a1 = {a1_, a1_}, a2 = {a2_, a2_};
    unsigned phase = phase_;
    Frame* o = out;
    for (size_t i = 0; i < steps; ++i) {
      const Pair own = {double(left[i]), double(right[i])};
      const Pair other = {double(right[i]), double(left[i])};
      left[i] = right[i] = 0;  // off the filters' chain of sums, so nearly free
      const Pair x = 2 * (0.8 * own + 0.2 * other);
      low += (x - low) * a;
      Pair y = low;
      if constexpr (decltype(with_led)::value) {
        const Pair b = b0 * y + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = y;
        y2 = y1;
        y1 = b;
        y = b;
      }
      high += (y - high) * h;
      if (++phase == kOversampling) {
        phase = 0;
        const Pair v = y - high;
        *o++ = Frame{sample(v[0]), sample(v[1])};
      }
    }
    phase_ = phase;
    out = o;
    for (size_t k = 0; k < 2; ++k) sides_[k] = Side{low[k], x1[k], x2[k], y1[k], y2[k], high[k]};
  };
  if (led)
    run(std::true_type{});
  else
    run(std::false_type{});
}

void Renderer::mix(size_t steps, Frame* out) {
  std::array<int32_t, kBlockSteps> left{}, right{};
  mix_channel(channels_[0], steps, left.data());
  mix_channel(channels_[3], steps, left.data());
  mix_channel(channels_[1], steps, right.data());
  mix_channel(channels_[2], steps, right.data());
  filter(left.data(), right.data(), steps, led_, out);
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
  const uint64_t limit = frame_limit(rate, max_seconds);
  while (steps / kOversampling < limit) {
    const Row* row = flow.enter_row();
    if (row == nullptr) break;
    flow.apply_speed(*row);
    steps += uint64_t(flow.ticks()) * steps_per_tick(fs, flow.tempo());
    flow.advance(*row);
  }
  return std::min(steps / kOversampling, limit);
}

// A whole render in stretches of steps. The song's ticks are walked first, without sound (the
// effects never read what the mix does to a channel); a stretch's ticks are then mixed channel
// by channel into the two sides' sums, and the filters run over the sums. The filters hold a
// chain of dependent sums from step to step and are the longer part, so the next stretch is
// mixed while they run over this one.
struct WholeRender {
  // A tick, or the part of one that falls in a stretch, as the mix and the filters see it.
  struct Segment {
    size_t steps = 0;
    bool led = false;
    struct Part {
      bool restart = false;  // a new note: the position and the sample are set
      bool active = false;   // with a new note: whether it sounds (it has an instrument number)
      bool queuing = false;  // a sample was queued on this tick
      bool sounds = false;   // the channel has a period
      double start = 0;      // the position a new note starts from
      size_t sounding = 0, queued = 0;
      int32_t period = 0, volume = 0;  // as played
    };
    std::array<Part, kChannels> parts;
  };
  struct Stretch {
    std::vector<Segment> segments;
    std::vector<int32_t> left, right;
    size_t steps = 0;
  };
  // What the mix keeps of a channel from stretch to stretch.
  struct Play {
    double position = 0;
    bool active = false;
    size_t sounding = 0, queued = 0;
  };

  static constexpr size_t kStretchSteps = size_t{1} << 20;
  static constexpr size_t kMixBlock = 4096;

  WholeRender(const Module& module, uint32_t rate, float max_seconds)
      : sequencer(module, rate, max_seconds), steps_left(sequencer.limit_ * kOversampling) {}

  // The next stretch's ticks; false once the song has ended.
  bool walk(Stretch& st) {
    st.segments.clear();
    st.steps = 0;
    Renderer& r = sequencer;
    while (st.steps < kStretchSteps && steps_left > 0) {
      if (r.steps_left_ == 0) {
        r.frames_ = done_steps / kOversampling;
        if (!r.next_tick()) {
          steps_left = 0;
          break;
        }
        fresh = true;
      }
      const size_t n = size_t(
          std::min<uint64_t>({r.steps_left_, steps_left, uint64_t(kStretchSteps - st.steps)}));
      Segment seg{n, r.led_, {}};
      for (size_t ch = 0; ch < kChannels; ++ch) {
        const Renderer::Channel& c = r.channels_[ch];
        auto& p = seg.parts[ch];
        p.restart = fresh && c.started;
        p.queuing = fresh && c.queuing;
        p.active = c.active;
        p.start = c.position;
        p.sounding = c.sounding;
        p.queued = c.queued;
        p.sounds = c.period > 0;
        if (p.sounds) {
          p.period = Renderer::played_period(c);
          p.volume = Renderer::played_volume(c);
        }
      }
      fresh = false;
      st.segments.push_back(seg);
      st.steps += n;
      r.steps_left_ -= n;
      steps_left -= n;
      done_steps += n;
    }
    return st.steps > 0;
  }

  // The channels over blocks of steps small enough that both sides' sums stay in the nearest
  // caches while the four channels add to them.
  void mix(Stretch& st) {
    // Zero from their start, and left so by the filters after each stretch.
    st.left.resize(kStretchSteps);
    st.right.resize(kStretchSteps);
    std::array<size_t, kChannels> segment{}, start{};  // each channel's segment and its first step
    const std::span<const Sample> samples = sequencer.module_.samples;
    for (size_t from = 0; from < st.steps; from += kMixBlock) {
      const size_t to = std::min(from + kMixBlock, st.steps);
      for (const size_t ch : {size_t{0}, size_t{3}, size_t{1}, size_t{2}}) {
        int32_t* sum = (ch == 0 || ch == 3 ? st.left : st.right).data();
        Play& play = plays[ch];
        size_t& k = segment[ch];
        size_t& first = start[ch];
        while (k < st.segments.size()) {
          const Segment& seg = st.segments[k];
          const auto& p = seg.parts[ch];
          const size_t begin = std::max(first, from), end = std::min(first + seg.steps, to);
          if (begin == first && p.restart) {
            play.position = p.start;
            play.active = p.active;
            play.sounding = p.sounding;
          }
          if (begin == first && (p.restart || p.queuing)) play.queued = p.queued;
          if (play.active && p.sounds)
            play.active = play_steps(samples, play.sounding, play.queued, play.position, p.period,
                                     p.volume, sequencer.fs_, end - begin, sum + begin);
          if (first + seg.steps > to) break;  // the segment goes on in the next block
          first += seg.steps;
          ++k;
        }
      }
    }
  }

  void filter(Stretch& st, Frame*& out) {
    size_t at = 0;
    for (const Segment& seg : st.segments) {
      sequencer.filter(st.left.data() + at, st.right.data() + at, seg.steps, seg.led, out);
      at += seg.steps;
    }
  }

  Renderer sequencer;
  uint64_t steps_left;
  uint64_t done_steps = 0;
  bool fresh = false;
  std::array<Play, kChannels> plays{};
};

size_t render_paula_into(const Module& module, uint32_t rate, float max_seconds,
                         std::span<Frame> out, const SideBySide* workers,
                         const FrameSink* finished) {
  FlushDenormals flush;
  WholeRender whole(module, rate, max_seconds);
  // Never more frames than `out` holds.
  whole.steps_left = std::min<uint64_t>(whole.steps_left, uint64_t(out.size()) * kOversampling);
  Frame* at = out.data();
  Frame* given = at;  // the frames before it went to `finished`
  const auto hand_over = [&](Frame* end) {
    if (finished != nullptr && end != given) (*finished)(std::span<const Frame>(given, end));
    given = end;
  };
  std::array<WholeRender::Stretch, 2> stretches;
  if (workers == nullptr || !*workers) {
    while (whole.walk(stretches[0])) {
      whole.mix(stretches[0]);
      whole.filter(stretches[0], at);
      hand_over(at);
    }
    return size_t(at - out.data());
  }
  bool have = whole.walk(stretches[0]);
  if (have) whole.mix(stretches[0]);
  size_t k = 0;
  while (have) {
    WholeRender::Stretch& now = stretches[k % 2];
    WholeRender::Stretch& next = stretches[(k + 1) % 2];
    const bool more = whole.walk(next);
    Frame* const filtered = at;  // the end of the frames of the stretches before `now`
    if (!more) {                 // the last stretch: nothing to mix beside it, no thread to start
      hand_over(filtered);
      whole.filter(now, at);
      break;
    }
    (*workers)(2, [&](unsigned task) {
      if (task == 0) {
        FlushDenormals flush_here;  // in case the runner moved task 0 off this thread
        whole.filter(now, at);
      } else {
        whole.mix(next);
        hand_over(filtered);
      }
    });
    have = more;
    ++k;
  }
  hand_over(at);
  return size_t(at - out.data());
}

std::vector<Frame> render_paula(const Module& module, uint32_t rate, float max_seconds,
                                const SideBySide* workers) {
  std::vector<Frame> frames(song_frames(module, rate, max_seconds));
  frames.resize(render_paula_into(module, rate, max_seconds, frames, workers));
  return frames;
}

std::vector<TimelineEntry> song_timeline(const Module& module) {
  SongFlow flow(module);
  std::vector<TimelineEntry> entries;
  float time = 0;
  while (const Row* row = flow.enter_row()) {
    entries.push_back({flow.position(), time, flow.row()});
    flow.apply_speed(*row);
    time += float(flow.ticks()) * 2.5f / float(flow.tempo());
    flow.advance(*row);
  }
  return entries;
}

}  // namespace pixoria::tracker
