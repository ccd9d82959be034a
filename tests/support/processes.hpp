#pragma once

#include <signal.h>

#include <fstream>
#include <string>

namespace pixoria::test {

// Whether a process has ended: an orphan's zombie, left to a parent that may not reap it, counts.
inline bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || line.substr(paren + 2, 1) == "Z";
}

}  // namespace pixoria::test
