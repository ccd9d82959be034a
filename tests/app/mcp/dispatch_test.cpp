// The service and the dispatch in process, over in-memory files: the forms of requests and of
// their metadata, and what each phase answers.
#include "app/mcp/dispatch.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "app/mcp/results.hpp"
#include "app/mcp/server.hpp"

namespace {

using namespace pixoria;

// Outcome of serve plus everything it wrote.
struct Served {
  std::expected<void, std::string> outcome;
  std::string out;
};

// Input goes into an in-memory file that is rewound so serve reads it from the start. The output
// file is read back whole by its end offset. The bridge folder does not exist.
Served serve_text(const std::string& input, std::shared_ptr<SharedState> state = nullptr) {
  const int in = memfd_create("in", 0), out = memfd_create("out", 0);
  EXPECT_EQ(write(in, input.data(), input.size()), ssize_t(input.size()));
  lseek(in, 0, SEEK_SET);
  if (!state) state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  mcp::McpServer server(state, "/nonexistent/amiga/hd/mcp");
  Served s{mcp::serve(server, in, out), {}};
  const off_t size = lseek(out, 0, SEEK_END);
  s.out.resize(size_t(size));
  EXPECT_EQ(pread(out, s.out.data(), s.out.size(), 0), size);
  close(in);
  close(out);
  return s;
}

// Each request is one line ending in a newline, so requests are joined by simple concatenation.
const std::string kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"essai","version":"1"}}})"
    "\n";

// Known keys must hold objects (elicitation may be null), roots.listChanged must be a boolean, and
// each experimental entry an object. Unknown keys are ignored, and anything but an object is
// refused.
TEST(Capabilities, ReadableForms) {
  const std::pair<const char*, bool> cases[] = {
      {"{}", true},
      {R"({"roots":{"listChanged":true},"sampling":{},"elicitation":null})", true},
      {R"({"experimental":{"x":{}},"autre":5})", true},
      {R"({"roots":{"listChanged":"oui"}})", false},
      {R"({"sampling":[]})", false},
      {R"({"experimental":{"x":1}})", false},
      {"[]", false},
      {"null", false},
  };
  for (const auto& [text, readable] : cases)
    EXPECT_EQ(mcp::readable_capabilities(json::Value::parse(text)), readable) << text;
}

TEST(InitializeForm, AMalformedInitializeIsAnotherRequest) {
  // Before serving it falls under the metadata rule, once serving under "not served".
  const std::string bad =
      R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
      "\n";
  // The bad request lacks capabilities and clientInfo. Sent first it gets -32602, and repeated
  // after the good initialize it gets -32601.
  auto s = serve_text(bad + kInit + bad);
  ASSERT_TRUE(s.outcome);
  const auto first = s.out.substr(0, s.out.find('\n'));
  EXPECT_EQ(json::Value::parse(first)["error"]["code"], -32602);
  EXPECT_TRUE(
      s.out.ends_with(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"initialize"}})"
                      "\n"));
}

TEST(Service, EndsAsTheInputTells) {
  struct Case {
    std::string input;
    std::optional<std::string> error;
  };
  // Empty or non-JSON input ends with the connection closed. A notification before initialize ends
  // the service with an error quoting it.
  const Case cases[] = {
      {"", "connection closed: initialize request"},
      {"bonjour\n42\n", "connection closed: initialize request"},
      {kInit, std::nullopt},
      {kInit + R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
               "\n",
       std::nullopt},
      {R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})"
       "\n" +
           kInit,
       "expect initialized request, but received: "
       R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})"},
  };
  for (const auto& c : cases) {
    auto s = serve_text(c.input);
    if (c.error) {
      ASSERT_FALSE(s.outcome) << c.input;
      EXPECT_EQ(s.outcome.error(), *c.error);
    } else {
      EXPECT_TRUE(s.outcome) << c.input;
    }
  }
}

// Views of many sizes answered one after the other, as a window's tests ask for them: the lines
// gather in the output buffer, which grows under them, and each line is still the valid JSON of
// its picture.
TEST(Service, ViewLinesGatheredInTheOutputAreWhole) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  {
    auto doc = state->document.lock();
    // A diagonal pattern over 32 registers, so each view's PNG has real content to encode.
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 320; ++x) doc->page.set_index(x, y, uint8_t((x / 7 + y / 5) % 32));
  }
  std::string input = kInit;
  std::vector<uint32_t> sides;
  // Sides from 64 to 1600 in steps of 48, which gives 33 views with ids from 2.
  for (uint32_t side = 64; side <= 1600; side += 48) sides.push_back(side);
  for (size_t i = 0; i < sides.size(); ++i)
    input += nlohmann::json{{"jsonrpc", "2.0"},
                            {"id", i + 2},
                            {"method", "tools/call"},
                            {"params", {{"name", "view"}, {"arguments", {{"max_side", sides[i]}}}}}}
                 .dump() +
             "\n";
  auto s = serve_text(input, state);
  ASSERT_TRUE(s.outcome);
  // The first answer line is the initialize result, so counting starts after it.
  size_t at = s.out.find('\n') + 1, answered = 0;
  for (size_t end; (end = s.out.find('\n', at)) != std::string::npos; at = end + 1, ++answered) {
    ASSERT_LT(answered, sides.size());
    // Text that is not UTF-8 is refused as well.
    const auto line = json::Value::parse(s.out.substr(at, end - at), nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << "max_side " << sides[answered];
    // The second content item is the image, compared with a PNG made directly at the same max
    // side.
    const auto& image = line["result"]["content"][1];
    EXPECT_EQ(image["data"], mcp::page_png_content(*state, sides[answered]).base64())
        << "max_side " << sides[answered];
  }
  EXPECT_EQ(answered, sides.size());
}

TEST(Service, AFailedWriteBeforeServingNamesItsStep) {
  const int in = memfd_create("in", 0);
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                           "\n";
  ASSERT_EQ(write(in, ping.data(), ping.size()), ssize_t(ping.size()));
  lseek(in, 0, SEEK_SET);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // With the read end closed, any write fails. Ignoring SIGPIPE turns that into an error return
  // instead of killing the test.
  close(pipe_fds[0]);  // nobody reads the answers
  signal(SIGPIPE, SIG_IGN);
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  mcp::McpServer server(state, "/nonexistent");
  // The ping comes before initialize, so the failing write is its pre-init answer, and the error
  // names that step.
  auto outcome = mcp::serve(server, in, pipe_fds[1]);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("Send message error ")) << outcome.error();
  EXPECT_TRUE(outcome.error().ends_with(", when sending pre-init ping response"))
      << outcome.error();
  close(in);
  close(pipe_fds[1]);
}

}  // namespace
