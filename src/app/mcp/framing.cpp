/*
 * Splits the incoming byte stream into lines, decides what each line is, and writes the result and
 * error lines sent back. LineReader buffers pushed bytes, drops lines that reach kMaxLine, and
 * hands out complete lines as views. decode mends lone surrogate escapes, then tries a fast path
 * that matches a plain tools/call line and keeps its arguments as text. Any other line is parsed
 * in full and classified as a message, ignored or invalid. The writers build answer lines by
 * appending text, and append_string copies simple texts without escaping.
 */
#include "app/mcp/framing.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace pixoria::mcp::framing {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ignorable uses this list: a malformed object without an id that names one of these methods is
// reported invalid rather than dropped.
constexpr std::array<std::string_view, 18> kRequestMethods = {"ping",
                                                              "initialize",
                                                              "server/discover",
                                                              "completion/complete",
                                                              "logging/setLevel",
                                                              "prompts/get",
                                                              "prompts/list",
                                                              "resources/list",
                                                              "resources/templates/list",
                                                              "resources/read",
                                                              "resources/subscribe",
                                                              "resources/unsubscribe",
                                                              "subscriptions/listen",
                                                              "tools/call",
                                                              "tools/list",
                                                              "roots/list",
                                                              "sampling/createMessage",
                                                              "elicitation/create"};

constexpr std::array<std::string_view, 10> kNotifications = {
    "notifications/message",
    "notifications/progress",
    "notifications/cancelled",
    "notifications/initialized",
    "notifications/resources/updated",
    "notifications/roots/list_changed",
    "notifications/tools/list_changed",
    "notifications/prompts/list_changed",
    "notifications/resources/list_changed",
    "notifications/subscriptions/acknowledged"};

// Only integers and strings are accepted. A fractional or null id makes the object no message at
// all.
bool valid_id(const json::Value& id) { return id.is_number_integer() || id.is_string(); }

// Parameters of a request or notification: absent, null or an object.
bool valid_params(const json::Value& obj) {
  auto it = obj.find("params");
  return it == obj.end() || it->is_null() || it->is_object();
}

