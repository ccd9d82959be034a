#pragma once

#include <chrono>
#include <thread>

namespace pixoria::test {

// Polls `done` until it holds; false when the deadline passes first. Threads and child processes
// in these tests run on a loaded machine, so a check waits for its state rather than looking once.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace pixoria::test
