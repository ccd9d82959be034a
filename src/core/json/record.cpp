/*
 * Converts between JSON values and record types, and words the messages about them: `parse` turns
 * text into a `Value` with a nesting cap, the number and string formatters spell values for error
 * and debug text, and each field type reads either from a parsed `Value` or straight from the text
 * through `PlainText`. A record's body is a span of `FieldOps`, whose type-erased callbacks read,
 * write, print and describe each field through an untyped record pointer. Every field they never
 * see is then settled by its presence rule. The plain-text readers accept only a narrow subset of
 * JSON (no escapes, no exponents, at most 18 digits, no repeated field) and answer `Got::Unsure`
 * to anything else. `SchemaGen` builds each referenced type once into its definitions and hands
 * out `$ref` links.
 */
#include "core/json/record.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <exception>

namespace pixoria::json {

namespace {

// Shortest round-trip digits of a scientific text ("-1.25e+05") laid out without an exponent.
std::string expand_scientific(std::string_view sci) {
  // The sign is moved to the output first so that the digit and exponent handling below only ever
  // sees a magnitude.
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  // Without an 'e' the exponent stays 0 and the whole text was taken as digits.
  int exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view ex = sci.substr(e + 1);
    if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
    // `from_chars` takes a leading '-' but not a '+', hence the strip above.
    std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
  }
  // Number of digits before the decimal point.
  const int point = exponent + 1;
  const int n = static_cast<int>(digits.size());
  // Example "1.5e-05": digits "15", exponent -5, point -4, giving "0." plus four zeros plus "15",
  // that is "0.000015".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
    out += ".0";
  } else {
    out += std::string_view(digits).substr(0, point);
    out += '.';
    out += std::string_view(digits).substr(point);
  }
  return out;
}

// `to_chars` in scientific format without a precision gives the shortest digits that read back to
// the same value.
template <class F>
std::string shortest_scientific(F v) {
  // 64 bytes exceed any scientific form of a float or double, so the pointer returned always marks
  // a complete text.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return std::string(buf, r.ptr);
}

void append_hex_escape(std::string& out, uint32_t cp) { out += fmt::format("\\u{{{:x}}}", cp); }

}  // namespace

namespace detail {
void append_integer(std::string& out, int64_t v) { out += fmt::format("{}", v); }
void append_integer(std::string& out, uint64_t v) { out += fmt::format("{}", v); }
}  // namespace detail

// Finite values always come out without an exponent, e.g. 1e16 becomes "10000000000000000.0"; NaN
// and the infinities get fixed words.
std::string display_double(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return expand_scientific(shortest_scientific(v));
}

// Unlike `display_double`, very small and very large magnitudes keep an exponent, written without
// '+' and leading zeros.
void debug_float(float v, std::string& out) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  const float a = std::fabs(v);
  // Zero is excluded so that it takes the positional form "0.0" and not "0e0".
  if (a != 0.0f && (a < 1e-4f || a >= 1e16f)) {
    // 1.5e-05 -> 1.5e-5, 1e+16 -> 1e16
    std::string s = shortest_scientific(v);
    const size_t e = s.find('e');
    out += s.substr(0, e + 1);
    std::string_view ex = std::string_view(s).substr(e + 1);
    if (ex[0] == '-') {
      out += '-';
      ex.remove_prefix(1);
    } else if (ex[0] == '+') {
      ex.remove_prefix(1);
    }
    while (ex.size() > 1 && ex[0] == '0') ex.remove_prefix(1);
    out += ex;
    return;
  }
  // Example 0.5f: "5e-01" has point 0, giving "0.5".
  out += expand_scientific(shortest_scientific(v));
}

