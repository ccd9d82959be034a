// The real executable served over pipes: framing, the initialisation phase, version rules,
// answers byte for byte, and how the service ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/child.hpp"
#include "app/mcp_lines.hpp"
#include "support/files.hpp"

namespace {

using nlohmann::ordered_json;
using pixoria::testing::lines_of;
using pixoria::testing::run_child;
using ::testing::StartsWith;

using pixoria::testing::kInit;
// Request metadata for the newer protocol: the protocol version and client capabilities that such
// a request must carry on its own.
const std::string kMeta = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                          R"("io.modelcontextprotocol/clientCapabilities":{}})";

// Builds an initialize request that asks for version and uses id as its id.
std::string init_asking(const std::string& version, int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"initialize","params":{"protocolVersion":")" + version +
         R"(","capabilities":{},"clientInfo":{"name":"essai","version":"1"}}})";
}

// Sends each line with a trailing line feed to a headless server and returns what the process
// wrote and how it ended.
pixoria::testing::ChildResult serve(const std::vector<std::string>& lines) {
  std::string input;
  for (const auto& l : lines) input += l + "\n";
  return run_child({pixoria::testing::pixoria_binary(), "--mcp-stdio", "--headless"}, input);
}

using pixoria::test::read_text;

// ordered_json keeps members in the order the server wrote them, so dump() and keys() can check
// member order as well as content.
std::vector<ordered_json> answers(const pixoria::testing::ChildResult& r) {
  std::vector<ordered_json> out;
  for (const auto& line : lines_of(r.out)) out.push_back(ordered_json::parse(line));
  return out;
}

std::vector<std::string> keys(const ordered_json& obj) {
  std::vector<std::string> k;
  for (auto it = obj.begin(); it != obj.end(); ++it) k.push_back(it.key());
  return k;
}

// With no input at all the server never gets its initialize request; it reports this on standard
// error but still exits with status 0.
TEST(McpStdio, EndOfInputBeforeInitialisationIsReportedAndExitsZero) {
  auto r = serve({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "MCP : connection closed: initialize request\n");
}

// After a completed initialize, end of input ends the service quietly, with only the initialize
// answer written.
TEST(McpStdio, EndOfInputWhileServingIsSilent) {
  auto r = serve({kInit});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(lines_of(r.out).size(), 1u);
}

// Compares the whole output, member order included, against the expected text; the instructions
// come from the same fixture the server is expected to match.
TEST(McpStdio, InitializeAnswerByteForByte) {
  auto r = serve({kInit});
  const std::string instructions =
      read_text(std::string(PIXORIA_SOURCE_DIR) + "/tests/fixtures/mcp/instructions.txt");
  std::string expected =
      R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{"tools":{}},"serverInfo":{"name":"orvanel-studio","version":"0.1.0"},)"
      R"("instructions":")" +
      instructions + "\"}}\n";
  // The instructions hold no character that JSON escapes, so they appear raw, in UTF-8.
  EXPECT_EQ(r.out, expected);
}

// The standard notification before initialize is fatal: the service stops, so the kInit line after
// it gets no answer, and exactly one line is written to standard error.
TEST(McpStdio, StandardNotificationBeforeInitialisationEndsTheService) {
  auto r = serve({R"({"jsonrpc":"2.0","method":"notifications/initialized"})", kInit});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("MCP : expect initialized request, but received: "));
  EXPECT_EQ(lines_of(r.err).size(), 1u);
}

// A response or an error object received where initialize is expected ends the service the same
// way the notification does.
TEST(McpStdio, ResponsesAndErrorsBeforeInitialisationEndTheService) {
  for (std::string early : {R"({"jsonrpc":"2.0","id":3,"result":{}})",
                            R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"x"}})"}) {
    auto r = serve({early, kInit});
    EXPECT_EQ(r.out, "") << early;
    EXPECT_THAT(r.err, StartsWith("MCP : expect initialized request, but received: ")) << early;
  }
}

