/*
 * Tests sending a picture to an Amiga over a serial port or TCP, against a FakeReceiver that plays
 * the Amiga side. The fake answers each frame with the next reply of its script and records what
 * it got. The early cases check the pure helpers: frame layout, reply time-out and target parsing.
 * The later cases check how link errors read and how replies drive the retry. The last ones check
 * that send_page turns the shared document into an ILBM whose decoded picture and palette match
 * the page.
 */
#include "app/amiga/serie.hpp"

#include <gtest/gtest.h>

#include "app/amiga/fake_receiver.hpp"
#include "core/document/document.hpp"
#include "core/formats/iff.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"

namespace pixoria::serie {
namespace {

using testing::FakeReceiver;
using Wire = FakeReceiver::Wire;

using testing::kKo;
using testing::kNo;
using testing::kOk;
// A lowercase reply, built with an explicit length of 3; the script table expects it to be refused
// as unexpected rather than taken as success.
const std::string kLowerOk("ok\n", 3);

TEST(SerieFrame, HeaderCarriesLengthAndSum) {
  const Bytes payload{1, 2, 250};
  // Layout: 4 magic bytes, the payload length as 4 big-endian bytes (3), the byte sum as 4
  // big-endian bytes (1+2+250 = 253 = 0xFD), then the payload.
  EXPECT_EQ(build_frame("PXRA", payload),
            (Bytes{'P', 'X', 'R', 'A', 0, 0, 0, 3, 0, 0, 0, 0xFD, 1, 2, 0xFA}));
  // The sum counts bytes unsigned and wraps modulo 2^32: 0x1010102 x 255 = 0x1000000FE.
  const Bytes big(0x01010102, 0xFF);
  const Bytes frame = build_frame("PXRU", big);
  // Bytes 4 to 12 hold the length 0x01010102, then the wrapped sum.
  EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 12),
            (Bytes{0x01, 0x01, 0x01, 0x02, 0, 0, 0, 0xFE}));
}

TEST(SerieFrame, ReplyTimeOutGrowsWithSizeAndFallsWithSpeed) {
  struct Case {
    size_t bytes;
    uint32_t baud;
    uint64_t seconds;
  };
  // A baud of 0 is expected to give the same 833 s as 300 baud, and a 12-byte frame at 115200
  // rounds down to 0 s.
  for (const Case c : {Case{100000, 38400, 26}, Case{100000, 300, 833}, Case{100000, 0, 833},
                       Case{12, 115200, 0}}) {
    EXPECT_EQ(frame_seconds(c.bytes, c.baud), c.seconds) << c.bytes << " @ " << c.baud;
  }
}

TEST(SerieTarget, PortNamesAndTcpAddresses) {
  struct Case {
    std::string_view target;
    bool port;
    std::string address;
  };
  // The match is case-insensitive ("com3"), and the "COM" prefix alone is not enough: "CO" and
  // "COMPUTER:1" go to TCP. A target without a port gets :1234, and an explicit port is kept.
  for (const Case& c :
       {Case{"com3", true, ""}, Case{"COM12", true, ""}, Case{"CO", false, "CO:1234"},
        Case{"COMPUTER:1", false, "COMPUTER:1"}, Case{"localhost", false, "localhost:1234"},
        Case{"127.0.0.1:4321", false, "127.0.0.1:4321"}}) {
    EXPECT_EQ(is_port_name(c.target), c.port) << c.target;
    if (!c.port) {
      EXPECT_EQ(tcp_address(c.target), c.address);
    }
  }
}

TEST(SerieLink, OpeningFailuresSayWhere) {
  // A port bound and closed again is free: nothing listens there.
  FakeReceiver probe(Wire::Tcp);
  const std::string closed_port = probe.target();
  ::setenv("PIXORIA_COM9", "/nonexistent/tty", 1);
  struct Case {
    std::string target;
    uint32_t baud;
    std::string starts;
    std::string holds;
  };
  for (const Case& c :
       {Case{"  com9 ", 38400, "port com9 : ", "(os error 2)"},
        Case{"COM9", 0, "port COM9 : ", "débit 0"}, Case{"COMX", 9600, "port COMX : ", ""},
        Case{"nosuchhost.invalid", 38400, "nosuchhost.invalid:1234 : ", ""}}) {
    auto link = open_link(c.target, c.baud);
    ASSERT_FALSE(link) << c.target;
    EXPECT_TRUE(link.error().starts_with(c.starts)) << link.error();
    EXPECT_NE(link.error().find(c.holds), std::string::npos) << link.error();
  }
  ::unsetenv("PIXORIA_COM9");
}

