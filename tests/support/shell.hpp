#pragma once
// Runs a shell command from a test (the outside tools that judge our files) and returns what it
// printed.
#include <cstdio>
#include <string>

namespace pixoria::test {

enum class Stderr { Merged, Dropped };

inline std::string capture(const std::string& command, Stderr err = Stderr::Merged) {
  std::string out;
  const std::string line = command + (err == Stderr::Merged ? " 2>&1" : " 2>/dev/null");
  if (std::FILE* p = popen(line.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Standard output alone, what the command says on standard error dropped.
inline std::string capture_stdout(const std::string& command) {
  return capture(command, Stderr::Dropped);
}

}  // namespace pixoria::test