TEST(McpStdio, InitialisationPhaseTable) {
  auto r = serve({
      R"({"jsonrpc":"2.0","method":"notifications/unknown"})",  // ignored
      R"({"jsonrpc":"2.0","id":"p","method":"ping"})",
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
      R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"_meta":{)"
      R"("io.modelcontextprotocol/protocolVersion":"2030-01-01",)"
      R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
      R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"_meta":{)"
      R"("io.modelcontextprotocol/protocolVersion":7,)"
      R"("io.modelcontextprotocol/clientCapabilities":{"roots":5}}}})",
      R"({"jsonrpc":"2.0","id":5,"method":"server/discover","params":{)" + kMeta + "}}",
      kInit,
  });
  // Before initialization, an unknown notification is skipped, ping is answered, and tools/list is
  // served only when its _meta carries a supported version and well-formed capabilities.
  EXPECT_EQ(r.err, "");
  auto a = answers(r);
  // Six requests produce six answers; the unknown notification draws none.
  ASSERT_EQ(a.size(), 6u) << r.out;
  EXPECT_EQ(a[0].dump(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
  EXPECT_EQ(a[1].dump(),
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"request _meta is )"
            R"(missing or has malformed required fields: io.modelcontextprotocol/protocolVersion, )"
            R"(io.modelcontextprotocol/clientCapabilities"}})");
  EXPECT_EQ(a[2].dump(),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32022,"message":"Unsupported protocol )"
            R"(version","data":{"requested":"2030-01-01","supported":["2024-11-05","2025-03-26",)"
            R"("2025-06-18","2025-11-25","2026-07-28"]}}})");
  // A version given as a number and capabilities holding a non-object both count as malformed, so
  // the error is -32602 and not -32022.
  EXPECT_EQ(a[3]["error"]["code"], -32602);
  EXPECT_EQ(a[4]["result"]["resultType"], "complete");
  // server/discover returns its members in this fixed order, with the server's name and version
  // under _meta.
  EXPECT_EQ(keys(a[4]["result"]),
            (std::vector<std::string>{"resultType", "supportedVersions", "capabilities",
                                      "instructions", "ttlMs", "cacheScope", "_meta"}));
  EXPECT_EQ(
      a[4]["result"]["_meta"].dump(),
      R"({"io.modelcontextprotocol/serverInfo":{"name":"orvanel-studio","version":"0.1.0"}})");
  // Refused requests leave the phase as it was: initialize still opens the connection.
  EXPECT_EQ(a[5]["result"]["protocolVersion"], "2025-06-18");
}

// A request that carries its own protocol metadata opens the service without an initialize
// exchange.
TEST(McpStdio, ARequestWithItsOwnVersionBeginsServingWithoutHandshake) {
  auto r = serve({
      R"({"jsonrpc":"2.0","id":1,"method":"prompts/list","params":{)" + kMeta + "}}",
      R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{)" + kMeta + "}}",
  });
  EXPECT_EQ(r.err, "");
  auto a = answers(r);
  ASSERT_EQ(a.size(), 3u) << r.out;
  EXPECT_EQ(a[0]["result"].dump(),
            R"({"resultType":"complete","ttlMs":0,"cacheScope":"private","prompts":[]})");
  // Opened without a handshake, every later request must carry its metadata.
  EXPECT_EQ(a[1]["error"]["code"], -32602);
  // Under the newer protocol, ping is answered as an unknown method, with the method name as its
  // message.
  EXPECT_EQ(a[2]["error"].dump(), R"({"code":-32601,"message":"ping"})");
}

// Each initialize in the same run is answered. A version the server knows is echoed back;
// 2026-07-28, which only per-request metadata reaches, and any unknown date are answered with
// 2025-11-25.
TEST(McpStdio, VersionNegotiation) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
      {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, {"1999-01-01", "2025-11-25"},
      {"2099-12-31", "2025-11-25"}};
  std::vector<std::string> lines;
  for (size_t i = 0; i < cases.size(); ++i) lines.push_back(init_asking(cases[i].first, int(i)));
  auto a = answers(serve(lines));
  ASSERT_EQ(a.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(a[i]["result"]["protocolVersion"], cases[i].second) << cases[i].first;
}

