/*
 * Sizes and runs parallel work: usable_cores counts the affinity mask, and run_side_by_side starts
 * helper jthreads for tasks 1 to n-1, runs task 0 itself, and joins the helpers when their vector
 * goes.
 */
#include "platform/threads.hpp"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace pixoria::platform::threads {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

void run_side_by_side(unsigned n, const std::function<void(unsigned)>& task) {
  std::vector<std::jthread> helpers;
  unsigned started = 1;
  try {
    helpers.reserve(n > 0 ? n - 1 : 0);
    for (; started < n; ++started) helpers.emplace_back(task, started);
  } catch (const std::exception&) {
    // Out of threads or memory: the tasks not started run here.
  }
  if (n > 0) task(0);
  // started stops at the first thread that failed: with n 4 and a failure at 2, tasks 2 and 3 run
  // here.
  for (unsigned i = started; i < n; ++i) task(i);
}

}  // namespace pixoria::platform::threads
