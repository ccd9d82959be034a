// Ten thousand mixed valid and invalid calls: the process stays alive to the end and nothing but
// protocol lines reaches standard output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "app/child.hpp"

namespace {

// The process gets ten thousand lines on one input stream and must answer exactly the lines that
// call for an answer, exit with status 0 and write nothing to standard error.
TEST(McpSoak, TenThousandMixedCalls) {
  // Each template holds at most one '#', replaced by the line's number so that ids differ. The
  // entries range from valid requests through protocol-level errors and tool errors to lines that
  // cannot be parsed.
  const std::vector<std::string> kinds = {
      R"({"jsonrpc":"2.0","id":#,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":#,"method":"tools/list"})",
      R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"undo"}})",
      R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"ops":[{"op":"nope"}]}}})",
      R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"draw","arguments":{"ops":[[[[[[]]]]]]}}})",
      R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"nope"}})",
      R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"view","arguments":{"max_side":-1}}})",
      R"({"jsonrpc":"2.0","id":#,"method":"resources/read","params":{"uri":"x"}})",
      R"({"jsonrpc":"2.0","id":"s#","method":"prompts/list","params":{"cursor":7}})",
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",  // silent
      R"({"jsonrpc":"2.0","id":#,"result":{}})",                                           // silent
      R"([1,2,#])",
      R"({"jsonrpc":"2.0","id":#,"method":)",  // cut short: silent
      R"(\u0000 # \x01)",                      // silent
      R"({"jsonrpc":"2.0","id":{"a":#},"method":"ping"})",
      R"({"jsonrpc":"2.0","id":#,"method":"tools/call","params":{"name":"set_palette","arguments":{"start":300,"colors":[]}}})",
  };
  // answered[k] tells whether kinds[k] draws an output line; the two vectors must stay the same
  // length and in the same order.
  const std::vector<bool> answered = {true, true,  true,  true, true,  true,  true, true,
                                      true, false, false, true, false, false, true, true};
  // A fixed seed replays the same sequence on every run, so the expected count does not change
  // between runs.
  std::mt19937 rng(42);
  std::string input =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
      R"("capabilities":{},"clientInfo":{"name":"soak","version":"1"}}})"
      "\n";
  // Starts at 1 for the initialize answer.
  size_t expected = 1;
  std::string deep(600, '[');  // nesting deeper than the reader accepts: not JSON
  for (int i = 1; i <= 10000; ++i) {
    const size_t k = rng() % kinds.size();
    std::string line = kinds[k];
    if (auto p = line.find('#'); p != std::string::npos) line.replace(p, 1, std::to_string(i));
    // Every 997th line, 10 of them up to 10000, is replaced by the deep nesting and counts for
    // nothing, whatever template was drawn for it.
    if (i % 997 == 0)
      line = deep;
    else if (answered[k])
      ++expected;
    input += line + "\n";
  }
  auto r = pixoria::testing::run_child(
      {pixoria::testing::pixoria_binary(), "--mcp-stdio", "--headless"}, input);
  // A hang or a crash would show up here, before any output is checked.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const auto lines = pixoria::testing::lines_of(r.out);
  EXPECT_EQ(lines.size(), expected);
  for (const auto& line : lines) {
    // Parsing without exceptions turns an unreadable line into a discarded value, which then fails
    // the object check instead of aborting the test.
    auto v = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(v.is_object()) << line;
    ASSERT_EQ(v["jsonrpc"], "2.0") << line;
    // Every output line must carry exactly one of result and error.
    ASSERT_TRUE(v.contains("result") != v.contains("error")) << line;
  }
}

}  // namespace