TEST(McpStdio, FramingAndUnreadableLines) {
  const std::string ping = R"({"jsonrpc":"2.0","id":%,"method":"ping"})";
  // Splices id into the ping as raw JSON text, so it can be a number, a string, null or a
  // fraction.
  auto with_id = [&](const std::string& id) {
    std::string s = ping;
    return s.replace(s.find('%'), 1, id);
  };
  std::string input = kInit + "\n";
  input += "bonjour\n";  // not JSON: skipped
  // A JSON value that is not an object is an invalid request, answered without an id.
  input += "42\n";       // -32600
  input += R"({"jsonrpc":"1.0","method":"foo/bar"})"
           "\n";  // ignored
  input += R"({"jsonrpc":"1.0","method":"foo/bar","id":5})"
           "\n";  // -32600
  input += R"({"jsonrpc":"1.0","id":9,"method":"notifications/foo"})"
           "\n";  // ignored
  input += R"({"jsonrpc":"2.0","id":9,"method":"notifications/foo"})"
           "\n";                                   // -32601
  // A carriage return before the line feed is tolerated.
  input += with_id("10") + "\r\n";                 // CRLF
  input += "\xEF\xBB\xBF" + with_id("11") + "\n";  // byte-order mark
  input += "\n\r\n\n";                             // empty lines
  input += with_id("0") + "\n";
  input += with_id("-7") + "\n";
  input += with_id("\"abc\"") + "\n";
  // 2^64 - 1 must be echoed back digit for digit, not rounded through a floating-point value.
  input += with_id("18446744073709551615") + "\n";
  input += with_id("null") + "\n";  // -32600
  input += with_id("1.5") + "\n";   // -32600
  input += R"({"jsonrpc":"2.0","id":12,"method":"ping","params":[1]})"
           "\n";                                           // -32600
  input += "\xff\xfe garbage\n";                           // not UTF-8: skipped
  // The length-taking constructor keeps the NUL byte and what follows it; a plain literal would
  // stop at the NUL.
  input += with_id("14") + std::string("\0garbage\n", 9);  // a NUL byte: not JSON, skipped
  input += with_id("13");                                  // no line feed: not read
  auto r = run_child({pixoria::testing::pixoria_binary(), "--mcp-stdio", "--headless"}, input);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  auto lines = lines_of(r.out);
  // Invalid requests are answered with no id member at all.
  const std::string invalid =
      R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}})";
  const std::vector<std::string> expected = {
      invalid,
      invalid,
      R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"notifications/foo"}})",
      R"({"jsonrpc":"2.0","id":10,"result":{}})",
      R"({"jsonrpc":"2.0","id":11,"result":{}})",
      R"({"jsonrpc":"2.0","id":0,"result":{}})",
      R"({"jsonrpc":"2.0","id":-7,"result":{}})",
      R"({"jsonrpc":"2.0","id":"abc","result":{}})",
      R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})",
      invalid,
      invalid,
      invalid,
  };
  // The extra line is the initialize answer, which the comparison skips.
  ASSERT_EQ(lines.size(), expected.size() + 1) << r.out;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 1], expected[i]) << i;
}

