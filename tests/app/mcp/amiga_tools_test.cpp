// The Deluxe Paint V bridge tools against the fake Amiga side, whose mirror page runs every line
// it receives through the studio's interpreter.
#include <gtest/gtest.h>

#include "app/mcp/server.hpp"
#include "app/mcp/tools/amiga.hpp"
#include "support/fake_amiga.hpp"
#include "support/files.hpp"
#include "support/mcp_tools.hpp"

namespace pixoria::mcp {
namespace {

using Json = nlohmann::json;
using test::FakeAmiga;
using test::is_error;
using test::record;
using test::text_of;

// Members are built in declaration order: dir first, because the server's bridge folder lies under
// dir.path(), then server, then amiga, which watches server.bridge->folder. Reordering them would
// use unbuilt members.
struct Rig {
  explicit Rig(FakeAmiga::Script script = {}, ScreenMode mode = ScreenMode::PalLores,
               uint32_t w = 320, uint32_t h = 256)
      : server(SharedState::create(Document(mode, w, h)), dir.path() / "amiga" / "hd" / "mcp"),
        amiga(server.bridge->folder, std::move(script)) {}
  // Copy taken under the lock, so the test can compare it after the lock is released.
  std::vector<std::string> messages() {
    auto m = server.state->messages.lock();
    return {m->begin(), m->end()};
  }
  test::TempDir dir;
  McpServer server;
  FakeAmiga amiga;
};

// The mirror shows the page's top-left 320×256, pixel for pixel, with the page's palette.
void expect_mirror_shows_page(Rig& rig) {
  auto doc = rig.server.state->document.lock();
  rig.amiga.with_mirror([&](const Document& mirror) {
    EXPECT_EQ(mirror.palette, doc->palette);
    size_t wrong = 0;
    for (uint32_t y = 0; y < 256 && y < doc->page.height(); ++y) {
      for (uint32_t x = 0; x < 320 && x < doc->page.width(); ++x) {
        wrong += mirror.page.index_at(x, y) != doc->page.index_at(x, y);
      }
    }
    EXPECT_EQ(wrong, 0u);
    return 0;
  });
}

// A missing bridge is reported as a normal result that names the folder, not as an error.
TEST(AmigaTools, StatusReportsTheBridgeOrItsAbsence) {
  Rig absent({.ready = false});
  const ToolResult none = amiga_status(absent.server);
  EXPECT_FALSE(is_error(none));
  EXPECT_EQ(text_of(none), "pont absent (" + absent.server.bridge->folder.string() +
                               ") : lancez WinUAE puis tools/start_dpaint.sh");

  Rig full;
  EXPECT_EQ(text_of(amiga_status(full.server)),
            "Pixoria 0.1.0 (DPaint 5.2) prêt ; mode 21000 ; page 320x256");
  // The Amiga side stops after three replies, so the page height is missing and shown as '?'.
  Rig short_of_one({.max_replies = 3});
  EXPECT_EQ(text_of(amiga_status(short_of_one.server)),
            "Pixoria 0.1.0 (DPaint 5.2) prêt ; mode 21000 ; page 320x?");
  // Asking for the status posts no message.
  EXPECT_TRUE(full.messages().empty());
}

// The first line is answered with rc 0 and "320", each later line with rc 5 and no text. Each
// line's answer is written as rc|text, one per line.
TEST(AmigaTools, CommandAnswersEveryReplyAndRefusesBeforeSending) {
  Rig rig({.reply = [](size_t i, const std::string&) {
    return i == 0 ? test::FakeReply{0, "320"} : test::FakeReply{5, ""};
  }});
  const ToolResult r = amiga_command(
      rig.server, record<AmigaCommandParams>(Json{{"lines", {"GETPAGESIZE WIDTH", "X"}}}));
  EXPECT_FALSE(is_error(r));
  EXPECT_EQ(text_of(r), "0|320\n5|");
  const ToolResult refused =
      amiga_command(rig.server, record<AmigaCommandParams>(Json{{"lines", {"TEXT 'a'"}}}));
  EXPECT_TRUE(is_error(refused));
  EXPECT_EQ(text_of(refused),
            "pas de guillemets dans les commandes : DPaint les garde dans les noms de fichiers");
  // The quoted line is refused before anything is sent, so only the first command's job exists.
  EXPECT_EQ(rig.amiga.jobs().size(), 1u);
}

TEST(AmigaTools, PushSendsBatchesOfThreeHundredAndTheMirrorShowsThePage) {
  Rig rig;
  {
    // 388 lone dots of one register: 261 + 1 + 388 = 650 lines.
    auto doc = rig.server.state->document.lock();
    // Dots every second column (0..318), 160 to a row on rows 0, 2 and 4, so none of the 388
    // touch.
    for (uint32_t i = 0; i < 388; ++i) doc->page.set_index((i % 160) * 2, (i / 160) * 2, 5);
  }
  const ToolResult r = amiga_push(rig.server);
  // At 300 commands a batch, 650 commands make jobs of 300, 300 and 50, each followed by a
  // progress message.
  EXPECT_EQ(text_of(r), "image envoyée à DeluxePaint : 650 commandes");
  EXPECT_EQ(rig.messages(),
            (std::vector<std::string>{"Amiga : 300/650 commandes", "Amiga : 600/650 commandes",
                                      "Amiga : 650/650 commandes"}));
  const auto jobs = rig.amiga.jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[2].size(), 50u);
  expect_mirror_shows_page(rig);
}

TEST(AmigaTools, PushOfALargePaintedPageRedrawsItsCorner) {
  // A hires interlaced page larger than the 320x256 mirror. Only its top-left corner must match
  // after the push.
  Rig rig({}, ScreenMode::PalHiresLaced, 640, 512);
  {
    auto doc = rig.server.state->document.lock();
    ASSERT_FALSE(
        doc
            ->apply_ops(std::vector<op::Op>{
                op::SetPalette{1, "#ff8000"}, op::SetPalette{200, "#123456"},
                op::Clear{ColorSpec::index(7)},
                op::Ellipse{150, 120, 140, 90, ColorSpec::index(1), true, std::nullopt},
                op::Polygon{
                    {{10, 10}, {300, 40}, {60, 250}}, ColorSpec::index(200), true, std::nullopt},
                op::Line{0, 255, 639, 0, ColorSpec::index(33), std::nullopt},
                op::Circle{320, 128, 60, ColorSpec::index(90), false, std::nullopt}})
            .error);
  }
  EXPECT_FALSE(is_error(amiga_push(rig.server)));
  expect_mirror_shows_page(rig);
}

TEST(AmigaTools, DrawPaintsTheSameOnBothPages) {
  Rig rig;
  const Json ops = Json::array({
      {{"op", "clear"}, {"color", 4}},
      {{"op", "set_palette"}, {"index", 9}, {"color", "#ff8000"}},
      {{"op", "pixel"}, {"x", 3}, {"y", 4}, {"color", "p9"}},
      {{"op", "line"}, {"x1", -40}, {"y1", 250}, {"x2", 2000000000}, {"y2", -7}, {"color", 2}},
      {{"op", "rect"}, {"x", 10}, {"y", 20}, {"w", 50}, {"h", 30}, {"color", "#ff8000"}},
      {{"op", "rect"}, {"x", 200}, {"y", 20}, {"w", 50}, {"h", 30}, {"color", 30}, {"fill", true}},
      {{"op", "ellipse"}, {"cx", 100}, {"cy", 150}, {"rx", 60}, {"ry", 25}, {"color", 40}},
      {{"op", "ellipse"},
       {"cx", 250},
       {"cy", 200},
       {"rx", 30},
       {"ry", 40},
       {"color", 50},
       {"fill", true}},
      {{"op", "circle"}, {"cx", 160}, {"cy", 128}, {"r", 70}, {"color", 60}},
      {{"op", "circle"}, {"cx", 40}, {"cy", 200}, {"r", 20}, {"color", 70}, {"fill", true}},
  });
  // The ops mix numbered registers, "p9" and a hex colour, and include a line whose ends lie far
  // outside the page.
  const ToolResult r = amiga_draw(rig.server, record<AmigaDrawParams>(Json{{"ops", ops}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  // The command count in the answer is the size of the first job the Amiga side received.
  const size_t sent = rig.amiga.jobs().at(0).size();
  EXPECT_EQ(text_of(r),
            "10 opération(s) → " + std::to_string(sent) + " commandes DeluxePaint exécutées");
  EXPECT_EQ(rig.messages(), (std::vector<std::string>{"IA : 10 opération(s) vers l'Amiga"}));
  expect_mirror_shows_page(rig);
}

TEST(AmigaTools, DrawWithoutMirrorOrRefusedLeavesThePage) {
  // Only the second line gets a reply (rc 10), and that rc makes the draw fail on the title
  // command.
  Rig rig({.reply = [](size_t i, const std::string&) {
    return i == 1 ? std::optional<test::FakeReply>({10, ""}) : std::nullopt;
  }});
  const uint64_t before = rig.server.state->document.lock()->revision;
  const ToolResult refused = amiga_draw(
      rig.server,
      record<AmigaDrawParams>(
          Json{{"ops", {{{"op", "pixel"}, {"x", 1}, {"y", 1}, {"color", 3}}}}, {"mirror", false}}));
  EXPECT_EQ(text_of(refused), "DPaint a refusé « TITLE OFF » (rc 10)");
  EXPECT_TRUE(is_error(refused));
  // A workshop-only op cannot be translated and is refused without sending anything. The single
  // job is the refused draw's.
  const ToolResult untranslatable = amiga_draw(
      rig.server, record<AmigaDrawParams>(Json{{"ops", {{{"op", "stamp"}, {"x", 1}, {"y", 2}}}}}));
  EXPECT_EQ(text_of(untranslatable),
            "Stamp { x: 1, y: 2 } : opération d'état propre à l'atelier PC, non transmise à "
            "l'Amiga");
  // Neither the refused draw nor the untranslatable op changes the document or posts a message.
  EXPECT_EQ(rig.server.state->document.lock()->revision, before);
  EXPECT_TRUE(rig.messages().empty());
  EXPECT_EQ(rig.amiga.jobs().size(), 1u);
}

TEST(AmigaTools, MissingBridgeStopsPushAndDraw) {
  Rig rig({.ready = false});
  const std::string not_ready =
      "le pont Amiga n'est pas prêt : lancez WinUAE puis tools/start_dpaint.sh";
  // A blank 320x256 page is 261 commands, and none were sent.
  EXPECT_EQ(text_of(amiga_push(rig.server)), not_ready + " après 0/261 commandes");
  const ToolResult draw = amiga_draw(
      rig.server, record<AmigaDrawParams>(
                      Json{{"ops", {{{"op", "pixel"}, {"x", 1}, {"y", 1}, {"color", 3}}}}}));
  EXPECT_EQ(text_of(draw), not_ready + " après 0 commandes");
  // The draw's message is posted even though nothing reached the Amiga.
  EXPECT_EQ(rig.messages(), (std::vector<std::string>{"IA : 1 opération(s) vers l'Amiga"}));
}

}  // namespace
}  // namespace pixoria::mcp
