#pragma once
// The song as an Amiga 500 plays it: four channels read at the rate Paula derives from each
// period, mixed with the hardware's left/right split (channels 0 and 3 left, 1 and 2 right, a
// fifth of each side into the other), then the A500's fixed low-pass, the switchable "LED"
// filter and the output high-pass, all at 8 times the output rate, picked down to it.
//
//   tracker::Renderer r(song, 44100, 300.0f);     // a stepping renderer: bounded memory
//   std::array<tracker::Frame, 4096> block;
//   while (size_t n = r.render(block)) write(block.data(), n);
//
//   auto frames = tracker::render_paula(song, 44100, 10.0f);   // the same, whole
//   auto rows = tracker::song_timeline(song);                  // when each row starts
//
// A whole render walks the song's ticks first, then mixes the four channels of a stretch of
// steps while the filters run over the stretch before it; given a way to run tasks side by side
// (the core starts no thread), both go on at once. The frames are the same either way.
//
// The song ends when the replay comes back to a state it has been in: the same position and row
// with the same pattern loop counters (E6x) in every channel, so a song that jumps back ends
// after one pass and a loop plays its rows once per count. It also ends past the order's end and
// at an order entry naming a missing pattern. Loops whose counters keep restarting each other
// without coming back to a state end the song at the first loop jump past kLoopJumps of them in
// the whole song, and the frame limit ends a render sooner.
//
// An instrument number without a note (or with a tone portamento's note) takes the volume and
// finetune at once; the sound goes on in the sample playing, and the new sample is taken when
// that one reaches its loop end (or its end): its loop from the loop start, or silence if it has
// none.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/tracker/module.hpp"
#include "core/tracker/wav.hpp"

namespace pixoria::tracker {

struct TimelineEntry {
  size_t position = 0;
  float time = 0;  // seconds from the start of the song
  size_t row = 0;
  bool operator==(const TimelineEntry&) const = default;
};

// Jumps of pattern loops in a whole song, past which a loop's jump ends it.
inline constexpr unsigned kLoopJumps = 4096;

// Where the song is and how fast it goes: the part of playing that sound does not touch.
class SongFlow {
 public:
  explicit SongFlow(const Module& module);
  // The row to play next, marked as played; nullptr once the song has ended.
  const Row* enter_row();
  // Speed and tempo from the row's F commands, in channel order, and its pattern delay (EEx,
  // the highest channel's).
  void apply_speed(const Row& row);
  // Moves to the next row after `row`, following its B and D commands and its pattern loops.
  void advance(const Row& row);

  size_t position() const { return position_; }
  size_t row() const { return row_; }
  int speed() const { return speed_; }
  int tempo() const { return tempo_; }
  // Ticks of the row entered last: its speed, times one more than its pattern delay.
  int ticks() const { return speed_ * (delay_ + 1); }

 private:
  const Module* module_;
  size_t position_ = 0;
  size_t row_ = 0;
  int speed_ = 6;
  int tempo_ = 125;
  int delay_ = 0;
  unsigned loop_jumps_ = 0;
  bool ended_ = false;
  std::array<uint8_t, kChannels> loop_row_{};
  std::array<uint8_t, kChannels> loop_count_{};
  // The states entered: one bit per row and word per position with no loop counting, and the
  // position, row and counters of the others.
  std::vector<uint64_t> visited_;
  std::unordered_set<uint64_t> counting_;
};

// Runs task(0) .. task(n - 1) side by side and returns when all have ended.
using SideBySide = std::function<void(unsigned n, const std::function<void(unsigned)>& task)>;

// floor(rate * seconds) in double, none when negative, at most what a WAV file holds.
uint64_t frame_limit(uint32_t rate, float seconds);

class Renderer {
 public:
  Renderer(Module module, uint32_t rate, float max_seconds);
  Renderer(const Renderer&) = delete;  // its flow points into its own song
  Renderer& operator=(const Renderer&) = delete;
  // Fills `out` from its start and gives the frames written: out.size(), or fewer once the song
  // or the frame limit ended (then 0 on every later call).
  size_t render(std::span<Frame> out);
  uint64_t frames() const { return frames_; }
  // What the channels play after the frames rendered so far, and the LED filter's switch.
  const auto& channels() const { return channels_; }
  bool led() const { return led_; }
  int tempo() const { return flow_.tempo(); }
  // Called on every tick once its row start or tick effects are done, before its sound is mixed:
  // what a replay routine would write to the sound chip on that tick.
  void on_tick(std::function<void(const Renderer&)> observer) { observer_ = std::move(observer); }

