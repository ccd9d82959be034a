#pragma once
// Serial ports and TCP client streams: the two ways bytes reach an Amiga.
//
//   auto port = serial::Port::open("COM3", 38400);      // /dev/ttyS2, or $PIXORIA_COM3
//   auto tcp = tcp::Stream::connect("127.0.0.1", "1234", 3000);
//   port->set_timeout_ms(15000);
//   if (auto ok = port->write_all(frame); !ok) ... ok.error() is the system's text
//   auto reply = port->read_exact(3);
//
// A port is opened raw, 8 data bits, no parity, 1 stop bit, no flow control; DTR stays as the tty
// layer leaves it at open. Rates without a termios constant go through termios2 (BOTHER). A port
// is held by one opener at a time: an flock on the device, which every opener of ours sees (root
// included), and the tty's exclusive mode, which keeps other programs' opens out; a second open
// fails with kPortBusy before it touches the line's settings. Errors are the system's text,
// "<message> (os error N)", or a short French one of ours.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pixoria::platform {

// A file descriptor closed when its owner goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& o) noexcept : fd_(o.release()) {}
  OwnedFd& operator=(OwnedFd&& o) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

using IoResult = std::expected<void, std::string>;
using ReadResult = std::expected<std::vector<uint8_t>, std::string>;

namespace serial {

// The device that the port name "COMn" (any letter case, n from 1) stands for: the value of
// PIXORIA_COM<n> when set, else /dev/ttyS<n-1>. Nothing for any other name.
std::optional<std::string> com_device(std::string_view name);

// Why a port already held by another link cannot be opened.
inline constexpr std::string_view kPortBusy =
    "déjà ouvert par une autre liaison (direct en cours ?)";

class Port {
 public:
  Port(Port&& other) noexcept = default;
  Port& operator=(Port&& other) noexcept;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  // Leaves exclusive mode before closing: a pseudo-terminal outlives its slave's last close
  // while the master is open, and would keep the mode for the next opener.
  ~Port();

  // Opens the device of a COMn name (com_device) at `baud` bits per second; 0 is refused.
  static std::expected<Port, std::string> open(std::string_view name, uint32_t baud);
  // Opens a device path directly (a pseudo-terminal in tests).
  static std::expected<Port, std::string> open_device(const std::string& device, uint32_t baud);

  // The time-out of every later write and read, in milliseconds.
  void set_timeout_ms(uint64_t ms) { timeout_ms_ = ms; }
  IoResult write_all(std::span<const uint8_t> bytes);
  ReadResult read_exact(size_t count);
  // Waits until the bytes written have left (tcdrain).
  IoResult flush();
  int fd() const { return fd_.get(); }

 private:
  explicit Port(OwnedFd fd) : fd_(std::move(fd)) {}
  void close();
  OwnedFd fd_;
  uint64_t timeout_ms_ = 15000;
};

}  // namespace serial

namespace tcp {

// Why a connection was not made, and the text of the resolver or of the system.
struct ConnectError {
  enum class Stage : uint8_t { Resolve, NoAddress, Connect };
  Stage stage = Stage::Connect;
  std::string text;
};

class Stream {
 public:
  // Resolves host and port and connects to the first address within `timeout_ms`; Nagle is
  // turned off (a failure to do so ignored).
  static std::expected<Stream, ConnectError> connect(const std::string& host,
                                                     const std::string& port, uint64_t timeout_ms);

  // The receive and send time-outs (SO_RCVTIMEO, SO_SNDTIMEO); false when one could not be set.
  bool set_timeouts_ms(uint64_t ms);
  IoResult send_all(std::span<const uint8_t> bytes);
  ReadResult recv_exact(size_t count);
  int fd() const { return fd_.get(); }

 private:
  explicit Stream(OwnedFd fd) : fd_(std::move(fd)) {}
  OwnedFd fd_;
};

}  // namespace tcp

}  // namespace pixoria::platform
