#include "platform/threads.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pixoria::platform::threads {
namespace {

TEST(Threads, UsableCoresFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cores(), unsigned(CPU_COUNT(&all)));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = usable_cores();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1u);
}

// Every task runs once, each on a thread of its own, all at the same time: each waits until all
// have started (with a deadline), which would not happen if they ran in turn.
TEST(Threads, TasksRunSideBySide) {
  for (unsigned n : {0u, 1u, 2u, 5u}) {
    std::atomic<unsigned> started{0}, met{0};
    std::mutex lock;
    std::vector<unsigned> runs(n, 0);
    std::set<std::thread::id> ids;
    run_side_by_side(n, [&](unsigned i) {
      {
        std::lock_guard guard(lock);
        ++runs[i];
        ids.insert(std::this_thread::get_id());
      }
      ++started;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (started < n && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      if (started == n) ++met;
    });
    EXPECT_EQ(met, n) << n;
    EXPECT_EQ(runs, std::vector<unsigned>(n, 1)) << n;
    EXPECT_EQ(ids.size(), n) << n;
    if (n > 0) {
      EXPECT_TRUE(ids.contains(std::this_thread::get_id())) << n;
    }
  }
}

}  // namespace
}  // namespace pixoria::platform::threads
