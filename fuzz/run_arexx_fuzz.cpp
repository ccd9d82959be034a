// Any bytes as the result file that the Amiga side leaves in the shared folder for a job: the
// bridge reads it without waiting (a time-out of zero), and the replies it gives are the first
// replies of the reply reader over the same text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The bridge lives in the executable's sources, which the fuzz build does not archive; it and the
// settings it reads depend on nothing but the core library and the platform layer, so they are
// compiled here.
#include "app/amiga/bridge.cpp"
#include "app/settings.cpp"

namespace {

namespace fs = std::filesystem;

// One folder for the whole run, with the Amiga side marked ready.
const fs::path& folder() {
  static const fs::path f = [] {
    // In memory: the bridge syncs every file it writes.
    char name[] = "/dev/shm/run_arexx_fuzz.XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    std::ofstream(fs::path(name) / "bridge.ready") << "1\n";
    return fs::path(name);
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria;
  if (size == 0) return 0;
  // The first byte: how many lines the job sent (1 to 8).
  const std::vector<std::string> lines(size_t(data[0] % 8) + 1, "VERSION");
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  amiga::AmigaBridge bridge(folder());
  const fs::path result = folder() / ("res-" + amiga::job_tag(::getpid(), 0) + ".txt");
  std::ofstream(result, std::ios::binary) << text;
  auto replies = bridge.run_arexx(lines, amiga::Timeout(0));
  std::error_code ec;
  fs::remove(result, ec);
  if (fs::exists(folder() / "host.lock")) std::abort();
  if (!replies) {
    if (replies.error().empty()) std::abort();
    return 0;
  }
  const auto all = amiga::parse_reply_lines(text);
  if (replies->size() > all.size()) std::abort();
  for (size_t i = 0; i < replies->size(); ++i) {
    if (!((*replies)[i] == all[i])) std::abort();
  }
  return 0;
}
