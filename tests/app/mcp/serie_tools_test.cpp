// amiga_send and amiga_live against the fake receiver: their texts, the IFF check of a sent file,
// and the frames a live session sends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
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
