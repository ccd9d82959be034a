#pragma once
// A stand-in for the Amiga's receiver: it reads frames on loopback TCP (port 0) or on the master
// side of a pseudo-terminal, checks their length and sum, answers by script and applies what it
// accepted to a mirror picture (whole pictures through the IFF reader, "P" and "R" records by
// hand), so that tests compare the mirror with the page.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/color.hpp"
#include "core/formats/iff.hpp"

namespace pixoria::testing {

// The receiver's three answers to a frame: taken, refused by its sum, refused.
inline const std::string kOk("OK\n", 3), kKo("KO\0", 3), kNo("NO\0", 3);

struct ReceivedFrame {
  std::string magic;
  std::vector<uint8_t> payload;
  bool intact = false;  // length and sum as announced
};

struct Mirror {
  std::vector<uint8_t> registers;
  uint32_t width = 0;
  uint32_t height = 0;
  Palette palette{};
};

// One record of an update payload: "P" (a: first register, b: count, data: the colours) or "R"
// (a, b: x, y; c, d: width, height; data: its registers unpacked, row by row).
struct UpdateRecord {
  char tag = 0;
  uint32_t a = 0, b = 0, c = 0, d = 0;
  std::vector<uint8_t> data;
};

inline std::vector<UpdateRecord> parse_update(const std::vector<uint8_t>& p) {
  std::vector<UpdateRecord> out;
  size_t at = 0;
  const auto u16 = [&](size_t i) { return uint32_t(p[i]) << 8 | p[i + 1]; };
  while (at < p.size()) {
    UpdateRecord r;
    r.tag = char(p[at]);
    if (r.tag == 'P') {
      r.a = u16(at + 1);
      r.b = u16(at + 3);
      r.data.assign(p.begin() + at + 5, p.begin() + at + 5 + r.b * 3);
      at += 5 + r.b * 3;
      out.push_back(std::move(r));
      continue;
    }
    r.a = u16(at + 1), r.b = u16(at + 3), r.c = u16(at + 5), r.d = u16(at + 7);
    at += 9;
    // Each row is packed on its own with ByteRun1.
    for (uint32_t row = 0; row < r.d; ++row) {
      const size_t end = r.data.size() + r.c;
      while (r.data.size() < end) {
        const int8_t n = int8_t(p[at++]);
        if (n >= 0) {
          r.data.insert(r.data.end(), p.begin() + at, p.begin() + at + n + 1);
          at += size_t(n) + 1;
        } else if (n != -128) {
          r.data.insert(r.data.end(), size_t(1 - n), p[at++]);
        }
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Replies the receiver gives in turn: "OK\n", "KO\0", "NO\0", "ok\n", or "" for silence. When
// the script runs out it answers "OK\n".
class FakeReceiver {
 public:
  enum class Wire { Tcp, Pty };

  explicit FakeReceiver(Wire wire, std::deque<std::string> script = {})
      : wire_(wire), script_(std::move(script)) {
    if (wire == Wire::Tcp) {
      listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      ::listen(listener_, 4);
      socklen_t len = sizeof a;
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
      target_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    } else {
      char name[256] = {};
      ::openpty(&master_, &slave_, name, nullptr, nullptr);
      ::fcntl(master_, F_SETFD, FD_CLOEXEC);
      ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
      device_ = name;
      target_ = "COM7";
      ::setenv("PIXORIA_COM7", name, 1);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~FakeReceiver() {
    stop_ = true;
    thread_.join();
    for (int fd : {listener_, master_, slave_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  const std::string& target() const { return target_; }
  const std::string& device() const { return device_; }

  std::vector<ReceivedFrame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  Mirror mirror() {
    std::lock_guard lock(mutex_);
    return mirror_;
  }
  size_t connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Waits (10 s at most) until `done` holds over the frames received.
  bool wait_for(const std::function<bool(const std::vector<ReceivedFrame>&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return done(frames_); });
  }

 private:
  // Reads exactly n bytes, or false when the peer is gone or the receiver stops.
  bool read_exact(int fd, uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (stop_) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t got = ::read(fd, out + done, n - done);
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  }

  static uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }

  void apply(const ReceivedFrame& f) {
    if (f.magic == "PXRA") {
      auto image = iff::read_ilbm(f.payload);
      if (!image) return;
      mirror_.width = image->surface.width();
      mirror_.height = image->surface.height();
      mirror_.registers = image->surface.indices();
      mirror_.palette = image->palette;
      return;
    }
    for (const UpdateRecord& r : parse_update(f.payload)) {
      if (r.tag == 'P') {
        std::copy(r.data.begin(), r.data.end(), mirror_.palette.begin() + r.a * 3);
        continue;
      }
      for (uint32_t row = 0; row < r.d; ++row) {
        std::copy_n(r.data.begin() + size_t(row) * r.c, r.c,
                    mirror_.registers.begin() + size_t(r.b + row) * mirror_.width + r.a);
      }
    }
  }

  // Serves frames on one open connection until it closes.
  void serve(int fd) {
    uint8_t header[12];
    while (read_exact(fd, header, 12)) {
      ReceivedFrame f;
      f.magic.assign(reinterpret_cast<char*>(header), 4);
      const uint32_t length = be32(header + 4), sum = be32(header + 8);
      f.payload.resize(length);
      if (!read_exact(fd, f.payload.data(), length)) return;
      uint32_t got = 0;
      for (uint8_t b : f.payload) got += b;
      f.intact = got == sum;
      std::string reply = "OK\n";
      {
        std::lock_guard lock(mutex_);
        if (!script_.empty()) {
          reply = script_.front();
          script_.pop_front();
        }
        if (reply.starts_with("OK") && f.intact) apply(f);
        frames_.push_back(std::move(f));
      }
      changed_.notify_all();
      if (!reply.empty() && ::write(fd, reply.data(), 3) != 3) return;
    }
  }

  void run() {
    if (wire_ == Wire::Pty) {
      serve(master_);
      return;
    }
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      serve(fd);
      ::close(fd);
    }
  }

  Wire wire_;
  std::deque<std::string> script_;
  int listener_ = -1, master_ = -1, slave_ = -1;
  std::string target_, device_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedFrame> frames_;
  Mirror mirror_;
  size_t connections_ = 0;
  std::thread thread_;
};

}  // namespace pixoria::testing
