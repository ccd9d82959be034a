// The dpaint tool: its texts, its message line, the interpreter state it keeps from call to call
// and its refusal of unreadable arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "app/mcp/server.hpp"
#include "app/mcp/tools/dpaint.hpp"
#include "support/mcp_tools.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::mcp;
using namespace pixoria::test;

// "<n> commande(s) en <ms with two decimals> ms" with the time written "…".
std::string without_time(std::string text) {
  // Only the first " en " and the first " ms" are used, so on a multi-line text only the count
  // line is touched. end < at + 4 means " ms" comes before the time could start, and the text is
  // then left as it is.
  const size_t at = text.find(" en ");
  const size_t end = text.find(" ms");
  if (at == std::string::npos || end == std::string::npos || end < at + 4) return text;
  const std::string time = text.substr(at + 4, end - at - 4);
  const size_t dot = time.find('.');
  // The time must have at least one digit before the dot and only digits and the dot: "0.42"
  // becomes "…", while "5" or "1.2" leave the text unchanged, so a time in another format makes
  // the expected strings mismatch.
  const bool two_decimals = dot != std::string::npos && dot > 0 && time.size() == dot + 3 &&
                            time.find_first_not_of("0123456789.") == std::string::npos;
  if (!two_decimals) return text;
  return text.replace(at + 4, end - at - 4, "…");
}

// Each instance has its own state and server, so no two tests share an interpreter, a document or
// a message list. The bridge folder is a temporary path that is never created.
struct Server {
  std::shared_ptr<SharedState> state = lores();
  McpServer server{state, std::filesystem::temp_directory_path() / "pixoria-no-bridge"};

  ToolOutcome call(const nlohmann::json& args) {
    // Calls the dpaint spec straight from the catalogue, without any JSON-RPC framing. The
    // ToolOutcome holds an error when the arguments cannot be read.
    return server.catalogue().find("dpaint")->spec->call(CallContext{"dpaint", args, server});
  }
  // The text with its time written "…", so that it can be compared.
  std::string text(const std::string& script, bool preview = false) {
    // A refused call or an error result fails the current test. An empty string is then returned,
    // so the comparison fails as well and the missing value is never touched.
    const ToolOutcome r = call({{"script", script}, {"preview", preview}});
    EXPECT_TRUE(r.has_value());
    if (!r) return {};
    EXPECT_FALSE(is_error(*r));
    return without_time(text_of(*r));
  }
  // back() needs at least one message, so this is only called after a call has added one.
  std::string last_message() { return state->messages.lock()->back(); }
};

TEST(DpaintTool, TextsAndMessages) {
  struct Row {
    const char* script;
    const char* text;
    const char* message;
  };
  // Failing lines (rc 18 for an unknown command, rc 17 for a missing numeric argument) still count
  // in the total and keep the result a success. The echo keeps the script's case ("bar 1") while
  // the command name is upper-cased ("BAR"). A script of comments only counts zero commands.
  const Row rows[] = {
      {"", "0 commande(s) en … ms", "IA : 0 commande(s) DPaint"},
      {"/* rien */\n# non plus", "0 commande(s) en … ms", "IA : 0 commande(s) DPaint"},
      {"SETFGCOLOR 20\nRECT 20 20 60 40 FILL\nELLIPSE 160 128 200 160 FILL",
       "3 commande(s) en … ms", "IA : 3 commande(s) DPaint"},
      {"RECT 20 20 60 40 FILL\nGETCOORD Y\nFOO",
       "3 commande(s) en … ms\nGETCOORD Y → 0\nrc 18 · FOO : commande inconnue : FOO",
       "IA : 3 commande(s) DPaint"},
      {"bar 1\nRECT 1",
       "2 commande(s) en … ms\nrc 18 · bar 1 : commande inconnue : BAR\n"
       "rc 17 · RECT 1 : argument numérique 2 manquant",
       "IA : 2 commande(s) DPaint"},
  };
  for (const Row& row : rows) {
    Server s;
    EXPECT_EQ(s.text(row.script), row.text) << row.script;
    EXPECT_EQ(s.last_message(), row.message);
  }
}

TEST(DpaintTool, CallsShareTheInterpreterAndEachIsOneUndoStep) {
  Server s;
  // The first call sets the cursor and the font, and the next call reads them back, which needs
  // the interpreter to outlive each call on the same server.
  EXPECT_EQ(s.text("MOVETO 5 6\nSETFONT NAME topaz SIZE 9"), "2 commande(s) en … ms");
  EXPECT_EQ(s.text("GETCOORD\nGETFONT"), "2 commande(s) en … ms\nGETCOORD → 5\nGETFONT → topaz 9");
  s.text("SETFGCOLOR 3\nRECT 0 0 9 9 FILL\nRECT 20 0 9 9 FILL");
  {
    auto doc = s.state->document.lock();
    EXPECT_EQ(doc->page.index_at(25, 5), 3);
    // Three calls give three undo entries, and the three-command call is a single one of them.
    EXPECT_EQ(doc->undo_stack.size(), 3u);
    // Undoing once removes the whole last call, both rectangles together. The two earlier calls
    // drew nothing, so the page equals that of a fresh PalLores 320x256 document.
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->page, Document(ScreenMode::PalLores, 320, 256).page);
  }
}

TEST(DpaintTool, PreviewFollowsTheText) {
  Server s;
  const ToolOutcome r = s.call({{"script", "RECT 0 0 9 9 FILL"}, {"preview", true}});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->content.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TextContent>(r->content[0]));
  const auto& image = std::get<ImageContent>(r->content[1]);
  EXPECT_EQ(image.mime_type, "image/png");
  // With preview left out, only the text content comes back.
  EXPECT_EQ(s.call({{"script", "NOP"}})->content.size(), 1u);
}

TEST(DpaintTool, UnreadableArgumentsRunNothing) {
  Server s;
  s.text("MOVETO 7 7");
  const size_t messages = s.state->messages.lock()->size();
  // A missing script, a numeric script and a numeric preview are each refused with kInvalidParams.
  for (const char* args : {R"({})", R"({"script":3})", R"({"script":"MOVETO 1 1","preview":1})"}) {
    const ToolOutcome r = s.call(nlohmann::json::parse(args));
    ASSERT_FALSE(r.has_value()) << args;
    EXPECT_EQ(r.error().code, kInvalidParams);
  }
  EXPECT_EQ(s.state->messages.lock()->size(), messages);
  // The cursor is still at 7, so the MOVETO 1 1 in the refused third call never ran.
  EXPECT_EQ(s.text("GETCOORD"), "1 commande(s) en … ms\nGETCOORD → 7");
}

}  // namespace