  struct Channel {
    size_t instrument = 0;  // the one the channel's next notes play
    size_t sounding = 0;    // the sample the sound chip reads (0: none)
    size_t queued = 0;      // the sample it takes at that one's loop end or end (0: none)
    double position = 0;    // in the sounding sample's bytes
    double start = 0;       // where the note began, for a retrigger
    unsigned vibrato_position = 0;
    unsigned tremolo_position = 0;
    size_t offset = 0;
    int32_t period = 0;
    int32_t volume = 0;
    int32_t porta_target = 0;
    int32_t porta_speed = 0;
    int32_t vibrato_speed = 0;
    int32_t vibrato_depth = 0;
    int32_t tremolo_speed = 0;
    int32_t tremolo_depth = 0;
    // This tick only: the vibrato's change of period, the period an arpeggio or a glissando
    // sounds in place of the channel's own (0: none), the tremolo's change of volume.
    int32_t bend = 0;
    int32_t shown = 0;
    int32_t tremolo = 0;
    bool tremolo_on = false;
    uint8_t finetune = 0;      // row of the period table its notes play from
    uint8_t vibrato_wave = 0;  // E4x: 0 sine, 1 ramp down, 2 and 3 square; 4 kept over notes
    uint8_t tremolo_wave = 0;  // E7x, the same
    bool glissando = false;    // E31: tone portamento sounds whole semitones
    bool active = false;
    bool started = false;  // a new note began on this tick, read from `position`
    bool queuing = false;  // `queued` was set on this tick
  };
  // The period the channel sounds at: its own with the vibrato's bend, or the arpeggio's or the
  // glissando's, 113 at least.
  static int32_t played_period(const Channel& c);
  // The volume it sounds at: its own, or with the tremolo's change held to 0 to 64.
  static int32_t played_volume(const Channel& c);

  struct Side {
    double low = 0;                         // A500 low-pass
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // LED biquad history
    double high = 0;                        // high-pass
  };

 private:
  friend struct WholeRender;

  bool next_tick();
  void start_row();
  // The cell's instrument and note, at tick 0 or at the tick of a note delay.
  void start_note(Channel& c, const Cell& cell);
  void tick_effects(int tick);
  void mix_channel(Channel& c, size_t steps, int32_t* sum);
  void mix(size_t steps, Frame* out);
  // The filters over both sides' sums, which are left at zero for the next mix.
  void filter(int32_t* left, int32_t* right, size_t steps, bool led, Frame*& out);

  Module module_;
  SongFlow flow_;
  double fs_;
  double low_a_, high_h_;
  double b0_, b1_, b2_, a1_, a2_;
  uint64_t limit_;
  uint64_t frames_ = 0;
  bool led_ = false;
  bool ended_ = false;
  bool in_row_ = false;
  int tick_ = 0;
  uint64_t steps_left_ = 0;  // of the current tick
  unsigned phase_ = 0;       // steps since the last frame
  Row row_{};
  std::array<Channel, kChannels> channels_{};
  std::array<Side, 2> sides_{};
  std::function<void(const Renderer&)> observer_;
};

// The frames a whole render gives, found by walking the song without sound.
uint64_t song_frames(const Module& module, uint32_t rate, float max_seconds);
// Given the frames of a whole render in order, each part once it is final.
using FrameSink = std::function<void(std::span<const Frame>)>;

// The whole render into `out`, which holds song_frames(module, rate, max_seconds) frames; gives
// the frames written. With `workers`, the channels are mixed beside the filters, and `finished`
// (when given) is called on the mixing worker with the frames of the stretch before; it gets
// every frame written, in order, before the call returns.
size_t render_paula_into(const Module& module, uint32_t rate, float max_seconds,
                         std::span<Frame> out, const SideBySide* workers = nullptr,
                         const FrameSink* finished = nullptr);
std::vector<Frame> render_paula(const Module& module, uint32_t rate, float max_seconds,
                                const SideBySide* workers = nullptr);
std::vector<TimelineEntry> song_timeline(const Module& module);

}  // namespace pixoria::tracker
