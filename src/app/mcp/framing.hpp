#pragma once
// JSON-RPC over standard input and output: lines in, messages decoded from them, answer lines
// out. Depends on nothing but the JSON machinery, so that it can be fuzzed on its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"

namespace pixoria::mcp {

// A JSON-RPC error: code, message and an optional data value.
struct ErrorRecord {
  int64_t code = 0;
  std::string message;
  std::optional<json::Value> data;
  bool operator==(const ErrorRecord&) const = default;
};

inline constexpr int64_t kInvalidRequest = -32600;
inline constexpr int64_t kMethodNotFound = -32601;
inline constexpr int64_t kInvalidParams = -32602;
inline constexpr int64_t kUnsupportedVersion = -32022;

}  // namespace pixoria::mcp

namespace pixoria::mcp::framing {

// A line longer than this, its line feed included, is dropped whole.
inline constexpr size_t kMaxLine = 16777216;

// Cuts the input into lines. A carriage return before the line feed and a byte-order mark at the
// start are removed; empty lines are skipped; an overlong line is dropped without being stored;
// bytes after the last line feed are never a line. Pushing only once next() has run dry keeps
// the memory to one line and one chunk.
class LineReader {
 public:
  void push(std::string_view bytes);
  // The next complete line; valid until the next push.
  std::optional<std::string_view> next();
  // Lines dropped for their length so far.
  uint64_t dropped() const { return dropped_; }

 private:
  std::string buffer_;
  size_t pos_ = 0;            // start of the lines not yet handed out
  size_t partial_start_ = 0;  // start of the line still waiting for its line feed
  bool skipping_ = false;     // inside an overlong line, until its line feed
  uint64_t dropped_ = 0;
};

enum class Kind : uint8_t { Request, Notification, Response, Error };

struct Message {
  Kind kind = Kind::Request;
  std::string method;  // requests and notifications
  json::Value body;    // the whole message, but for the arguments set aside below
  // The "arguments" object of a plain tool call as received, left out of `body` and unparsed so
  // that the tool's record is read straight from it; empty otherwise.
  std::string arguments_text;
  // Requests, responses and errors: an integer or a string. Null for notifications.
  const json::Value& id() const;
  // The parameters object, or null when absent.
  const json::Value& params() const;
};

// What one line turned out to be.
struct Decoded {
  enum class What : uint8_t {
    Message,  // a message of one of the four kinds
    Invalid,  // JSON that makes no message: answered -32600 without id
    Ignored,  // an object with a method that is no MCP message: no answer
    Skipped,  // not JSON (or not UTF-8): no answer
  };
  What what = What::Skipped;
  Message message;
};

// Reads a line; an unpaired surrogate escape in it (\ud800 to \udfff without its other half) is
// read as U+FFFD, as JavaScript peers write one when they cut a string inside a character.
Decoded decode(std::string_view line);

// The line with every unpaired surrogate escape written \ufffd (the same length), or nothing when
// it holds none.
std::optional<std::string> mend_lone_surrogates(std::string_view line);

// The MCP request methods and the ten standard notifications.
bool is_request_method(std::string_view method);
bool is_standard_notification(std::string_view method);

// A string as JSON text: only the double quote, the backslash and control characters escaped,
// invalid UTF-8 replaced.
void append_string(std::string& out, std::string_view s);

// Compact JSON text with raw UTF-8 (invalid bytes replaced).
std::string dump(const json::Value& v);
std::string dump(const nlohmann::ordered_json& v);

// {"jsonrpc":"2.0","id":…,"result":…} with the result given as JSON text.
std::string result_line(const json::Value& id, std::string_view result_json);
void append_result_line(std::string& out, const json::Value& id, std::string_view result_json);
// The same line in two steps around a result written straight into `out`: its head up to
// "result": and its closing brace.
void append_result_head(std::string& out, const json::Value& id);
inline void append_result_tail(std::string& out) { out += '}'; }
// {"jsonrpc":"2.0","id":…,"error":{…}}, without "id" when `id` is null.
std::string error_line(const json::Value* id, const ErrorRecord& error);
void append_error_line(std::string& out, const json::Value* id, const ErrorRecord& error);

}  // namespace pixoria::mcp::framing