TEST(McpStdio, OverlongLinesAreDroppedAndTheNextLineIsRead) {
  // 16 MiB, the line feed counted.
  const size_t limit = 16777216;
  // A ping padded to exactly the limit, its line feed included, is still a message.
  std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
  std::string tail = R"("}})";
  // fits plus its line feed takes exactly limit bytes; over is one byte longer.
  std::string fits = head + std::string(limit - 1 - head.size() - tail.size(), 'a') + tail;
  std::string over = head + std::string(limit - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(fits.size() + 1, limit);
  // over is dropped without an answer, and reading resumes at the next line: ping 2 is answered,
  // then fits with its id 1.
  auto r = serve({kInit, over, R"({"jsonrpc":"2.0","id":2,"method":"ping"})", fits});
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

// After a 2025-06-18 handshake, plain requests are served in the old style, while a request that
// carries newer metadata is checked against the newer rules.
TEST(McpStdio, NewerProtocolMetaRules) {
  const std::string only_version =
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})";
  auto r = serve({
      kInit,
      R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{)" + kMeta + "}}",
      R"({"jsonrpc":"2.0","id":4,"method":"ping","params":{)" + only_version + "}}",
      R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":{"_meta":{)"
      R"("io.modelcontextprotocol/protocolVersion":"2024-01-01"}}})",
      R"({"jsonrpc":"2.0","id":6,"method":"server/discover"})",
      R"({"jsonrpc":"2.0","id":7,"method":"prompts/list"})",
      R"({"jsonrpc":"2.0","id":8,"method":"resources/templates/list","params":{)" + kMeta + "}}",
      R"({"jsonrpc":"2.0","id":9,"method":"completion/complete","params":{"ref":{"type":"ref/prompt","name":"x"},"argument":{"name":"a","value":"b"}}})",
      R"({"jsonrpc":"2.0","id":10,"method":"foo/bar"})",
      R"({"jsonrpc":"2.0","id":11,"method":"tasks/get"})",
      R"({"jsonrpc":"2.0","id":12,"method":"logging/setLevel","params":{"level":"info"}})",
      R"({"jsonrpc":"2.0","id":13,"method":"tools/list","params":{"cursor":"abc"}})",
  });
  auto a = answers(r);
  ASSERT_EQ(a.size(), 13u) << r.out;
  // A plain ping succeeds, but the same ping carrying newer metadata is an unknown method.
  EXPECT_EQ(a[1].dump(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(a[2]["error"].dump(), R"({"code":-32601,"message":"ping"})");
  EXPECT_EQ(a[3]["error"]["message"],
            "request _meta is missing or has malformed required fields: "
            "io.modelcontextprotocol/clientCapabilities");
  EXPECT_EQ(a[4]["error"]["code"], -32022);
  EXPECT_EQ(a[4]["error"]["data"]["requested"], "2024-01-01");
  // server/discover without metadata is checked as a newer request, so both missing fields are
  // named.
  EXPECT_EQ(a[5]["error"]["message"],
            "request _meta is missing or has malformed required fields: "
            "io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities");
  // Without metadata, prompts/list answers in the old style with no resultType, ttlMs or
  // cacheScope.
  EXPECT_EQ(a[6]["result"].dump(), R"({"prompts":[]})");
  EXPECT_EQ(a[7]["result"].dump(),
            R"({"resultType":"complete","ttlMs":0,"cacheScope":"private","resourceTemplates":[]})");
  EXPECT_EQ(a[8]["result"].dump(), R"({"completion":{"values":[]}})");
  // Unknown methods and unsupported methods alike get -32601 with the method name as message.
  EXPECT_EQ(a[9]["error"].dump(), R"({"code":-32601,"message":"foo/bar"})");
  EXPECT_EQ(a[10]["error"].dump(), R"({"code":-32601,"message":"tasks/get"})");
  EXPECT_EQ(a[11]["error"].dump(), R"({"code":-32601,"message":"logging/setLevel"})");
  // The cursor is accepted and the list holds only its tools member.
  EXPECT_EQ(keys(a[12]["result"]), std::vector<std::string>{"tools"});
}

TEST(McpStdio, ToolListIsTheFortyToolsSortedWithTheirDescriptions) {
  auto r = serve({kInit, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
                  R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{)" + kMeta + "}}"});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 3u);
  auto golden = ordered_json::parse(
      read_text(std::string(PIXORIA_SOURCE_DIR) + "/tests/fixtures/mcp/tools.json"));
  // The fixture must itself hold 40 tools, or the description comparison below would prove
  // nothing.
  ASSERT_EQ(golden.size(), 40u);
  std::map<std::string, std::string> descriptions;
  for (const auto& t : golden) descriptions[t["name"]] = t["description"];

  const auto& tools = a[1]["result"]["tools"];
  ASSERT_EQ(tools.size(), 40u);
  EXPECT_EQ(keys(a[1]["result"]), std::vector<std::string>{"tools"});
  // previous starts empty, below every name, so EXPECT_LT checks strictly ascending names, which
  // also rules out duplicates.
  std::string previous;
  // These tools take no arguments and must expose an empty object schema.
  const std::set<std::string> no_record = {"reject_suggestion", "get_palette", "undo",      "redo",
                                           "amiga_status",      "amiga_push",  "amiga_view"};
  for (const auto& t : tools) {
    EXPECT_EQ(keys(t), (std::vector<std::string>{"name", "description", "inputSchema"}));
    const std::string name = t["name"];
    EXPECT_LT(previous, name);
    previous = name;
    EXPECT_EQ(t["description"], descriptions[name]) << name;
    if (no_record.count(name)) {
      EXPECT_EQ(t["inputSchema"].dump(), R"({"properties":{},"type":"object"})");
    }
  }
  // The newer-protocol list wraps the same tools with caching fields, marked public.
  EXPECT_EQ(keys(a[2]["result"]),
            (std::vector<std::string>{"resultType", "ttlMs", "cacheScope", "tools"}));
  EXPECT_EQ(a[2]["result"]["cacheScope"], "public");
  EXPECT_EQ(a[2]["result"]["tools"], tools);
}

TEST(McpStdio, ToolCallRouting) {
  auto call = [](int id, const std::string& params) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":)" + params + "}";
  };
  auto r = serve({
      kInit,  // no notifications/initialized: calls are served all the same
      call(2, R"({"name":"Draw","arguments":{}})"),
      call(3, R"({"name":"draw ","arguments":{}})"),
      call(4, R"({"name":"draw","arguments":{}})"),
      call(5, R"({"name":"draw","arguments":{"ops":"x"}})"),
      call(6, R"({"name":"undo","arguments":{"n":1}})"),
      call(7, R"({"name":"undo"})"),
      call(8, R"({"name":"undo","arguments":"x"})"),
      call(9, R"({"arguments":{}})"),
      call(10, R"({"name":"undo",)" + kMeta + "}"),
  });
  auto a = answers(r);
  ASSERT_EQ(a.size(), 10u) << r.out;
  // Tool names match exactly: a different case or a trailing space is not found.
  EXPECT_EQ(a[1]["error"].dump(), R"({"code":-32602,"message":"tool not found"})");
  EXPECT_EQ(a[2]["error"].dump(), R"({"code":-32602,"message":"tool not found"})");
  // A missing required argument is a tool result with isError true, not a protocol error.
  EXPECT_EQ(
      a[3]["result"].dump(),
      R"({"content":[{"type":"text","text":"failed to deserialize parameters: missing field `ops`"}],"isError":true})");
  EXPECT_THAT(a[4]["result"]["content"][0]["text"].get<std::string>(),
              StartsWith("failed to deserialize parameters: invalid type: string \"x\""));
  // An unknown argument such as n is accepted, and a fresh session has nothing to undo.
  EXPECT_EQ(a[5]["result"].dump(),
            R"({"content":[{"type":"text","text":"rien à annuler"}],"isError":false})");
  // Missing arguments are treated like an empty object.
  EXPECT_EQ(a[6]["result"], a[5]["result"]);
  // Arguments given as a string and a call without a name are both answered as an unknown
  // tools/call.
  EXPECT_EQ(a[7]["error"].dump(), R"({"code":-32601,"message":"tools/call"})");
  EXPECT_EQ(a[8]["error"].dump(), R"({"code":-32601,"message":"tools/call"})");
  // Under the newer protocol the result keeps its "resultType".
  EXPECT_EQ(keys(a[9]["result"]), (std::vector<std::string>{"resultType", "content", "isError"}));
}

