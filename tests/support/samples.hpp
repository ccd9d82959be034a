#pragma once
// What tests measure of a tracker sample.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/tracker/module.hpp"

namespace pixoria::test {

// The largest magnitude among the sample's bytes.
inline int peak_of(const tracker::Sample& s) {
  int p = 0;
  for (const int8_t v : s.data.bytes()) p = std::max(p, std::abs(int(v)));
  return p;
}

}  // namespace pixoria::test