TEST(SerieLink, RefusedConnectionNamesWinUae) {
  std::string address;
  {
    // Leaving this scope destroys the receiver, so nothing listens on its port and the connection
    // is refused (111 on Linux); the error adds a hint about the emulator's TCP serial setup.
    FakeReceiver gone(Wire::Tcp);
    address = gone.target();
  }
  auto link = open_link(address, 38400);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), address +
                              " : Connection refused (os error 111) (WinUAE lancé avec le port "
                              "série en TCP ?)");
}

// script lists the replies the fake gives, one per frame received; frames is how many frames it
// must have received by the end.
struct ScriptCase {
  std::deque<std::string> script;
  bool ok;
  std::string text;  // the error, or the success text's end
  size_t frames;
};

std::vector<ScriptCase> script_cases() {
  const std::string damaged =
      "l'Amiga a reçu une image abîmée (octets perdus ou somme fausse) : baisser le débit ou "
      "vérifier le câble";
  // One damaged-frame reply is retried and the success notes the second try. Two in a row give up
  // after 2 frames. An unexpected reply is never retried (1 frame).
  return {
      {{kOk}, true, "octets reçus par l'Amiga en", 1},
      {{kKo, kOk}, true, "(RAM:IA.iff) (2e essai)", 2},
      {{kKo, kKo}, false, damaged, 2},
      {{kLowerOk}, false, "réponse inattendue de l'Amiga : \"ok\"", 1},
      {{kNo}, false, "réponse inattendue de l'Amiga : \"NO\"", 1},
  };
}

// Run over both wires, so the TCP and pseudo-terminal paths take the same scripts.
class SerieSend : public ::testing::TestWithParam<Wire> {};

