// amiga_send and amiga_live against the fake receiver: their texts, the IFF check of a sent file,
// and the frames a live session sends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/amiga/fake_receiver.hpp"
#include "app/amiga/serie.hpp"
#include "app/mcp/tools/drawing.hpp"
#include "app/mcp/tools/serie.hpp"
#include "support/files.hpp"
#include "support/mcp_tools.hpp"
#include "support/wait.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::mcp;
using namespace pixoria::test;
using pixoria::testing::FakeReceiver;

// Resident memory of this process in KiB: now, and the peak since the last reset_peak().
struct Resident {
  uint64_t now_kib = 0;
  uint64_t peak_kib = 0;
};

Resident resident() {
  Resident r;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) r.now_kib = std::stoull(line.substr(6));
    if (line.starts_with("VmHWM:")) r.peak_kib = std::stoull(line.substr(6));
  }
  return r;
}

// Makes the peak the present (Linux's "5" to clear_refs); without it the peak is the process's.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A receiver on loopback TCP that sums what it reads and keeps none of it, so that the
// process's memory is the sender's: one frame, answered "OK" when its length and sum hold.
class CountingReceiver {
 public:
  CountingReceiver() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    target_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    thread_ = std::thread([this] { serve(); });
  }
  ~CountingReceiver() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  const std::string& target() const { return target_; }
  // The frame's magic, payload length and whether its sum held, once it has been answered.
  void wait() { thread_.join(); }
  std::string magic;
  uint64_t length = 0;
  bool intact = false;

 private:
  void serve() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::vector<uint8_t> block(64 << 10);
    const auto read_into = [&](uint8_t* out, size_t n) {
      for (size_t done = 0; done < n;) {
        const ssize_t got = ::read(fd, out + done, n - done);
        if (got <= 0) return false;
        done += size_t(got);
      }
      return true;
    };
    uint8_t head[12];
    if (read_into(head, 12)) {
      const auto be32 = [&](int at) {
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 |
               uint32_t(head[at + 2]) << 8 | head[at + 3];
      };
      magic.assign(reinterpret_cast<char*>(head), 4);
      const uint32_t want = be32(4);
      uint32_t sum = 0;
      bool whole = true;
      for (uint64_t left = want; left > 0 && whole;) {
        const size_t n = size_t(std::min<uint64_t>(left, block.size()));
        whole = read_into(block.data(), n);
        for (size_t i = 0; i < n && whole; ++i) sum += block[i];
        left -= n;
        length += whole ? n : 0;
      }
      intact = whole && sum == be32(8);
      (void)::write(fd, intact ? "OK\n" : "KO", 3);
    }
    ::close(fd);
  }

  int listener_ = -1;
  std::string target_;
  std::thread thread_;
};

