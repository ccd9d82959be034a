/*
 * Opens serial devices and TCP connections and moves exact byte counts through them. A serial name
 * goes through com_device to a path; open_device takes the flock, then the tty's exclusive mode,
 * then configure, which hands rates missing from kRates to set_rate_termios2. The descriptor stays
 * non-blocking, so write_all and read_exact wait in wait_ready against one deadline per call,
 * taken from timeout_ms_. A TCP stream connects non-blocking to the first resolved address, is
 * made blocking again, and then relies on the socket time-outs from set_timeouts_ms. OwnedFd
 * closes each descriptor once, which also drops the serial flock.
 */
#include "platform/serial.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <utility>

#include "core/engine/file_io.hpp"
#include "platform/paths.hpp"

namespace pixoria::platform {

namespace serial {
int set_rate_termios2(int fd, uint32_t baud);
}

// The self-check matters: without it fd_ would be closed and then the same, now closed, number
// taken back from o.
OwnedFd& OwnedFd::operator=(OwnedFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

using Clock = std::chrono::steady_clock;

std::string system_text(int err) { return file_io::system_text(err); }

// Milliseconds left before `deadline`, for poll (at least 0, at most its int range).
int ms_left(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline gives 0, so poll only checks readiness; 1 << 30 keeps a far deadline within
  // int.
  return int(std::clamp<int64_t>(left, 0, 1 << 30));
}

Clock::time_point deadline_after(uint64_t ms) {
  // Capping at 2^40 ms keeps the sum within the clock's range even when ms is UINT64_MAX.
  const uint64_t capped = std::min<uint64_t>(ms, uint64_t{1} << 40);
  return Clock::now() + std::chrono::milliseconds(capped);
}

// Waits until `fd` is ready for `events` or the deadline passes: 0, or the errno.
int wait_ready(int fd, short events, Clock::time_point deadline) {
  // EINTR retries with the time left recomputed, so signals do not stretch the wait. Ready
  // includes error and hang-up events; the caller's next read or write then reports them.
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, ms_left(deadline));
    if (n > 0) return 0;
    if (n == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

struct RateConstant {
  uint32_t baud;
  speed_t constant;
};

constexpr std::array<RateConstant, 30> kRates{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

// Raw 8N1 without flow control at the rate: 0, or the errno.
int configure(int fd, uint32_t baud) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return errno;
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  // VMIN and VTIME at 0 make read return at once with what is there; read_exact does its waiting
  // in poll.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  const auto* rate = std::find_if(kRates.begin(), kRates.end(),
                                  [&](const RateConstant& r) { return r.baud == baud; });
  // A listed rate such as 38400 sets B38400 here; an unlisted one such as 250000 keeps the current
  // speed through tcsetattr, then gets its exact value from set_rate_termios2.
  if (rate != kRates.end()) {
    ::cfsetispeed(&tio, rate->constant);
    ::cfsetospeed(&tio, rate->constant);
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
  return rate != kRates.end() ? 0 : serial::set_rate_termios2(fd, baud);
}

}  // namespace

namespace serial {

std::optional<std::string> com_device(std::string_view name) {
  // At least "COM" and one digit.
  if (name.size() < 4) return std::nullopt;
  for (size_t i = 0; i < 3; ++i) {
    // OR-ing 0x20 lowercases ASCII letters, so "COM3", "com3" and "Com3" all match.
    if ((name[i] | 0x20) != "com"[i]) return std::nullopt;
  }
  const std::string_view digits = name.substr(3);
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Refuses overflow, trailing characters ("COM1a"), COM0 and a sign; leading zeros pass, so
  // "COM01" is COM1.
  if (ec != std::errc() || end != digits.data() + digits.size() || n == 0 || digits[0] == '+') {
    return std::nullopt;
  }
  const std::string variable = "PIXORIA_COM" + std::to_string(n);
  if (auto chosen = paths::env(variable.c_str()); chosen && !chosen->empty()) return *chosen;
  // COM3 becomes /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::expected<Port, std::string> Port::open(std::string_view name, uint32_t baud) {
  const auto device = com_device(name);
  if (!device) return std::unexpected("nom de port inconnu (COM1, COM2, …)");
  return open_device(*device, baud);
}

std::expected<Port, std::string> Port::open_device(const std::string& device, uint32_t baud) {
  if (baud == 0) return std::unexpected("débit 0 invalide");
  // O_NOCTTY keeps the device from becoming the controlling terminal; O_NONBLOCK keeps open from
  // waiting and lets the I/O loops poll.
  OwnedFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  // EBUSY: another program holds the tty in exclusive mode.
  if (fd.get() < 0 && errno == EBUSY) return std::unexpected(std::string(kPortBusy));
  if (fd.get() < 0) return std::unexpected(system_text(errno));
  // Held before anything is set, so that a refused opener leaves the holder's line as it is.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return std::unexpected(std::string(kPortBusy));
  }
  // From here on, a failure's return runs ~Port, which leaves exclusive mode before closing.
  Port port(std::move(fd));
  (void)::ioctl(port.fd(), TIOCEXCL);  // not a tty: configure() below says so
  if (const int err = configure(port.fd(), baud); err != 0) {
    return std::unexpected(system_text(err));
  }
  return port;
}

Port& Port::operator=(Port&& other) noexcept {
  if (this != &other) {
    // Leaves this port's exclusive mode and drops its lock before taking the other's descriptor.
    close();
    fd_ = std::move(other.fd_);
    timeout_ms_ = other.timeout_ms_;
  }
  return *this;
}

Port::~Port() { close(); }

void Port::close() {
  // A moved-from or already closed port has -1 and does nothing.
  if (fd_.get() < 0) return;
  (void)::ioctl(fd_.get(), TIOCNXCL);
  fd_ = OwnedFd();  // closing drops the flock
}

IoResult Port::write_all(std::span<const uint8_t> bytes) {
  // One deadline for the whole buffer: a 15000 ms time-out bounds all the chunks together, not
  // each one.
  const auto deadline = deadline_after(timeout_ms_);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN, or a write of zero bytes, waits for room until the deadline.
    if (n < 0 && errno != EAGAIN) return std::unexpected(system_text(errno));
    if (const int err = wait_ready(fd_.get(), POLLOUT, deadline); err != 0) {
      return std::unexpected(system_text(err));
    }
  }
  return {};
}

ReadResult Port::read_exact(size_t count) {
  const auto deadline = deadline_after(timeout_ms_);
  // A count of 0 returns an empty vector without polling.
  std::vector<uint8_t> out(count);
  size_t done = 0;
  while (done < count) {
    // Waits before each read, since the descriptor never blocks.
    if (const int err = wait_ready(fd_.get(), POLLIN, deadline); err != 0) {
      return std::unexpected(system_text(err));
    }
    const ssize_t n = ::read(fd_.get(), out.data() + done, count - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n == 0) {
      // A pseudo-terminal whose other end is gone reads as end of file at once.
      return std::unexpected("port fermé");
    } else if (errno != EINTR && errno != EAGAIN) {
      return std::unexpected(system_text(errno));
    }
  }
  return out;
}

IoResult Port::flush() {
  // tcdrain is not bounded by timeout_ms_.
  if (::tcdrain(fd_.get()) != 0) return std::unexpected(system_text(errno));
  return {};
}

}  // namespace serial