TEST_P(SerieSend, ScriptedRepliesGiveTheirOutcome) {
  for (const ScriptCase& c : script_cases()) {
    FakeReceiver amiga(GetParam(), c.script);
    // The minimal 12-byte IFF header, hence the "12 octets" the success text must start with.
    const Bytes payload{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'};
    auto sent = send_with_retry(amiga.target(), 38400, payload);
    ASSERT_EQ(sent.has_value(), c.ok) << (sent ? *sent : sent.error());
    const std::string& text = sent ? *sent : sent.error();
    if (c.ok) {
      EXPECT_TRUE(text.starts_with("12 octets reçus par l'Amiga en ")) << text;
      EXPECT_NE(text.find(c.text), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
    // Every frame, retries included, must arrive intact with the magic PXRA and the same payload.
    const auto frames = amiga.frames();
    ASSERT_EQ(frames.size(), c.frames);
    for (const auto& f : frames) {
      EXPECT_EQ(f.magic, "PXRA");
      EXPECT_TRUE(f.intact);
      EXPECT_EQ(f.payload, payload);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Wires, SerieSend, ::testing::Values(Wire::Tcp, Wire::Pty));

TEST(SerieSendSilence, NoReplyIsNotRetried) {
  // An empty reply means silence: the error names the wait, and only one connection is made,
  // proving no retry.
  FakeReceiver amiga(Wire::Tcp, {""});
  auto sent = send_with_retry(amiga.target(), 38400, Bytes{1, 2, 3});
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().starts_with("pas de réponse de l'Amiga (")) << sent.error();
  EXPECT_TRUE(sent.error().ends_with(") : VUVezi est-il lancé ?")) << sent.error();
  EXPECT_EQ(amiga.connections(), 1u);
}

// The picture through netpbm: decoded by an independent reader, its pamfile description.
std::string pamfile_of(const Bytes& ilbm) {
  const test::TempDir dir("serie");
  test::write_bytes(dir.file("in.iff"), ilbm);
  auto ppm = platform::process::run({"ilbmtoppm", dir.file("in.iff")});
  // When netpbm is missing or fails, the result is empty and the "by" dimension checks below fail.
  if (!ppm || !ppm->succeeded()) return {};
  test::write_bytes(dir.file("out.ppm"), Bytes(ppm->out.begin(), ppm->out.end()));
  auto info = platform::process::run({"pamfile", dir.file("out.ppm")});
  return info && info->succeeded() ? info->out : std::string();
}

TEST(SerieSendPage, AmigaPageTravelsUnconvertedAndPcPageConverted) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  {
    auto doc = state->document.lock();
    for (uint32_t y = 0; y < 256; ++y) {
      // Indices (x/7 + y) % 64 span registers 0 to 63, so the page needs six planes.
      for (uint32_t x = 0; x < 320; ++x) doc->page.set_index(x, y, uint8_t((x / 7 + y) % 64));
    }
    doc->cycles = {CycleRange{16, 31, 8.0f, false, true}, CycleRange{32, 47, 4.0f, false, false}};
  }
  FakeReceiver amiga(Wire::Tcp);
  auto sent = send_page(*state, amiga.target(), 38400);
  ASSERT_TRUE(sent) << sent.error();
  // Two ranges are given, but the report counts 1 cycle.
  EXPECT_TRUE(sent->starts_with("page Amiga 320x256, 1 cycle(s) ; ")) << *sent;
  EXPECT_EQ(state->last_message(), "Amiga : image reçue (page Amiga 320x256, 1 cycle(s))");
  const auto mirror = amiga.mirror();
  {
    auto doc = state->document.lock();
    // The mirror is the fake's decoding of the received ILBM: its registers must equal the page
    // indices exactly.
    EXPECT_EQ(mirror.registers, doc->page.indices());
    // Six planes for registers up to 63: the file carries their 64 colours.
    EXPECT_TRUE(
        std::equal(doc->palette.begin(), doc->palette.begin() + 64 * 3, mirror.palette.begin()));
  }
  EXPECT_NE(pamfile_of(amiga.frames().at(0).payload).find("320 by 256"), std::string::npos);

  {
    auto doc = state->document.lock();
    // An RGBA page of 640x360 is expected to arrive halved to 320x180 (the aspect is kept), as a
    // 256-colour AGA picture.
    doc->page = Surface::new_rgba(640, 360, color::rgba(200, 40, 10));
  }
  sent = send_page(*state, amiga.target(), 38400);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_TRUE(sent->starts_with("page PC convertie pour l'envoi en AGA 256 couleurs 320x180 ; "))
      << *sent;
  // The same receiver keeps every frame, so this second send is frame 1.
  EXPECT_NE(pamfile_of(amiga.frames().at(1).payload).find("320 by 180"), std::string::npos);
}

// Pixels up to register 20 cycling 16-40: the picture carries the colours the range turns in.
TEST(SerieSendPage, CarriesEveryRegisterOfItsCycleRanges) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  Palette palette{};
  {
    auto doc = state->document.lock();
    for (uint32_t y = 0; y < 256; ++y) {
      for (uint32_t x = 0; x < 320; ++x) doc->page.set_index(x, y, uint8_t((x + y) % 21));
    }
    // Only the green of registers 16 to 40 is set. Comparing all 64 entries catches any cycle
    // register left out of the file, even though no pixel uses 21 to 40.
    for (int r = 16; r <= 40; ++r) doc->palette[3 * r + 1] = uint8_t(r * 6);
    doc->cycles = {CycleRange{16, 40, 8.0f, false, true}};
    palette = doc->palette;
  }
  FakeReceiver amiga(Wire::Tcp);
  auto sent = send_page(*state, amiga.target(), 38400);
  ASSERT_TRUE(sent) << sent.error();
  const auto mirror = amiga.mirror();
  EXPECT_TRUE(std::equal(palette.begin(), palette.begin() + 64 * 3, mirror.palette.begin()));
  EXPECT_NE(pamfile_of(amiga.frames().at(0).payload).find("320 by 256"), std::string::npos);
}

TEST(SerieSendPage, FailureLogsNothing) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  // Two damaged-frame replies make the send fail, and the shared message must stay as it was.
  FakeReceiver amiga(Wire::Tcp, {kKo, kKo});
  const std::string before = state->last_message();
  EXPECT_FALSE(send_page(*state, amiga.target(), 38400));
  EXPECT_EQ(state->last_message(), before);
}

}  // namespace
}  // namespace pixoria::serie