void debug_string(std::string_view s, std::string& out) {
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // C0 controls and DEL that have no named escape.
        if (c < 0x20 || c == 0x7f) {
          append_hex_escape(out, c);
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
          // C1 control characters U+0080..U+009F
          append_hex_escape(out, static_cast<unsigned char>(s[i + 1]));
          // The continuation byte was consumed by the escape above, so it is stepped over.
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Names a value's kind, with its content for scalars, for use in messages such as "invalid type:
// string \"x\", expected a boolean".
std::string found(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return "null";
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<int64_t>());
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<uint64_t>());
    case Value::value_t::number_float:
      return "floating point `" + display_double(v.get<double>()) + "`";
    case Value::value_t::string: {
      std::string out = "string ";
      debug_string(v.get_ref<const std::string&>(), out);
      return out;
    }
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    case Value::value_t::binary:
      return "byte array";
  }
  // Reached only if the type is none of the cases listed.
  return "null";
}

// Both messages share the `found` wording and differ only in the leading word.
ReadError invalid_type(const Value& v, std::string_view expected) {
  return {"invalid type: " + found(v) + ", expected " + std::string(expected)};
}

ReadError invalid_value(const Value& v, std::string_view expected) {
  return {"invalid value: " + found(v) + ", expected " + std::string(expected)};
}

ReadError invalid_length(uint64_t length, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", length, expected)};
}

ReadError missing_field(std::string_view name) { return {fmt::format("missing field `{}`", name)}; }

// The list of allowed names is phrased by its count, e.g. three names give "expected one of `a`,
// `b`, `c`".
ReadError unknown_variant(std::string_view text, const std::vector<std::string_view>& names) {
  std::string msg = fmt::format("unknown variant `{}`, ", text);
  switch (names.size()) {
    case 0:
      msg += "there are no variants";
      break;
    case 1:
      msg += fmt::format("expected `{}`", names[0]);
      break;
    case 2:
      msg += fmt::format("expected `{}` or `{}`", names[0], names[1]);
      break;
    default:
      msg += "expected one of ";
      for (size_t i = 0; i < names.size(); ++i) {
        if (i) msg += ", ";
        msg += fmt::format("`{}`", names[i]);
      }
  }
  return {std::move(msg)};
}

// Singular for exactly one, e.g. 0 gives "0 elements in sequence".
std::string elements_in_sequence(size_t n) {
  return n == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", n);
}

std::string with_elements(std::string_view what, size_t n) {
  return fmt::format("{} with {} {}", what, n, n == 1 ? "element" : "elements");
}

// Example "pixel_art" becomes "PixelArt": underscores are dropped and the next ASCII lower-case
// letter is raised, as is the first; other characters pass unchanged.
std::string camel_case(std::string_view word) {
  std::string out;
  bool up = true;
  for (char c : word) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    up = false;
  }
  return out;
}

// Casting a double beyond the float range to float is undefined in C++, so out-of-range values are
// clamped here first.
float narrow_to_float(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and the next power of two: from there on, infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  // Values between the largest float and the halfway point round down to that float, and values
  // from the halfway point on become infinity.
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > kMax)
    return v >= kOverflow ? std::numeric_limits<float>::infinity() : static_cast<float>(kMax);
  if (v < -kMax)
    return v <= -kOverflow ? -std::numeric_limits<float>::infinity() : -static_cast<float>(kMax);
  return static_cast<float>(v);
}

// JSON has no NaN or infinity, so a non-finite float is written as null.
Value write_float(float v) {
  if (!std::isfinite(v)) return Value(nullptr);
  return Value(static_cast<double>(v));
}

// Any JSON number is accepted; integers are rounded to the nearest float, and doubles go through
// `narrow_to_float`.
ReadResult<float> F32::read(const Value& v, Route) {
  if (v.is_number_float()) return narrow_to_float(v.get<double>());
  if (v.is_number_unsigned()) return static_cast<float>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<float>(v.get<int64_t>());
  return std::unexpected(invalid_type(v, "f32"));
}

ReadResult<bool> Bool::read(const Value& v, Route) {
  if (v.is_boolean()) return v.get<bool>();
  return std::unexpected(invalid_type(v, "a boolean"));
}

ReadResult<std::string> Str::read(const Value& v, Route) {
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(invalid_type(v, "a string"));
}

