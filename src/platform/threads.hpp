#pragma once
// Threads for work that is cut into parts run side by side.
#include <functional>

namespace pixoria::platform::threads {

// The cores this process may run on (its affinity), at least one.
unsigned usable_cores();

// Runs task(0) .. task(n - 1) at once, task 0 on the calling thread and each other on a thread of
// its own, and returns when all have ended. A task whose thread cannot be started runs on the
// calling thread after task 0. The tasks must not throw.
void run_side_by_side(unsigned n, const std::function<void(unsigned)>& task);

}  // namespace pixoria::platform::threads
