#pragma once
// The tracker song: title, 31 sample slots, patterns and the song order. Only its empty shape so
// far; the sample data, the notes and the file formats come with the tracker.
#include <cstdint>
#include <string>
#include <vector>

namespace pixoria::tracker {

struct Sample {
  std::string name;
};

struct Pattern {};

struct Module {
  std::string title;
  std::vector<Sample> samples;
  std::vector<Pattern> patterns;
  std::vector<uint8_t> order;

  // An empty song: no title, 31 empty samples, one empty pattern, an order of one entry.
  static Module make_new() {
    Module m;
    m.samples.resize(31);
    m.patterns.resize(1);
    m.order = {0};
    return m;
  }
};

}  // namespace pixoria::tracker

namespace pixoria {
using tracker::Module;
}  // namespace pixoria