// `next` only peeks, so a value that is not a number is refused before anything is consumed.
Got F32::read_plain(PlainText& p, float& out) {
  const char c = p.next();
  if (c != '-' && !(c >= '0' && c <= '9')) return detail::refused_kind(c);
  const auto n = p.number();
  if (!n) return Got::Unsure;
  // At most 18 digits are taken, so `digits` fits int64 and the negation cannot overflow; e.g.
  // "-3" gives -3.0f.
  if (n->whole) {
    // As the reader of values takes integers: signed when negative, unsigned otherwise.
    out = n->negative ? static_cast<float>(-static_cast<int64_t>(n->digits))
                      : static_cast<float>(n->digits);
    return Got::Value;
  }
  // A fractional number is read from its exact text, and the whole of that text must parse.
  double v = 0;
  const auto r = std::from_chars(n->text.data(), n->text.data() + n->text.size(), v);
  if (r.ec != std::errc() || r.ptr != n->text.data() + n->text.size()) return Got::Unsure;
  out = narrow_to_float(v);
  return Got::Value;
}

// The first letter picks the only word that can follow.
Got Bool::read_plain(PlainText& p, bool& out) {
  const char c = p.next();
  if (c != 't' && c != 'f') return detail::refused_kind(c);
  if (!p.word(c == 't' ? "true" : "false")) return Got::Unsure;
  out = c == 't';
  return Got::Value;
}

// `string` yields only printable ASCII text without backslashes, so the raw bytes are the value
// itself.
Got Str::read_plain(PlainText& p, std::string& out) {
  const char c = p.next();
  if (c != '"') return detail::refused_kind(c);
  const auto text = p.string();
  if (!text) return Got::Unsure;
  out.assign(*text);
  return Got::Value;
}

// ---- plain text ----

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Far below the depth the parser of values refuses.
constexpr int kPlainDepth = 32;
// So that every whole number fits 64 bits and every decimal is finite.
constexpr size_t kPlainDigits = 18;

}  // namespace

// Skips whitespace and returns the next character without consuming it, or 0 at the end.
char PlainText::next() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? text_[pos_] : 0;
}

// The end check keeps a request for '\0' from matching the 0 that `next` returns at the end of the
// text.
bool PlainText::take(char c) {
  if (next() != c || pos_ == text_.size()) return false;
  ++pos_;
  return true;
}