// A present null value still gives a non-null pointer; only an absent key gives nullptr.
const json::Value* member(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// The four kinds of message; nothing when the value makes none.
std::optional<Message> as_message(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  const json::Value* version = member(v, "jsonrpc");
  if (version == nullptr || !version->is_string() ||
      version->get_ref<const std::string&>() != "2.0")
    return std::nullopt;
  const json::Value* id = member(v, "id");
  const json::Value* method = member(v, "method");
  Message m;
  // Once a method is present the object is a request or a notification, and result and error are
  // never looked at.
  if (method != nullptr) {
    if (!method->is_string() || !valid_params(v)) return std::nullopt;
    if (id != nullptr && !valid_id(*id)) return std::nullopt;
    m.kind = id != nullptr ? Kind::Request : Kind::Notification;
    // Only kind and method are filled in here; decode moves the parsed body in afterwards.
    m.method = method->get<std::string>();
    return m;
  }
  if (id == nullptr || !valid_id(*id)) return std::nullopt;
  // Only the presence of result is checked. For example, {"jsonrpc":"2.0","id":1,"result":null} is
  // a Response.
  if (member(v, "result") != nullptr) {
    m.kind = Kind::Response;
    return m;
  }
  // An error object needs an integer code and a string message; otherwise the value makes no
  // message.
  if (const json::Value* e = member(v, "error"); e != nullptr && e->is_object()) {
    const json::Value* code = member(*e, "code");
    const json::Value* message = member(*e, "message");
    if (code != nullptr && code->is_number_integer() && message != nullptr &&
        message->is_string()) {
      m.kind = Kind::Error;
      return m;
    }
  }
  return std::nullopt;
}

// Objects with a method that no MCP peer would send as such get no answer at all.
bool ignorable(const json::Value& v) {
  // This is reached only for objects that made no message. For example,
  // {"jsonrpc":"2.0","method":"custom/x","params":[1]} is ignored, while the same object with
  // "tools/list" is invalid. With an id, only non-standard names under notifications/ are ignored.
  if (!v.is_object()) return false;
  const json::Value* method = member(v, "method");
  if (method == nullptr || !method->is_string()) return false;
  const auto& name = method->get_ref<const std::string&>();
  if (member(v, "id") == nullptr)
    return !is_request_method(name) && !is_standard_notification(name);
  return name.starts_with("notifications/") && !is_standard_notification(name);
}

// id() and params() return this when the body lacks the member, so callers always receive a valid
// reference.
const json::Value kNull;

// An id of the plain form: a whole number or a string, as the parser would make it.
std::optional<json::Value> plain_id(json::PlainText& p) {
  // A leading quote selects the string form. Anything else must be a whole number, or the fast
  // path gives up.
  if (p.next() == '"') {
    const auto s = p.string();
    if (!s) return std::nullopt;
    return json::Value(std::string(*s));
  }
  const auto n = p.number();
  if (!n || !n->whole) return std::nullopt;
  if (n->negative) return json::Value(-static_cast<int64_t>(n->digits));
  return json::Value(n->digits);
}

// The parameters of a plain tool call: its name, and its arguments object passed over as text.
bool plain_call_params(json::PlainText& p, std::optional<std::string_view>& name,
                       std::optional<std::string_view>& arguments) {
  // Only `name` and `arguments` are accepted, each at most once. A duplicate, an empty object or
  // any other key sends the line to the full parser.
  if (!p.take('{')) return false;
  do {
    const auto key = p.string();
    if (!key || !p.take(':')) return false;
    if (*key == "name" && !name) {
      name = p.string();
      if (!name) return false;
    } else if (*key == "arguments" && !arguments && p.next() == '{') {
      const size_t start = p.pos();
      if (!p.skip_value()) return false;
      arguments = p.text().substr(start, p.pos() - start);
    } else {
      return false;
    }
  } while (p.take(','));
  return p.take('}');
}

// A tool call of the plain form and no other member ({"jsonrpc":"2.0","id":..,"method":
// "tools/call","params":{"name":..,"arguments":{..}}}, keys in any order): its message without
// parsing the arguments, which the tool's record reader takes as text. Anything else is parsed.
std::optional<Message> plain_tool_call(std::string_view line) {
  json::PlainText p(line);
  std::optional<std::string_view> version, method, name, arguments;
  std::optional<json::Value> id;
  // params is a flag because its content is stored through `name` and `arguments`.
  bool params = false;
  if (!p.take('{')) return std::nullopt;
  do {
    const auto key = p.string();
    if (!key || !p.take(':')) return std::nullopt;
    // The `!version` test makes a duplicate key fail the fast path, which leaves duplicates to the
    // full parser's rules; the same holds for each key below.
    if (*key == "jsonrpc" && !version) {
      if (!(version = p.string())) return std::nullopt;
    } else if (*key == "method" && !method) {
      if (!(method = p.string())) return std::nullopt;
    } else if (*key == "id" && !id) {
      if (!(id = plain_id(p))) return std::nullopt;
    } else if (*key == "params" && !params) {
      params = true;
      if (!plain_call_params(p, name, arguments)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  } while (p.take(','));
  // Any content after the closing brace also sends the line to the full parser.
  if (!p.take('}') || !p.at_end()) return std::nullopt;
  // jsonrpc, method, id, name and arguments must all be present, so a call without arguments takes
  // the full path.
  if (version != std::string_view("2.0") || method != std::string_view("tools/call") || !id ||
      !name || !arguments)
    return std::nullopt;
  Message m;
  m.kind = Kind::Request;
  m.method = std::string(*method);
  // The rebuilt body has no arguments member. Dispatch therefore binds its static null, and the
  // tool reads arguments_text instead.
  m.body = json::Value::object();
  m.body["jsonrpc"] = std::string(*version);
  m.body["id"] = std::move(*id);
  m.body["method"] = m.method;
  m.body["params"] = json::Value::object();
  m.body["params"]["name"] = std::string(*name);
  // The text is copied because `line` may view the mended copy, which decode owns only until it
  // returns.
  m.arguments_text = std::string(*arguments);
  return m;
}

}  // namespace

const json::Value& Message::id() const {
  if (!body.is_object()) return kNull;
  auto it = body.find("id");
  return it == body.end() ? kNull : *it;
}

// params that are null or not an object read as null, so the form checks treat them like absent
// params.
const json::Value& Message::params() const {
  if (!body.is_object()) return kNull;
  auto it = body.find("params");
  return it == body.end() || !it->is_object() ? kNull : *it;
}

void LineReader::push(std::string_view bytes) {
  // Lines already handed out by next() are erased only now. The views returned by next() therefore
  // stay valid until the following push.
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    partial_start_ -= pos_;
    pos_ = 0;
  }
  while (!bytes.empty()) {
    const auto* lf = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    // While skipping an oversized line, bytes are discarded up to and including its line feed.
    if (skipping_) {
      if (lf == nullptr) return;
      skipping_ = false;
      bytes.remove_prefix(size_t(lf - bytes.data()) + 1);
      continue;
    }
    // This is the length of the unfinished line at the end of the buffer.
    const size_t partial = buffer_.size() - partial_start_;
    if (lf == nullptr) {
      // The line feed is still to come, so the line will be at least one byte longer.
      if (partial + bytes.size() >= kMaxLine) {
        buffer_.resize(partial_start_);
        skipping_ = true;
        ++dropped_;
      } else {
        buffer_.append(bytes);
      }
      return;
    }
    const size_t take = size_t(lf - bytes.data()) + 1;
    // With its line feed counted, a line of exactly kMaxLine bytes fits. Example with a limit of
    // 8: a partial of 5 plus a line feed at offset 3 gives take 4, and 9 > 8, so the line is
    // dropped.
    if (partial + take > kMaxLine) {
      // Only the unfinished line is cut off; complete lines before it stay in the buffer.
      buffer_.resize(partial_start_);
      ++dropped_;
    } else {
      buffer_.append(bytes.substr(0, take));
      // partial_start_ marks where complete lines end, and next() reads only up to it.
      partial_start_ = buffer_.size();
    }
    bytes.remove_prefix(take);
  }
}

std::optional<std::string_view> LineReader::next() {
  while (pos_ < partial_start_) {
    // The find always succeeds, because every byte before partial_start_ belongs to a line ending
    // in a line feed.
    const size_t lf = buffer_.find('\n', pos_);
    std::string_view line(buffer_.data() + pos_, lf - pos_);
    pos_ = lf + 1;
    // A kBom prefix and then one trailing carriage return are removed, so CRLF input works. Lines
    // left empty are skipped rather than returned.
    if (line.starts_with(kBom)) line.remove_prefix(kBom.size());
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) return line;
  }
  return std::nullopt;
}

