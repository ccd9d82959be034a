// Lines and messages: how the input is cut and what each line is read as.
#include "app/mcp/framing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pixoria::mcp::framing;

// Takes every complete line the reader holds. next() gives an empty optional once no full line is
// left, and any unfinished tail stays buffered for later pushes.
std::vector<std::string> all_lines(LineReader& r) {
  std::vector<std::string> out;
  while (auto l = r.next()) out.emplace_back(*l);
  return out;
}

TEST(LineReader, CutsLinesWhateverTheChunks) {
  const std::string input =
      "a\r\n\xEF\xBB\xBF"
      "b\n\n\r\n\xEF\xBB\xBF\r\nc\r\r\nlast-without-lf";
  // Empty lines are dropped, and only one CR before the LF is removed, so "c\r\r\n" yields "c\r".
  // The three bytes ahead of "b" and the line made only of those bytes leave nothing in the
  // output. "last-without-lf" never comes out because no line feed ends it.
  const std::vector<std::string> expected = {"a", "b", "c\r"};
  // Chunks of 1, 2 and 7 bytes and the whole input must give the same lines, wherever a CRLF or
  // the leading bytes are split.
  for (size_t chunk : {size_t(1), size_t(2), size_t(7), input.size()}) {
    LineReader r;
    std::vector<std::string> got;
    for (size_t i = 0; i < input.size(); i += chunk) {
      r.push(std::string_view(input).substr(i, chunk));
      for (auto& l : all_lines(r)) got.push_back(l);
    }
    EXPECT_EQ(got, expected) << chunk;
  }
}

TEST(LineReader, DropsLinesOverTheLimitWithoutKeepingThem) {
  LineReader r;
  // Exactly the limit with its line feed: kept.
  const std::string fits(kMaxLine - 1, 'x');
  r.push(fits);
  r.push("\n");
  auto l = r.next();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->size(), kMaxLine - 1);
  // One byte more: dropped, whether the line feed comes in the same chunk or much later.
  r.push(std::string(kMaxLine, 'y') + "\nok1\n");
  EXPECT_EQ(all_lines(r), std::vector<std::string>{"ok1"});
  // Forty 1 MiB chunks of one line that is already over the limit. The reader has to drop them as
  // they arrive and resume at the next feed.
  for (int i = 0; i < 40; ++i) r.push(std::string(1 << 20, 'z'));  // 40 MiB in one line
  r.push("still the long line\nok2\n");
  EXPECT_EQ(all_lines(r), std::vector<std::string>{"ok2"});
  // One count for the y line and one for the z line.
  EXPECT_EQ(r.dropped(), 2u);
}