// The position moves past the closing quote only on success. On failure it stays on the opening
// quote.
std::optional<std::string_view> PlainText::string() {
  if (next() != '"') return std::nullopt;
  for (size_t i = pos_ + 1; i < text_.size(); ++i) {
    const auto c = static_cast<unsigned char>(text_[i]);
    if (c == '"') {
      const std::string_view s = text_.substr(pos_ + 1, i - pos_ - 1);
      pos_ = i + 1;
      return s;
    }
    // Controls, non-ASCII bytes and escapes are left to the full parser.
    if (c < 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
  }
  return std::nullopt;
}

// Takes an optional minus, an integer part without leading zeros and an optional fraction. Example
// "-0.25" gives negative, digits 0, three digits counted, not whole, text "-0.25". `digits` holds
// the integer part only, so a fractional number must be read from `text`.
std::optional<PlainText::Number> PlainText::number() {
  next();
  size_t i = pos_;
  Number n;
  if (i < text_.size() && text_[i] == '-') {
    n.negative = true;
    ++i;
  }
  const size_t first = i;
  while (i < text_.size() && is_digit(text_[i])) n.digits = n.digits * 10 + uint64_t(text_[i++] - '0');
  size_t count = i - first;
  // `count` is non-zero here, so `text_[first]` lies within the text.
  if (count == 0 || (text_[first] == '0' && count > 1)) return std::nullopt;
  if (i < text_.size() && text_[i] == '.') {
    const size_t frac = ++i;
    while (i < text_.size() && is_digit(text_[i])) ++i;
    if (i == frac) return std::nullopt;
    count += i - frac;
    n.whole = false;
  }
  // The limit counts integer and fraction digits together; an exponent is refused and not left
  // behind as trailing text.
  if (count > kPlainDigits || (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')))
    return std::nullopt;
  n.text = text_.substr(pos_, i - pos_);
  pos_ = i;
  return n;
}

// `substr` clamps at the end, so a word cut short by the end of the text simply fails to match.
bool PlainText::word(std::string_view w) {
  next();
  if (text_.substr(pos_, w.size()) != w) return false;
  pos_ += w.size();
  return true;
}

// Steps over one value of any kind. The position is restored on any failure, so callers may try
// another reading.
bool PlainText::skip_value(int depth) {
  const size_t start = pos_;
  const char c = next();
  bool ok = false;
  if (c == '"') {
    ok = string().has_value();
  } else if (c == '-' || is_digit(c)) {
    ok = number().has_value();
  } else if (c == 't' || c == 'f' || c == 'n') {
    ok = word(c == 't' ? "true" : c == 'f' ? "false" : "null");
  } else if ((c == '{' || c == '[') && depth < kPlainDepth) {
    const char close = c == '{' ? '}' : ']';
    ++pos_;
    ok = true;
    if (!take(close)) {
      do {
        if (c == '{' && (!string() || !take(':'))) {
          ok = false;
          break;
        }
        if (!skip_value(depth + 1)) {
          ok = false;
          break;
        }
      } while (take(','));
      ok = ok && take(close);
    }
  }
  // A partly skipped container would leave the position in the middle of it.
  if (!ok) pos_ = start;
  return ok;
}

// ---- record bodies ----

namespace detail {

// Each key fills the first field of that name, and the first read error is returned at once. Keys
// that match no field, and the `skip` key, are ignored. `fields` must not exceed kMaxFields, the
// size of `seen`.
std::optional<ReadError> read_object_body(std::span<const FieldOps> fields, void* out,
                                          const Value& obj, const std::string_view* skip,
                                          Route route) {
  std::array<bool, kMaxFields> seen{};
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    if (skip && key == *skip) continue;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      seen[i] = true;
      if (auto err = fields[i].read(fields[i].field, out, it.value(), route)) return err;
      break;
    }
  }
  // Missing required fields are errors, and any other missing field receives its fallback.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (seen[i]) continue;
    if (fields[i].presence == Presence::Required) return missing_field(fields[i].name);
    fields[i].fallback(fields[i].field, out);
  }
  return std::nullopt;
}

// On `Got::Unsure` the record may already be partly written. The caller must not use it.
Got read_plain_object(std::span<const FieldOps> fields, void* out, PlainText& p,
                      const std::string_view* skip) {
  if (!p.take('{')) return Got::Unsure;
  std::array<bool, kMaxFields> seen{};
  if (!p.take('}')) {
    do {
      const auto key = p.string();
      if (!key || !p.take(':')) return Got::Unsure;
      size_t i = 0;
      if (!skip || *key != *skip)
        while (i < fields.size() && fields[i].name != *key) ++i;
      else
        i = fields.size();
      // Unknown and skipped keys still have to be well-formed values, or the whole object is
      // unsure.
      if (i == fields.size()) {
        if (!p.skip_value()) return Got::Unsure;
        continue;
      }
      // Of duplicate keys the last counts: left to the reader of values.
      if (seen[i]) return Got::Unsure;
      seen[i] = true;
      if (fields[i].read_plain(fields[i].field, out, p) != Got::Value) return Got::Unsure;
    } while (p.take(','));
    if (!p.take('}')) return Got::Unsure;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (seen[i]) continue;
    if (fields[i].presence == Presence::Required) return Got::Unsure;
    fields[i].fallback(fields[i].field, out);
  }
  return Got::Value;
}

// Example: for {"kind":"rect","w":2} and key "kind" it yields "rect". Text that is not an object,
// a missing or repeated key, or a value that is not a plain string all yield nothing.
std::optional<std::string_view> plain_tag(PlainText& p, std::string_view key) {
  const size_t start = p.pos();
  std::optional<std::string_view> tag;
  bool ok = p.take('{');
  if (ok && !p.take('}')) {
    do {
      const auto k = p.string();
      ok = k && p.take(':');
      // A second occurrence of the key makes the tag ambiguous, so it fails.
      if (ok && *k == key) {
        ok = !tag;
        if (ok) tag = p.string();
        ok = ok && tag;
      } else if (ok) {
        ok = p.skip_value();
      }
    } while (ok && p.take(','));
    ok = ok && p.take('}');
  }
  // The position is always restored, so the object can afterwards be read in full.
  p.seek(start);
  return ok ? tag : std::nullopt;
}

// Fields are matched by position from `arr[first]` on, and `first` must not exceed the array size.
std::optional<ReadError> read_array_body(std::span<const FieldOps> fields, void* out,
                                         const Value& arr, size_t first, Route route,
                                         const Expecting& expecting) {
  // `k` is the number of elements left for the fields.
  const size_t k = arr.size() - first;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldOps& f = fields[i];
    if (i < k) {
      if (auto err = f.read(f.field, out, arr[first + i], route)) return err;
    } else if (f.presence == Presence::Required || f.presence == Presence::Nullable) {
      std::string what = expecting.tag.empty() ? "struct " + std::string(expecting.owner)
                                               : "struct variant " + std::string(expecting.owner) +
                                                     "::" + camel_case(expecting.tag);
      return invalid_length(i, with_elements(what, fields.size()));
    } else {
      f.fallback(f.field, out);
    }
  }
  // Extra elements are reported only after every field was read, and the wording depends on the
  // route.
  if (k > fields.size()) {
    return invalid_length(k, route == Route::Direct ? std::string("fewer elements in array")
                                                    : elements_in_sequence(fields.size()));
  }
  return std::nullopt;
}