namespace tcp {

namespace {

// Connects `fd` to the address within the time-out: 0, or the errno.
int connect_within(int fd, const addrinfo& address, uint64_t timeout_ms) {
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking only for the connect, so the time-out can bound it; the old flags are put back
  // after, so later send and recv block up to their socket time-outs.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    // EINTR is handled like EINPROGRESS: the connection goes on and poll waits for it.
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    if (const int err = wait_ready(fd, POLLOUT, deadline_after(timeout_ms)); err != 0) return err;
    int err = 0;
    socklen_t len = sizeof err;
    // Writable means the attempt ended; SO_ERROR tells whether it succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    if (err != 0) return err;
  }
  if (::fcntl(fd, F_SETFL, flags) != 0) return errno;
  return 0;
}

}  // namespace

std::expected<Stream, ConnectError> Stream::connect(const std::string& host,
                                                    const std::string& port, uint64_t timeout_ms) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    // EAI_SYSTEM puts the reason in errno; other codes have their own text.
    const std::string text = rc == EAI_SYSTEM ? system_text(errno) : gai_strerror(rc);
    return std::unexpected(ConnectError{ConnectError::Stage::Resolve, text});
  }
  if (found == nullptr) return std::unexpected(ConnectError{ConnectError::Stage::NoAddress, {}});
  // Only the first address is tried. The copy's ai_addr still points into the list, so
  // freeaddrinfo must wait until the connect is done.
  const addrinfo first = *found;
  OwnedFd fd(::socket(first.ai_family, first.ai_socktype | SOCK_CLOEXEC, first.ai_protocol));
  int err = fd.get() < 0 ? errno : connect_within(fd.get(), first, timeout_ms);
  ::freeaddrinfo(found);
  if (err != 0)
    return std::unexpected(ConnectError{ConnectError::Stage::Connect, system_text(err)});
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return Stream(std::move(fd));
}

bool Stream::set_timeouts_ms(uint64_t ms) {
  timeval tv{};
  const uint64_t capped = std::min<uint64_t>(ms, uint64_t{1} << 40);
  // 2500 ms gives 2 s and 500000 µs; 0 leaves the socket without a time-out.
  tv.tv_sec = time_t(capped / 1000);
  tv.tv_usec = suseconds_t((capped % 1000) * 1000);
  const bool rcv = ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
  const bool snd = ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
  return rcv && snd;
}

IoResult Stream::send_all(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. An expired
    // SO_SNDTIMEO comes back as an error, which ends the send.
    const ssize_t n = ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno != EINTR) {
      return std::unexpected(system_text(errno));
    }
  }
  return {};
}

ReadResult Stream::recv_exact(size_t count) {
  std::vector<uint8_t> out(count);
  size_t done = 0;
  while (done < count) {
    // A return of 0 is the peer's orderly close; an expired SO_RCVTIMEO is an error with the
    // system's text.
    const ssize_t n = ::recv(fd_.get(), out.data() + done, count - done, 0);
    if (n > 0) {
      done += size_t(n);
    } else if (n == 0) {
      return std::unexpected("connexion fermée");
    } else if (errno != EINTR) {
      return std::unexpected(system_text(errno));
    }
  }
  return out;
}

}  // namespace tcp

}  // namespace pixoria::platform