bool is_request_method(std::string_view method) {
  return std::find(kRequestMethods.begin(), kRequestMethods.end(), method) != kRequestMethods.end();
}

bool is_standard_notification(std::string_view method) {
  return std::find(kNotifications.begin(), kNotifications.end(), method) != kNotifications.end();
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \uXXXX escape at `at`, or -1 when there is none there.
int32_t escaped_unit(std::string_view s, size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  int32_t unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int d = hex_digit(s[i]);
    if (d < 0) return -1;
    unit = unit << 4 | d;
  }
  return unit;
}

bool is_high_surrogate(int32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> mend_lone_surrogates(std::string_view line) {
  std::optional<std::string> mended;
  // Backslashes stand only inside strings in JSON, and each begins one escape: walking from one
  // escape to the next, an escaped backslash is passed over whole and never starts another.
  for (size_t at = line.find('\\'); at != std::string_view::npos; at = line.find('\\', at)) {
    const int32_t unit = escaped_unit(line, at);
    if (unit < 0) {
      // Any other escape, such as \n or \\, is two bytes long. Skipping both stops an escaped
      // backslash from being read as the start of a new escape.
      at += 2;
      continue;
    }
    // A high half followed directly by a low half is a proper pair and is passed over as twelve
    // bytes.
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(line, at + 6))) {
      at += 12;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      if (!mended) mended.emplace(line);
      mended->replace(at + 2, 4, "fffd");
    }
    at += 6;
  }
  // nullopt means the line needed no change.
  return mended;
}

Decoded decode(std::string_view line) {
  const std::optional<std::string> mended = mend_lone_surrogates(line);
  if (mended) line = *mended;
  Decoded d;
  // The fast path runs first. Any line it does not match completely is parsed normally.
  if (auto call = plain_tool_call(line)) {
    d.what = Decoded::What::Message;
    d.message = std::move(*call);
    return d;
  }
  auto parsed = json::parse(line);
  if (!parsed) return d;  // Skipped
  if (auto m = as_message(*parsed)) {
    d.what = Decoded::What::Message;
    d.message = std::move(*m);
    // The whole parsed value becomes the body, which id() and params() read from.
    d.message.body = std::move(*parsed);
    return d;
  }
  d.what = ignorable(*parsed) ? Decoded::What::Ignored : Decoded::What::Invalid;
  return d;
}

void append_string(std::string& out, std::string_view s) {
  // Most texts (base64 pictures, names) need no escape at all: copied as they are.
  const bool plain = std::all_of(
      s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (plain) {
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return;
  }
  // Anything else goes through the library, which escapes quotes, backslashes and control bytes.
  out += dump(json::Value(s));
}

std::string dump(const json::Value& v) {
  try {
    // error_handler_t::replace substitutes invalid UTF-8 instead of throwing. Any exception that
    // still escapes produces the literal null.
    return v.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

std::string dump(const nlohmann::ordered_json& v) {
  try {
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

std::string result_line(const json::Value& id, std::string_view result_json) {
  std::string out;
  append_result_line(out, id, result_json);
  return out;
}

void append_result_line(std::string& out, const json::Value& id, std::string_view result_json) {
  // The result text is copied in unchanged, so it must already be valid JSON.
  append_result_head(out, id);
  out += result_json;
  append_result_tail(out);
}

void append_result_head(std::string& out, const json::Value& id) {
  out += R"({"jsonrpc":"2.0","id":)";
  out += dump(id);
  // The head ends just after "result":, and the caller supplies the value and then the tail.
  out += R"(,"result":)";
}

std::string error_line(const json::Value* id, const ErrorRecord& error) {
  std::string out;
  append_error_line(out, id, error);
  return out;
}

void append_error_line(std::string& out, const json::Value* id, const ErrorRecord& error) {
  out += R"({"jsonrpc":"2.0",)";
  // The id member is omitted when the id is absent or null, for example
  // {"jsonrpc":"2.0","error":{...}}.
  if (id != nullptr && !id->is_null()) {
    out += R"("id":)";
    out += dump(*id);
    out += ',';
  }
  out += R"("error":{"code":)";
  out += std::to_string(error.code);
  out += R"(,"message":)";
  append_string(out, error.message);
  // data appears only when the record carries it.
  if (error.data) {
    out += R"(,"data":)";
    out += dump(*error.data);
  }
  out += "}}";
}

}  // namespace pixoria::mcp::framing
