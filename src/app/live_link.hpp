#pragma once
// The running live link, as the shared state holds it: the thread and the values it shares with
// the window and the tools (stop flag, counters, reference picture). Its operations are in
// amiga/serie.hpp.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pixoria::serie {

struct LiveStats {
  std::optional<std::string> error;  // why the thread ended, when it ended on an error
  uint64_t full_pictures = 0;        // "PXRA" frames exchanged, whatever the reply
  uint64_t updates = 0;              // "PXRU" frames exchanged
  uint64_t bytes = 0;                // payload + 12 per frame
  uint64_t palettes = 0;             // updates that began with a palette record
  uint32_t width = 0;                // size of the last picture exchanged
  uint32_t height = 0;
  uint64_t sent_revision = 0;  // document revision of the last picture answered "OK"
  bool running = false;
  bool operator==(const LiveStats&) const = default;
};

// What the thread shares: each part behind its own lock, the stop flag atomic.
struct LiveShared {
  std::atomic<bool> stop{false};
  std::mutex stats_mutex;
  LiveStats stats;
  std::mutex reference_mutex;
  std::optional<std::vector<std::array<float, 3>>> reference;
};

// Dropping a link that still runs stops it and waits for its final picture.
struct LiveLink {
  std::shared_ptr<LiveShared> shared;
  std::jthread thread;

  LiveLink(std::shared_ptr<LiveShared> values, std::jthread worker)
      : shared(std::move(values)), thread(std::move(worker)) {}
  LiveLink(LiveLink&&) noexcept = default;
  LiveLink& operator=(LiveLink&&) = delete;
  ~LiveLink() {
    if (shared) shared->stop = true;
  }
};

}  // namespace pixoria::serie
