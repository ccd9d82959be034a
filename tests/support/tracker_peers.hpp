#pragma once
// What the tracker tests read from the peer players: openmpt123's length of a module and how far
// our sound lies from a peer's recording.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/tracker/paula.hpp"
#include "support/shell.hpp"

namespace pixoria::test {

// openmpt123's "Duration...: mm:ss.mmm", in seconds; negative when absent.
inline double openmpt_seconds(const std::string& path) {
  const std::string info = capture("openmpt123 --info --subsong 0 '" + path + "'");
  const size_t at = info.find("Duration...: ");
  int minutes = 0, seconds = 0, millis = 0;
  if (at == std::string::npos ||
      std::sscanf(info.c_str() + at + 13, "%d:%d.%d", &minutes, &seconds, &millis) != 3)
    return -1;
  return minutes * 60 + seconds + millis / 1000.0;
}

// Mono sums of both recordings; our sound against the peer's best lag and gain, in dB.
inline double residual_db(const std::vector<tracker::Frame>& ours,
                          const std::vector<int16_t>& peer_stereo) {
  std::vector<double> a, b;
  for (const tracker::Frame f : ours) a.push_back(double(f.left) + f.right);
  for (size_t i = 0; i + 1 < peer_stereo.size(); i += 2)
    b.push_back(double(peer_stereo[i]) + peer_stereo[i + 1]);
  double best = std::numeric_limits<double>::infinity();
  for (int lag = -64; lag <= 64; ++lag) {
    double ab = 0, bb = 0, aa = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const long j = long(i) + lag;
      const double p = j >= 0 && size_t(j) < b.size() ? b[size_t(j)] : 0;
      ab += a[i] * p;
      bb += p * p;
      aa += a[i] * a[i];
    }
    const double g = bb > 0 ? ab / bb : 0;
    double e = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const long j = long(i) + lag;
      const double p = j >= 0 && size_t(j) < b.size() ? b[size_t(j)] : 0;
      e += (a[i] - g * p) * (a[i] - g * p);
    }
    if (aa > 0) best = std::min(best, 10 * std::log10(e / aa));
  }
  return best;
}

}  // namespace pixoria::test
