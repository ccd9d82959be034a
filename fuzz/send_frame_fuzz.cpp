// Any bytes as what the Amiga's receiver answers to a picture frame, over loopback TCP or a
// pseudo-terminal and in pieces of a size the input picks: the send succeeds exactly when the
// answer begins "OK", says the picture was damaged exactly when it begins "KO", and every other
// answer, whole or cut short, is an error; every text is UTF-8.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// The serial link lives in the executable's sources, which the fuzz build does not archive; it
// and the shared state it names depend on nothing but the core library and the platform layer,
// so they are compiled here.
#include "app/amiga/serie.cpp"
#include "app/crash.cpp"
#include "app/state.cpp"
#include "core/engine/utf8.hpp"

namespace {

using namespace pixoria;

// Waits until `fd` can be read, 5 s at most; libFuzzer's timer signal does not end the wait.
bool readable(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, 5000);
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Reads exactly n bytes, or false.
bool read_exact(int fd, uint8_t* out, size_t n) {
  for (size_t done = 0; done < n;) {
    if (!readable(fd)) return false;
    const ssize_t got = ::read(fd, out + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

// Takes one frame on `fd`, then writes the answer `chunk` bytes at a time. A socket is written
// without SIGPIPE: the sender may close it once it has the three bytes it reads.
void answer(int fd, bool socket, const std::vector<uint8_t>& reply, size_t chunk,
            size_t payload) {
  std::vector<uint8_t> frame(12 + payload);
  if (!read_exact(fd, frame.data(), frame.size())) return;
  for (size_t at = 0; at < reply.size();) {
    const size_t want = std::min(chunk, reply.size() - at);
    const ssize_t n = socket ? ::send(fd, reply.data() + at, want, MSG_NOSIGNAL)
                             : ::write(fd, reply.data() + at, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += size_t(n);
  }
}

int listener(uint16_t& port) {
  static int fd = -1;
  static uint16_t bound = 0;
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::abort();
    }
    bound = ntohs(a.sin_port);
  }
  port = bound;
  return fd;
}

bool valid_text(const serie::Text& t) { return utf8::valid(t ? *t : t.error()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65) return 0;
  const bool pty = data[0] & 1;
  const size_t chunk = size_t(data[0] >> 1) % 4 + 1;
  std::vector<uint8_t> reply(data + 1, data + size);
  // A terminal keeps a short answer waiting for more until the 15 s time-out: it gets three
  // bytes at least.
  if (pty) reply.resize(std::max<size_t>(reply.size(), 3), 0);
  const std::vector<uint8_t> payload = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'};

  serie::Text sent;
  if (pty) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) std::abort();
    ::setenv("PIXORIA_COM7", name, 1);
    std::atomic<bool> done{false};
    std::thread receiver([&] {
      answer(master, false, reply, chunk, payload.size());
      while (!done) std::this_thread::yield();
    });
    sent = serie::send_frame("COM7", 38400, payload);
    done = true;
    receiver.join();
    ::close(master);
    ::close(slave);
  } else {
    uint16_t port = 0;
    const int fd = listener(port);
    std::thread receiver([&] {
      int c = -1;
      do {
        if (!readable(fd)) return;
        c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      } while (c < 0 && errno == EINTR);
      if (c < 0) return;
      answer(c, true, reply, chunk, payload.size());
      ::close(c);
    });
    sent = serie::send_frame("127.0.0.1:" + std::to_string(port), 38400, payload);
    receiver.join();
  }

  if (!valid_text(sent)) std::abort();
  const bool whole = reply.size() >= 3;
  const bool ok = whole && reply[0] == 'O' && reply[1] == 'K';
  const bool ko = whole && reply[0] == 'K' && reply[1] == 'O';
  if (bool(sent) != ok) std::abort();
  if (!sent) {
    const std::string& e = sent.error();
    if (ko != (e.find("abîmée") != std::string::npos)) std::abort();
    if (!whole && !e.starts_with("pas de réponse de l'Amiga")) std::abort();
    if (whole && !ko && !e.starts_with("réponse inattendue de l'Amiga : ")) std::abort();
  }
  // The two answer bytes alone, as the live link reads them too.
  if (size >= 3) {
    const std::string two = serie::reply_text(std::span<const uint8_t>(data + 1, 2));
    if (!utf8::valid(two) || (two == "OK") != (data[1] == 'O' && data[2] == 'K')) std::abort();
  }
  return 0;
}