TEST(McpStdio, HelpAnywhereStartsNothing) {
  const std::string usage =
      "orvanel-studio 0.1.0\n  (sans option)        fenêtre de dessin\n"
      "  --mcp-stdio          serveur MCP + fenêtre\n"
      "  --mcp-stdio --headless  serveur MCP seul\n";
  // Help, in either spelling and at any position, prints usage and exits before the ping is read.
  for (std::vector<std::string> extra : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--mcp-stdio", "-h"}, {"--mcp-stdio", "--headless", "--help"}}) {
    std::vector<std::string> args = {pixoria::testing::pixoria_binary()};
    args.insert(args.end(), extra.begin(), extra.end());
    // The server would answer this ping; with help asked for, nothing reads it.
    auto r = run_child(args, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                             "\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");
  }
  // Near misses are ignored: the server starts.
  auto r = run_child({pixoria::testing::pixoria_binary(), "--helpme", "-H", "--mcp-stdio",
                      "--headless", "--mcp-stdio"},
                     kInit + "\n");
  // Only exact flags count, and a repeated --mcp-stdio is accepted.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(lines_of(r.out).size(), 1u);
  EXPECT_EQ(r.err, "");
  // --headless before --mcp-stdio still serves.
  r = run_child({pixoria::testing::pixoria_binary(), "--headless", "--mcp-stdio"}, kInit + "\n");
  EXPECT_EQ(lines_of(r.out).size(), 1u);
}