// Every field is written, defaulted ones included, under its own name.
Value write_body(std::span<const FieldOps> fields, const void* record) {
  Value obj = Value::object();
  for (const auto& f : fields) obj[std::string(f.name)] = f.write(f.field, record);
  return obj;
}

// Example output "Name { a: 1, b: 2 }", or just "Name" for a record without fields.
void debug_body(std::span<const FieldOps> fields, const void* record, std::string_view name,
                std::string& out) {
  out += name;
  if (fields.empty()) return;
  out += " { ";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ", ";
    out += fields[i].name;
    out += ": ";
    fields[i].debug(fields[i].field, record, out);
  }
  out += " }";
}

// Defaulted fields show their written default and optional ones a null default. Only required
// fields go into "required", an array created on its first push.
Value schema_body(std::span<const FieldOps> fields, SchemaGen& gen) {
  Value s = {{"type", "object"}};
  for (const auto& f : fields) {
    Value frag = f.schema(f.field, gen);
    describe(frag, f.description);
    if (f.presence == Presence::Defaulted) frag["default"] = f.written_default(f.field);
    if (f.presence == Presence::Optional) frag["default"] = nullptr;
    s["properties"][std::string(f.name)] = std::move(frag);
    if (f.presence == Presence::Required) s["required"].push_back(f.name);
  }
  return s;
}

// The tag key is a required constant string and is listed before the body's required fields.
Value tagged_variant_schema(std::span<const FieldOps> fields, SchemaGen& gen,
                            std::string_view tag_key, std::string_view tag,
                            std::string_view description) {
  Value s = schema_body(fields, gen);
  s["type"] = "object";
  s["properties"][std::string(tag_key)] = {{"type", "string"}, {"const", tag}};
  Value required = Value::array({tag_key});
  if (s.contains("required"))
    for (auto& r : s["required"]) required.push_back(std::move(r));
  s["required"] = std::move(required);
  describe(s, description);
  return s;
}

}  // namespace detail

// ---- schema ----