TEST(Decode, WhatEachLineIs) {
  using W = Decoded::What;
  struct Case {
    std::string line;
    W what;
    Kind kind = Kind::Request;
  };
  // Skipped here covers lines that are not readable JSON: plain text, an invalid byte, nesting 513
  // deep, and a NUL byte after an otherwise valid object. Invalid covers JSON that breaks the
  // message rules: not an object, a null, fractional or boolean id for ping, array params, a
  // non-string method, a non-numeric error code, numeric notification params, and the 1.0 cases
  // listed. Ignored covers foo/bar without an id, and notifications/foo even with an id or a null
  // id.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", W::Message, Kind::Request},
      {R"({"jsonrpc":"2.0","id":"x","method":"foo","params":{}})", W::Message, Kind::Request},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":null})", W::Message, Kind::Request},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", W::Message, Kind::Notification},
      {R"({"jsonrpc":"2.0","method":"whatever"})", W::Message, Kind::Notification},
      {R"({"jsonrpc":"2.0","id":1,"result":null})", W::Message, Kind::Response},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"m"}})", W::Message, Kind::Error},
      {"bonjour", W::Skipped},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}", W::Skipped},
      {std::string(513, '[') + std::string(513, ']'), W::Skipped},
      {std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + '\0' + "garbage", W::Skipped},
      {std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + '\0', W::Skipped},
      {"42", W::Invalid},
      {"[]", W::Invalid},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", W::Invalid},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", W::Invalid},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", W::Invalid},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[]})", W::Invalid},
      {R"({"jsonrpc":"2.0","id":1,"method":7})", W::Invalid},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":"x","message":"m"}})", W::Invalid},
      {R"({"jsonrpc":"1.0","id":5,"method":"foo/bar"})", W::Invalid},
      {R"({"jsonrpc":"1.0","method":"ping"})", W::Invalid},
      {R"({"jsonrpc":"1.0","method":"notifications/progress"})", W::Invalid},
      {R"({"jsonrpc":"2.0","method":"notifications/progress","params":5})", W::Invalid},
      {R"({"jsonrpc":"1.0","method":"foo/bar"})", W::Ignored},
      {R"({"method":"foo/bar"})", W::Ignored},
      {R"({"jsonrpc":"1.0","id":5,"method":"notifications/foo"})", W::Ignored},
      {R"({"jsonrpc":"2.0","id":null,"method":"notifications/foo"})", W::Ignored},
  };
  // The kind is only compared for lines decoded as Message.
  for (const auto& c : cases) {
    const Decoded d = decode(c.line);
    EXPECT_EQ(d.what, c.what) << c.line;
    if (c.what == W::Message) {
      EXPECT_EQ(d.message.kind, c.kind) << c.line;
    }
  }
}

// A plain tool call keeps its arguments as text, which put back make the message the parser
// makes; any other line is decoded from its parsed value whole.
TEST(Decode, PlainToolCallsSetTheirArgumentsAside) {
  // Wraps raw id and params text into a tools/call line, so that each case changes a single part.
  const auto call = [](std::string_view id, std::string_view params) {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"tools/call","params":)" +
           std::string(params) + "}";
  };
  const std::pair<std::string, bool> cases[] = {
      {call("1", R"({"name":"draw","arguments":{"ops":[{"op":"pixel","x":1,"y":2,"color":3}]}})"),
       true},
      {R"( { "params" : { "arguments" : { } , "name" : "undo" } , "method" : "tools/call" ,)"
       R"( "id" : "a-1" , "jsonrpc" : "2.0" } )",
       true},
      {call("-0", R"({"name":"x","arguments":{"a":[1.5,null,true,{"b":"c"}],"a":2}})"), true},
      {call("18446744073709551615", R"({"name":"x","arguments":{}})"), false},
      {call("1", R"({"name":"draw"})"), false},
      {call("1", R"({"name":"draw","arguments":{},"_meta":{}})"), false},
      {call("1", R"({"name":"draw","arguments":{"p":"\u00e9"}})"), false},
      {call("1", "{\"name\":\"draw\",\"arguments\":{\"p\":\"\xc3\xa9\"}}"), false},
      {call("1", R"({"name":"draw","arguments":{"a":1e5}})"), false},
      {call("1", R"({"name":"draw","arguments":{"a":01}})"), false},
      {call("1", R"({"name":"draw","arguments":[]})"), false},
      {call("1", R"({"name":"draw","arguments":{},"name":"undo"})"), false},
      {call("1.5", R"({"name":"draw","arguments":{}})"), false},
      {call("null", R"({"name":"draw","arguments":{}})"), false},
      {call("1", R"({"name":"draw","arguments":{}})") + " x", false},
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"tools/call","params":{"name":"a","arguments":{}}})",
       false},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"name":"a","arguments":{}}})",
       false},
      {R"({"jsonrpc":"1.0","id":1,"method":"tools/call","params":{"name":"a","arguments":{}}})",
       false},
  };
  for (const auto& [line, plain] : cases) {
    const Decoded d = decode(line);
    // A non-empty arguments_text marks the plain case. The body then gets its arguments back from
    // that text before the comparison.
    EXPECT_EQ(!d.message.arguments_text.empty(), plain) << line;
    const auto parsed = pixoria::json::parse(line);
    // Lines decoded as anything but Message, such as the 01, trailing-text and bad-id cases, must
    // never be plain.
    if (d.what != Decoded::What::Message) {
      EXPECT_FALSE(plain) << line;
      continue;
    }
    ASSERT_TRUE(parsed) << line;
    pixoria::json::Value body = d.message.body;
    if (plain) body["params"]["arguments"] = *pixoria::json::parse(d.message.arguments_text);
    EXPECT_EQ(body, *parsed) << line;
    // Comparing the dumps also catches a number that compares equal but changed type, such as the
    // -0 id.
    EXPECT_EQ(body.dump(), parsed->dump()) << line;  // the same types of numbers as well
    EXPECT_EQ(d.message.kind, Kind::Request) << line;
    EXPECT_EQ(d.message.method, (*parsed)["method"]) << line;
  }
}

