// The serial port layer against a pseudo-terminal pair: the line settings as the master reads them
// back, refused openings, and bytes both ways within the time-outs.
#include "platform/serial.hpp"

// termios2 and the flag names come from the kernel's header alone (<termios.h> clashes with it).
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/file_io.hpp"

namespace pixoria::platform {
namespace {

// The master side of a pseudo-terminal; the port under test opens the slave by its path.
struct Pty {
  Pty() : master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master.get() >= 0 && ::grantpt(master.get()) == 0 && ::unlockpt(master.get()) == 0) {
      if (const char* name = ::ptsname(master.get())) slave = name;
    }
  }
  // The slave's settings; the master's mode requests act on the slave.
  termios2 line() const {
    termios2 tio{};
    EXPECT_EQ(::ioctl(master.get(), TCGETS2, &tio), 0) << errno;
    return tio;
  }
  std::vector<uint8_t> read_exact(size_t count) const {
    std::vector<uint8_t> out(count);
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::read(master.get(), out.data() + done, count - done);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) done += size_t(n);
    }
    out.resize(done);
    return out;
  }
  bool write_all(const std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master.get(), bytes.data() + done, bytes.size() - done);
      if (n <= 0 && errno != EINTR) return false;
      if (n > 0) done += size_t(n);
    }
    return true;
  }

  OwnedFd master;
  std::string slave;
};

std::vector<uint8_t> every_byte(size_t repeat) {
  std::vector<uint8_t> out;
  for (size_t r = 0; r < repeat; ++r) {
    for (int b = 0; b < 256; ++b) out.push_back(uint8_t(b));
  }
  return out;
}

// Standard rates take their termios constant, others the free rate; either way the line is raw
// 8N1 with no flow control in either direction.
TEST(SerialPort, RatesAndRawEightNOne) {
  const struct {
    uint32_t baud;
    bool free_rate;
  } cases[] = {{300, false},  {9600, false},  {38400, false}, {115200, false},
               {31250, true}, {250000, true}, {38401, true}};
  for (const auto& c : cases) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    auto port = serial::Port::open_device(pty.slave, c.baud);
    ASSERT_TRUE(port) << c.baud << " " << port.error();
    const termios2 tio = pty.line();
    EXPECT_EQ(tio.c_ospeed, c.baud);
    EXPECT_EQ(tio.c_ispeed, c.baud);
    EXPECT_EQ((tio.c_cflag & CBAUD) == BOTHER, c.free_rate) << c.baud;
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8)) << c.baud;
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << c.baud;
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL)) << c.baud;
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u) << c.baud;
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << c.baud;
    EXPECT_EQ(tio.c_oflag & OPOST, 0u) << c.baud;
  }
}

TEST(SerialPort, RefusedOpenings) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  const auto zero = serial::Port::open_device(pty.slave, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "débit 0 invalide");
  const auto missing = serial::Port::open_device("/nonexistent/ttyS9", 9600);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), file_io::system_text(ENOENT));
  const auto unnamed = serial::Port::open("LPT1", 9600);
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error(), "nom de port inconnu (COM1, COM2, …)");
  // A COM name reaches the device its variable names.
  ::setenv("PIXORIA_COM7", pty.slave.c_str(), 1);
  const auto named = serial::Port::open("com7", 57600);
  ::unsetenv("PIXORIA_COM7");
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(pty.line().c_ospeed, 57600u);
}

// A port has one holder: a second opener of ours is refused before it touches the line, other
// programs are kept out by the tty's exclusive mode, and both end with the holder.
TEST(SerialPort, HeldByOneOpenerAtATime) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  const auto exclusive = [&] {
    OwnedFd look(::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (look.get() < 0) return errno == EBUSY ? 1 : -1;  // only root opens an exclusive tty
    int on = -1;
    EXPECT_EQ(::ioctl(look.get(), TIOCGEXCL, &on), 0) << errno;
    return on;
  };
  EXPECT_EQ(exclusive(), 0);
  {
    auto holder = serial::Port::open_device(pty.slave, 38400);
    ASSERT_TRUE(holder) << holder.error();
    const auto second = serial::Port::open_device(pty.slave, 9600);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), serial::kPortBusy);
    EXPECT_EQ(pty.line().c_ospeed, 38400u);
    EXPECT_EQ(exclusive(), 1);
    // Moving the holder keeps the hold.
    serial::Port moved = std::move(*holder);
    EXPECT_FALSE(serial::Port::open_device(pty.slave, 9600));
  }
  EXPECT_EQ(exclusive(), 0);
  auto next = serial::Port::open_device(pty.slave, 9600);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(pty.line().c_ospeed, 9600u);
}

// Every byte value crosses unchanged both ways (no line editing, no CR/LF mapping, no signal
// characters), a write larger than the pty's buffer is finished as the other end reads, and the
// time-outs end reads and writes that cannot complete.
TEST(SerialPort, BytesBothWaysWithinTheTimeouts) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  auto port = serial::Port::open_device(pty.slave, 38400);
  ASSERT_TRUE(port) << port.error();
  port->set_timeout_ms(30000);

  const std::vector<uint8_t> in = every_byte(4);
  ASSERT_TRUE(pty.write_all(in));
  const auto got = port->read_exact(in.size());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, in);

  const std::vector<uint8_t> out = every_byte(1024);  // 256 KiB, more than the pty holds
  std::vector<uint8_t> seen;
  std::thread reader([&] { seen = pty.read_exact(out.size()); });
  const auto written = port->write_all(out);
  reader.join();
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(seen, out);
  EXPECT_TRUE(port->flush());

  // The largest time-out waits as long as it takes rather than wrapping to none.
  port->set_timeout_ms(std::numeric_limits<uint64_t>::max());
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.write_all({'O', 'K', '\n'});
  });
  const auto reply = port->read_exact(3);
  late.join();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (std::vector<uint8_t>{'O', 'K', '\n'}));

  port->set_timeout_ms(20);
  const auto silent = port->read_exact(3);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), file_io::system_text(ETIMEDOUT));
  const auto blocked = port->write_all(every_byte(4096));  // 1 MiB that nobody reads
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), file_io::system_text(ETIMEDOUT));
}

}  // namespace
}  // namespace pixoria::platform