TEST(AmigaSendTool, FileMustBeAnIlbmThatFitsAFrame) {
  const TempDir dir("amiga-send");
  const std::vector<uint8_t> ilbm{'F', 'O', 'R', 'M', 0, 0, 0, 6, 'I', 'L', 'B', 'M', 1, 2};
  std::vector<uint8_t> pbm = ilbm;
  pbm[11] = 'X';
  write_bytes(dir.file("good.iff"), ilbm);
  write_bytes(dir.file("pbm.iff"), pbm);
  write_bytes(dir.file("short.iff"), {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L'});
  write_bytes(dir.file("text.txt"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});
  ::mkfifo(dir.file("fifo").c_str(), 0600);
  FakeReceiver amiga(FakeReceiver::Wire::Tcp);
  struct Case {
    std::string path;
    std::string error;  // empty: sent
  };
  for (const Case& c :
       {Case{dir.file("pbm.iff"), " : fichier IFF ILBM attendu"},
        Case{dir.file("short.iff"), " : fichier IFF ILBM attendu"},
        Case{dir.file("text.txt"), " : fichier IFF ILBM attendu"},
        Case{dir.file("fifo"), " : fichier IFF ILBM attendu"},
        Case{dir.path().string(), " : fichier IFF ILBM attendu"},
        Case{dir.file("missing.iff"), " : No such file or directory (os error 2)"}}) {
    const auto r = amiga_send(
        *lores(), record<AmigaSendParams>({{"path", c.path}, {"target", amiga.target()}}));
    EXPECT_TRUE(is_error(r)) << c.path;
    EXPECT_EQ(text_of(r), c.path + c.error);
  }
  EXPECT_TRUE(amiga.frames().empty());
  const auto r = amiga_send(*lores(), record<AmigaSendParams>({{"path", dir.file("good.iff")},
                                                               {"target", amiga.target()}}));
  EXPECT_FALSE(is_error(r)) << text_of(r);
  EXPECT_TRUE(text_of(r).starts_with("14 octets reçus par l'Amiga en ")) << text_of(r);
  ASSERT_EQ(amiga.frames().size(), 1u);
  EXPECT_EQ(amiga.frames()[0].payload, ilbm);
  // A damaged first picture is sent again from the file's first byte.
  FakeReceiver twice(FakeReceiver::Wire::Tcp, {pixoria::testing::kKo});
  const auto again = amiga_send(*lores(), record<AmigaSendParams>({{"path", dir.file("good.iff")},
                                                                   {"target", twice.target()}}));
  EXPECT_TRUE(text_of(again).ends_with("(RAM:IA.iff) (2e essai)")) << text_of(again);
  ASSERT_EQ(twice.frames().size(), 2u);
  for (const auto& f : twice.frames()) EXPECT_TRUE(f.intact && f.payload == ilbm);
}

// A file is sent as it is read: the peak of resident memory hardly moves for a picture file of
// hundreds of megabytes (sparse here, so that the disk holds none of it).
TEST(AmigaSendTool, LargeFileIsStreamedNotHeld) {
  const TempDir dir("amiga-send-big");
  const uint64_t size = uint64_t{256} << 20;
  const std::string path = dir.file("big.iff");
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const uint32_t form = uint32_t(size - 8);
    const uint8_t head[12] = {'F',
                              'O',
                              'R',
                              'M',
                              uint8_t(form >> 24),
                              uint8_t(form >> 16),
                              uint8_t(form >> 8),
                              uint8_t(form),
                              'I',
                              'L',
                              'B',
                              'M'};
    EXPECT_EQ(::pwrite(fd, head, 12, 0), 12);
    EXPECT_EQ(::pwrite(fd, "BODY", 4, off_t(size - 4)), 4);  // the last block counts too
    ::close(fd);
  }
  auto state = lores();
  CountingReceiver amiga;
  reset_peak();
  const Resident before = resident();
  const auto r = amiga_send(
      *state,
      record<AmigaSendParams>({{"path", path}, {"target", amiga.target()}, {"baud", 4000000}}));
  const Resident after = resident();
  amiga.wait();
  EXPECT_FALSE(is_error(r)) << text_of(r);
  EXPECT_TRUE(text_of(r).starts_with("268435456 octets reçus par l'Amiga en ")) << text_of(r);
  EXPECT_EQ(amiga.magic, "PXRA");
  EXPECT_EQ(amiga.length, size);
  EXPECT_TRUE(amiga.intact);
  const uint64_t growth_kib = after.peak_kib > before.now_kib ? after.peak_kib - before.now_kib : 0;
  RecordProperty("peak_growth_kib", std::to_string(growth_kib));
  EXPECT_LT(growth_kib, (size >> 10) / 16) << "peak resident growth " << growth_kib << " KiB";
}

// The live link holds its port: a one-shot send there fails with the port's error and leaves the
// live link's line alone; once the link stops the port is free again.
TEST(AmigaSendTool, PortHeldByTheLiveLinkIsRefused) {
  auto state = lores();
  FakeReceiver amiga(FakeReceiver::Wire::Pty);
  auto r = amiga_live(*state, record<AmigaLiveParams>({{"target", amiga.target()}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  ASSERT_TRUE(amiga.wait_for([](const auto& f) { return f.size() == 1; }));
  for (const auto& args : {nlohmann::json{{"target", amiga.target()}},
                           nlohmann::json{{"target", " com7 "}, {"baud", 9600}}}) {
    r = amiga_send(*state, record<AmigaSendParams>(args));
    EXPECT_TRUE(is_error(r)) << args.dump();
    const std::string name = args["target"] == "COM7" ? "COM7" : "com7";
    EXPECT_EQ(text_of(r),
              "port " + name + " : déjà ouvert par une autre liaison (direct en cours ?)");
  }
  r = amiga_live(*state, record<AmigaLiveParams>({{"action", "stop"}}));
  EXPECT_TRUE(text_of(r).starts_with("Amiga arrêté : 320x256, 0 mise(s) à jour, 2 image(s) "))
      << text_of(r);
  EXPECT_EQ(amiga.frames().size(), 2u);
  r = amiga_send(*state, record<AmigaSendParams>({{"target", amiga.target()}}));
  EXPECT_FALSE(is_error(r)) << text_of(r);
  const auto frames = amiga.frames();
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& f : frames) {
    EXPECT_EQ(f.magic, "PXRA");
    EXPECT_TRUE(f.intact);
  }
}

TEST(AmigaSendTool, PageFailureIsAnErrorResult) {
  std::string address;
  {
    FakeReceiver gone(FakeReceiver::Wire::Tcp);
    address = gone.target();
  }
  const auto r = amiga_send(*lores(), record<AmigaSendParams>({{"target", address}}));
  EXPECT_TRUE(is_error(r));
  EXPECT_TRUE(text_of(r).ends_with("(WinUAE lancé avec le port série en TCP ?)")) << text_of(r);
}

TEST(AmigaLiveTool, ActionsAndTheirTexts) {
  auto state = lores();
  const auto live = [&](const nlohmann::json& args) {
    return amiga_live(*state, record<AmigaLiveParams>(args));
  };
  auto r = live({{"action", "status"}});
  EXPECT_FALSE(is_error(r));
  EXPECT_EQ(text_of(r), "pas de direct en cours");
  r = live({{"action", "Stop"}});
  EXPECT_TRUE(is_error(r));
  EXPECT_EQ(text_of(r), "action inconnue \"Stop\" : start, stop ou status");

  FakeReceiver amiga(FakeReceiver::Wire::Tcp);
  r = live({{"target", amiga.target()}});
  ASSERT_FALSE(is_error(r)) << text_of(r);
  ASSERT_TRUE(amiga.wait_for([](const auto& f) { return f.size() == 1; }));
  // The receiver holds the picture before the link has counted it: the status catches up.
  std::string status;
  test::eventually(
      [&] {
        status = text_of(live({{"action", "status"}}));
        return status.starts_with("Amiga en direct : 320x256, ");
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(status.starts_with("Amiga en direct : 320x256, ")) << status;
  // One dot drawn through the drawing tool travels as one 16x16 rectangle.
  draw(*state,
       record_of_text<DrawParams>(R"({"ops": [{"op": "pixel", "x": 5, "y": 250, "color": 3}]})"));
  ASSERT_TRUE(serie::notify_change(*state));
  r = live({{"action", "stop"}});
  EXPECT_TRUE(
      text_of(r).starts_with("Amiga arrêté : 320x256, 1 mise(s) à jour, 2 image(s) "
                             "entière(s), 0 palette(s), "))
      << text_of(r);
  EXPECT_EQ(text_of(live({{"action", "stop"}})), "le direct ne tournait pas");
  const auto frames = amiga.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].magic + frames[1].magic + frames[2].magic, "PXRAPXRUPXRA");
  const auto records = pixoria::testing::parse_update(frames[1].payload);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ((std::array{uint32_t(records[0].tag), records[0].a, records[0].b, records[0].c,
                        records[0].d}),
            (std::array<uint32_t, 5>{'R', 0, 240, 16, 16}));
}

}  // namespace
