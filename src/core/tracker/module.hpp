#pragma once
// The tracker song: a four-channel module of up to 31 instruments of signed 8-bit sound, patterns
// of 64 rows by 4 channels and the song order naming the pattern of each position.
//
//   Module song = Module::make_new();            // 31 empty samples, one empty pattern, order [0]
//   song.patterns[0].rows[8][2] = Cell{428, 1, 0xC, 0x20};
//   song.samples[0].data = SampleData(std::vector<int8_t>(...));
//
// A sample's sound is shared, never changed in place: copying a Module (the MCP tools and the
// window work on copies) copies one pointer per sample, and new sound replaces the data whole.
// Nothing here ties order entries to existing patterns or instrument numbers to samples: the
// file writer and the renderer deal with both.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pixoria::tracker {

inline constexpr size_t kRows = 64;
inline constexpr size_t kChannels = 4;
inline constexpr size_t kSampleSlots = 31;

// Amiga periods of the notes C-1 to B-3 (ProTracker's table at finetune 0), index = (octave - 1)
// * 12 + semitone.
inline constexpr std::array<uint16_t, 36> PERIODS = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
inline constexpr std::array<std::string_view, 12> NOTE_NAMES = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                                "F#", "G-", "G#", "A-", "A#", "B-"};

// The bytes of a sample, shared between copies and never written to.
class SampleData {
 public:
  SampleData() = default;
  explicit SampleData(std::vector<int8_t> bytes)
      : bytes_(bytes.empty() ? nullptr
                             : std::make_shared<const std::vector<int8_t>>(std::move(bytes))) {}

  std::span<const int8_t> bytes() const {
    return bytes_ ? std::span<const int8_t>(*bytes_) : std::span<const int8_t>();
  }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }
  int8_t operator[](size_t i) const { return (*bytes_)[i]; }
  // Whether two copies hold the very same bytes (no sound copied).
  bool shares(const SampleData& other) const { return bytes_ == other.bytes_; }

  bool operator==(const SampleData& other) const {
    const auto a = bytes(), b = other.bytes();
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::shared_ptr<const std::vector<int8_t>> bytes_;
};

struct Sample {
  std::string name;
  SampleData data;
  size_t loop_start = 0;  // bytes
  size_t loop_len = 0;    // bytes; below 2 the sample plays once, the renderer loops above 2
  uint8_t finetune = 0;   // low four bits: the row of the period table its notes play from
  uint8_t volume = 0;     // 0 to 64 as made here; files may hold more
  bool operator==(const Sample&) const = default;
};

// One note slot of a channel; all zero is the empty cell.
struct Cell {
  uint16_t period = 0;  // 0: no note
  uint8_t sample = 0;   // instrument 1 to 31; 0: none
  uint8_t effect = 0;   // 0 to 15
  uint8_t param = 0;
  bool operator==(const Cell&) const = default;
};

using Row = std::array<Cell, kChannels>;

struct Pattern {
  std::array<Row, kRows> rows{};
  bool operator==(const Pattern&) const = default;
};

struct Module {
  std::string title;
  std::vector<Sample> samples;    // instrument n is the entry n - 1
  std::vector<Pattern> patterns;  // pattern p is the entry p
  std::vector<uint8_t> order;     // the pattern of each song position
  bool operator==(const Module&) const = default;

  // An empty song: no title, 31 empty samples, one empty pattern, an order of one entry.
  static Module make_new() {
    Module m;
    m.samples.resize(kSampleSlots);
    m.patterns.resize(1);
    m.order = {0};
    return m;
  }
};

}  // namespace pixoria::tracker

namespace pixoria {
using tracker::Module;
}  // namespace pixoria
