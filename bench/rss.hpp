#pragma once
// Resident memory of the process, from /proc/self/status (VmRSS, in kB), in bytes.
#include <cstdint>
#include <fstream>
#include <string>

namespace pixoria::bench {

inline uint64_t rss_bytes() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

}  // namespace pixoria::bench