Value SchemaGen::reference(std::string_view name, std::string_view id, Builder build) {
  // An id is built only once; every later request, and every request made while it is being built,
  // gets just the reference.
  if (ids_.find(id) == ids_.end()) {
    // Registered before building, so a type that reaches itself ends in a reference.
    ids_.emplace(id);
    Value body = build(*this);
    defs_[std::string(name)] = std::move(body);
  }
  // The definition is stored under `name`, and every call returns a `$ref` to it, including the
  // first.
  return {{"$ref", "#/$defs/" + std::string(name)}};
}

// Makes a schema also accept null. Composite schemas are wrapped in an anyOf with null, while a
// plain type gains "null", e.g. "integer" becomes ["integer","null"].
Value nullable_form(Value fragment) {
  for (const char* k : {"$ref", "anyOf", "oneOf", "allOf", "if"}) {
    if (fragment.contains(k)) {
      return {{"anyOf", Value::array({std::move(fragment), {{"type", "null"}}})}};
    }
  }
  // Without a "type" the fragment is returned unchanged.
  auto it = fragment.find("type");
  if (it == fragment.end()) return fragment;
  if (it->is_string()) {
    if (*it != "null") *it = Value::array({*it, "null"});
  } else if (it->is_array()) {
    bool has_null = false;
    for (const auto& t : *it) has_null = has_null || t == "null";
    if (!has_null) it->push_back("null");
  }
  return fragment;
}

// An empty text adds no description key.
void describe(Value& schema, std::string_view text) {
  if (!text.empty()) schema["description"] = text;
}

// ---- text ----

namespace {

// The DOM builder of the library with a cap on nesting, so that deep outside input is refused
// before it is built.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Value> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Value>;
  // The `false` turns off the base's exceptions on parse errors. They are recorded, and `parse`
  // reads them back through `is_errored` and `message`.
  DepthLimitedBuilder(Value& root, size_t max_depth) : Base(root, false), max_depth_(max_depth) {}

  // The depth is counted before the base builds the container, so a refused level is never
  // created.
  bool start_object(std::size_t len) { return enter() && Base::start_object(len); }
  bool start_array(std::size_t len) { return enter() && Base::start_array(len); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  // Only the first message is kept, so the caller sees the earliest failure.
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    if (message_.empty()) message_ = ex.what();
    return Base::parse_error(position, token, ex);
  }
  const std::string& message() const { return message_; }

 private:
  // Example max_depth 2: the third opening bracket of "[[[" makes depth 3 and is refused with
  // "nesting deeper than 2 levels".
  bool enter() {
    if (++depth_ > max_depth_) {
      message_ = fmt::format("nesting deeper than {} levels", max_depth_);
      return false;
    }
    return true;
  }
  size_t max_depth_;
  size_t depth_ = 0;
  std::string message_;
};

}  // namespace

// Failures are returned as a `ReadError` and not thrown, and exceptions from inside the library
// are caught and turned into errors too.
ReadResult<Value> parse(std::string_view text, size_t max_depth) {
  // The library's lexer takes a NUL byte for the end of the text and would read a value from the
  // bytes before it alone. JSON never holds a raw NUL, so a text with one is no JSON at all.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(ReadError{fmt::format("NUL byte at offset {}", nul)});
  }
  try {
    Value root;
    DepthLimitedBuilder builder(root, max_depth);
    const bool ok = Value::sax_parse(text.begin(), text.end(), &builder);
    // `sax_parse` reports false when a callback stopped it, and `is_errored` covers syntax errors.
    if (!ok || builder.is_errored()) {
      return std::unexpected(
          ReadError{builder.message().empty() ? std::string("invalid JSON") : builder.message()});
    }
    return root;
  } catch (const std::exception& e) {
    return std::unexpected(ReadError{e.what()});
  }
}

// Compact output in which invalid UTF-8 is replaced with U+FFFD instead of throwing; any other
// exception gives "null".
std::string dump(const Value& v) {
  try {
    return v.dump(-1, ' ', false, Value::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

}  // namespace pixoria::json