// Under a file-size limit a save past it is refused with its error and the service goes on,
// the old file left as it was.
TEST(McpStdio, SaveBeyondTheFileSizeLimitFailsAndTheServerLives) {
  pixoria::test::TempDir dir;
  const std::string target = dir.file("page.bmp");  // 320 x 256 uncompressed: far past 4 KiB
  // The old content is six bytes, "ancien", read back at the end.
  pixoria::test::write_bytes(target, {'a', 'n', 'c', 'i', 'e', 'n'});
  // The ping after the save shows whether the server is still serving.
  const std::string input =
      kInit + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"save",)" +
      R"("arguments":{"path":")" + target + R"("}}})" + "\n" +
      R"({"jsonrpc":"2.0","id":3,"method":"ping"})" + "\n";
  // ulimit -f counts blocks of 512 bytes.
  auto r = run_child({"/bin/sh", "-c", "ulimit -f 8 && exec \"$0\" --mcp-stdio --headless",
                      pixoria::testing::pixoria_binary()},
                     input);
  // With ulimit -f 8 the limit is 8 × 512 = 4096 bytes. Going past it raises SIGXFSZ, whose
  // default action ends the process, so signal 0 shows the server lived through the failed write.
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto a = answers(r);
  ASSERT_EQ(a.size(), 3u) << r.out;
  EXPECT_EQ(a[1]["result"]["isError"], true) << a[1].dump();
  EXPECT_EQ(a[2].dump(), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  // The failed save leaves the existing file's bytes unchanged.
  EXPECT_EQ(read_text(target), "ancien");
}

// A symmetry of huge order over a large fill is refused before it is painted, and the server
// goes on.
TEST(McpStdio, AHugeSymmetryOverALargeFillIsRefusedAtOnce) {
  // An order of 1000000 over a 1000 × 1000 fill would mean 10^12 points.
  const ordered_json ops = ordered_json::parse(
      R"([{"op":"set_symmetry","order":1000000},)"
      R"({"op":"rect","x":0,"y":0,"w":1000,"h":1000,"color":"#ff0000","fill":true}])");
  const ordered_json call = {{"jsonrpc", "2.0"},
                             {"id", 2},
                             {"method", "tools/call"},
                             {"params", {{"name", "draw"}, {"arguments", {{"ops", ops}}}}}};
  auto r = serve({kInit, call.dump(), R"({"jsonrpc":"2.0","id":3,"method":"ping"})"});
  auto a = answers(r);
  ASSERT_EQ(a.size(), 3u) << r.out;
  EXPECT_EQ(a[1]["result"]["isError"], true);
  // The message numbers the rect as 1, counting set_symmetry as 0, and says the whole batch was
  // cancelled.
  EXPECT_EQ(a[1]["result"]["content"][0]["text"],
            "opération 1 refusée : rect : trop de points à dessiner (lot annulé)");
  EXPECT_EQ(a[2].dump(), R"({"jsonrpc":"2.0","id":3,"result":{}})");
}

// A JavaScript client that cuts a string inside an emoji sends half a surrogate pair: read as
// U+FFFD, in a text, an id or a key, and answered as usual.
TEST(McpStdio, LoneSurrogateEscapesAreAnswered) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  // A high surrogate inside a note, a high surrogate as the id, and a low surrogate inside an
  // argument key.
  auto r = serve({
      kInit,
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"suggest","arguments":)"
      R"({"ops":[{"op":"pixel","x":1,"y":1,"color":2}],"note":"regarde \ud83d"}}})",
      R"({"jsonrpc":"2.0","id":"\ud800","method":"ping"})",
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"view","arguments":)"
      R"({"max_side":64,"c\udc00":1}}})",
  });
  EXPECT_EQ(r.err, "");
  auto a = answers(r);
  ASSERT_EQ(a.size(), 4u) << r.out;
  EXPECT_EQ(a[1]["id"], 2);
  EXPECT_EQ(a[1]["result"]["isError"], false) << a[1].dump();
  const std::string text = a[1]["result"]["content"][0]["text"];
  // The note is echoed with the lone surrogate turned into U+FFFD.
  EXPECT_TRUE(text.ends_with("« regarde " + fffd + " »")) << text;
  // The id comes back as a string holding only U+FFFD.
  EXPECT_EQ(a[2].dump(), R"({"jsonrpc":"2.0","id":")" + fffd + R"(","result":{}})");
  EXPECT_EQ(a[3]["id"], 4);
  EXPECT_EQ(a[3]["result"]["isError"], false) << a[3].dump();
  // The key with the surrogate does not stop view; its second content item is the image.
  EXPECT_EQ(a[3]["result"]["content"][1]["type"], "image");
}

}  // namespace
