// The Amiga tools through the real executable, against the stand-ins of the Amiga side: what a
// refused call answers, and that the server still answers a ping after it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/amiga/fake_receiver.hpp"
#include "app/child.hpp"
#include "app/mcp_lines.hpp"
#include "support/fake_amiga.hpp"
#include "support/files.hpp"

namespace pixoria::testing::amiga_stdio {
namespace {

const std::string kPing = R"({"jsonrpc":"2.0","id":"p","method":"ping"})";

// The answers to `lines`, sent after the initialisation, keyed by their "id".
std::map<std::string, nlohmann::json> serve(const std::vector<std::string>& lines,
                                            const std::vector<std::string>& env = {}) {
  std::string input = kInit + "\n";
  for (const auto& l : lines) input += l + "\n";
  auto r = run_child({pixoria_binary(), "--mcp-stdio", "--headless"}, input, env,
                     std::chrono::seconds(120));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(r.timed_out);
  std::map<std::string, nlohmann::json> out;
  for (const auto& line : lines_of(r.out)) {
    const auto answer = nlohmann::json::parse(line);
    out[answer["id"].dump()] = answer;
  }
  return out;
}

std::string text(const nlohmann::json& answer) {
  return answer["result"]["content"][0]["text"].get<std::string>();
}

bool is_error(const nlohmann::json& answer) { return answer["result"].value("isError", false); }

TEST(McpAmigaStdio, SendToThePortOfTheLiveLinkIsRefused) {
  FakeReceiver amiga(FakeReceiver::Wire::Pty);
  auto a = serve({tool_call(2, "amiga_live", {{"target", amiga.target()}}),
                  tool_call(3, "amiga_send", {{"target", amiga.target()}}), kPing,
                  tool_call(4, "amiga_live", {{"action", "stop"}})});
  ASSERT_EQ(a.size(), 5u);
  EXPECT_TRUE(text(a["2"]).starts_with("Amiga en direct vers COM7 : ")) << a["2"].dump();
  EXPECT_TRUE(is_error(a["3"]));
  EXPECT_EQ(text(a["3"]), "port COM7 : déjà ouvert par une autre liaison (direct en cours ?)");
  EXPECT_EQ(a["\"p\""]["result"], nlohmann::json::object());
  EXPECT_TRUE(text(a["4"]).starts_with("Amiga arrêté : 320x256, 0 mise(s) à jour, "))
      << a["4"].dump();
  // Only the live link's whole pictures reached the line, each intact.
  const auto frames = amiga.frames();
  ASSERT_FALSE(frames.empty());
  for (const auto& f : frames) {
    EXPECT_EQ(f.magic, "PXRA");
    EXPECT_TRUE(f.intact);
  }
}

TEST(McpAmigaStdio, BridgeRefusalsAnswerAtOnce) {
  test::TempDir dir;
  // No bridge folder at all: the lock cannot be made, and that is said without waiting 30 s.
  const auto missing = dir.path() / "absent" / "mcp";
  auto a = serve({tool_call(2, "mod_amiga", {{"stop", true}}), kPing},
                 {"PIXORIA_AMIGA_DIR=" + missing.string()});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(is_error(a["2"]));
  EXPECT_EQ(text(a["2"]),
            (missing / "host.lock").string() + " : No such file or directory (os error 2)");
  EXPECT_EQ(a["\"p\""]["result"], nlohmann::json::object());

  // A result file far larger than one line can need is a damaged answer.
  const auto served = dir.path() / "pont";
  test::FakeAmiga side(served, {.reply = [](size_t, const std::string&) {
                         return std::optional<test::FakeReply>({0, std::string(10000, 'x')});
                       }});
  a = serve({tool_call(2, "amiga_command", {{"lines", {"VERSION"}}}), kPing},
            {"PIXORIA_AMIGA_DIR=" + served.string()});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(is_error(a["2"]));
  EXPECT_TRUE(text(a["2"]).starts_with("réponse de DPaint abîmée : res-")) << text(a["2"]);
  EXPECT_TRUE(
      text(a["2"]).ends_with(".txt fait 10009 octets pour 1 ligne(s) envoyée(s) (8192 au plus)"))
      << text(a["2"]);
  EXPECT_EQ(a["\"p\""]["result"], nlohmann::json::object());
}

}  // namespace
}  // namespace pixoria::testing::amiga_stdio