// A surrogate escape without its other half, high or low, is read as U+FFFD wherever it stands;
// pairs, other escapes and escaped backslashes followed by "u" stay as they are.
TEST(Decode, UnpairedSurrogateEscapesAreReadAsReplacementCharacters) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"("a\ud83d")", R"("a\ufffd")"},
      {R"("\udc00b")", R"("\ufffdb")"},
      {R"("\uD83D")", R"("\ufffd")"},
      {R"("\ude00\ud83d")", R"("\ufffd\ufffd")"},
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},
      {R"("\ud83d\\ude00")", R"("\ufffd\\ude00")"},
      {R"("\\\ud83d")", R"("\\\ufffd")"},
      {R"("\ud83d\ude00")", std::nullopt},
      {R"("\\ud83d")", std::nullopt},
      {R"("\n\u00e9\ud83")", std::nullopt},
      {R"("plain")", std::nullopt},
  };
  for (const auto& [line, mended] : cases) EXPECT_EQ(mend_lone_surrogates(line), mended) << line;

  // The id, a string value and an object key each hold a lone surrogate. After decoding, each
  // carries the UTF-8 bytes of U+FFFD.
  const Decoded call =
      decode(R"({"jsonrpc":"2.0","id":"\ud800","method":"tools/call","params":{"name":"suggest",)"
             R"("arguments":{"note":"vu \ud83d","k\udc00":1}}})");
  ASSERT_EQ(call.what, Decoded::What::Message);
  EXPECT_EQ(call.message.id(), "\xEF\xBF\xBD");
  const auto& arguments = call.message.params()["arguments"];
  EXPECT_EQ(arguments["note"], "vu \xEF\xBF\xBD");
  EXPECT_TRUE(arguments.contains("k\xEF\xBF\xBD"));
  // A line that is no JSON stays skipped, mended or not.
  EXPECT_EQ(decode(R"({"jsonrpc":"2.0","id":1,"method":"ping\ud83d)").what, Decoded::What::Skipped);
}

TEST(AnswerLines, MembersInOrderRawUtf8AndReplacedBytes) {
  // Members come out in the order jsonrpc, id, result, and the result text is inserted as given.
  EXPECT_EQ(result_line(pixoria::json::Value(0), "{}"), R"({"jsonrpc":"2.0","id":0,"result":{}})");
  const pixoria::json::Value id = "é\"\\\n";
  EXPECT_EQ(error_line(&id, {-32601, "tâche\x01 \xff", std::nullopt}),
            "{\"jsonrpc\":\"2.0\",\"id\":\"é\\\"\\\\\\n\",\"error\":{\"code\":-32601,"
            "\"message\":\"tâche\\u0001 \xEF\xBF\xBD\"}}");
  // With no id pointer the id member is left out, not written as null.
  EXPECT_EQ(error_line(nullptr, {-32600, "Invalid request", std::nullopt}),
            R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}})");
}

}  // namespace
