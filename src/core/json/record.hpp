#pragma once
// The record machinery: one declaration table per record, enumeration and union drives the JSON
// reader (object and positional forms, defaults, keys in byte order, exact messages), the writer,
// the debug text and the JSON Schema generator.
//
// A record (declared next to its type; the fields in declaration order, which is also the
// positional order):
//
//   template <> struct pixoria::json::Record<CycleRange> {
//     static constexpr std::string_view name = "CycleRange";  // messages and "$defs" key
//     static constexpr std::string_view id = "pixoria_core::document::CycleRange";
//     static constexpr std::string_view description = "Plage de cycle ...";  // "" for none
//     static inline const auto fields = std::tuple{
//         required("low", &CycleRange::low),
//         required("rate", &CycleRange::rate, "Pas par seconde ..."),  // French description
//         defaulted("active", &CycleRange::active, true),
//         optional("size", &Line::size),     // std::optional: none when absent, "default": null
//         nullable("seed", &Params::seed)};  // std::optional: none when absent from an object,
//   };                                       // but a positional array must hold it; no default
//
// The codec of a field follows from its member type (int32_t i32, uint8_t u8, uint16_t u16,
// uint32_t u32, uint64_t u64, float f32, bool, std::string, std::vector, std::optional,
// std::array<T, N> and std::pair<T, T> for [x, y] pairs, declared types); name another as the first
// template argument: required<Usize>("index", &GotoFrame::index) for a size.
//
// An enumeration of words:  Enum<E> { name, id, description,
//                                     static constexpr std::array<Word<E>, n> words =
//                                         {{{E::Flow, "flow", "Eau qui coule ..."}, ...}}; }
// A tagged union:           Tagged<T> { name, id, description, tag_key = "op";
//                                       using variant = std::variant<Clear, Line, ...>;
//                                       variants = {{{"clear", "Efface ..."}, ...}} (index order);
//                                       get(const T&) -> const variant&; make(variant) -> T; }
//                           with a Record<Alt> holding `fields` (only) for each alternative.
// An untagged union:        Untagged<T> { name, id, description; using variant;
//                                         alternatives = {"Index", "Text"} (debug names);
//                                         get; make; }
// Any struct with `type`, read, write, debug, schema (and definition) is a codec as well.
//
// Then, for T and for lists and optionals of T:
//   json::read<T>(value[, Route])  -> ReadResult<T> (the message in .error().message)
//   json::write(t) -> Value;  json::debug(t) -> "Stamp { x: 10, y: 20 }"
//   json::schema<T>(gen) -> fragment or {"$ref"}; json::definition<T>(gen) -> body;
//   json::schema_document<T>() -> body with "$defs" and "$schema".
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pixoria::json {

using Value = nlohmann::json;

// Where a value is read from. Direct: straight from a parsed value (tool parameters, zones).
// Buffered: from a body that a tagged union set aside (the fields of an operation, of a shape):
// enumerators also take {"word": {}}, a tag may be a variant index, and an array that runs long
// is "<n> elements in sequence" rather than "fewer elements in array".
enum class Route : uint8_t { Direct, Buffered };

struct ReadError {
  std::string message;
  bool operator==(const ReadError&) const = default;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// ---- message texts ----

// How a found value is named: null, boolean `true`, integer `7`, floating point `2.5`,
// string "…", sequence, map.
std::string found(const Value& v);
ReadError invalid_type(const Value& v, std::string_view expected);
ReadError invalid_value(const Value& v, std::string_view expected);
ReadError invalid_length(uint64_t length, std::string_view expected);
ReadError missing_field(std::string_view name);
ReadError unknown_variant(std::string_view text, const std::vector<std::string_view>& names);
// "<n> elements in sequence", "1 element in sequence".
std::string elements_in_sequence(size_t n);
// "<what> with <n> elements", "<what> with 1 element".
std::string with_elements(std::string_view what, size_t n);
// flip_x -> FlipX, rot90 -> Rot90.
std::string camel_case(std::string_view word);

// Shortest decimal that reads back as the same number, never an exponent, ".0" when whole.
std::string display_double(double v);
// Debug forms: quoted string with \" \\ \n \r \t \0 and \u{..} escapes; a float as its shortest
// 32-bit digits, ".0" when whole, an exponent below 1e-4 or from 1e16 on.
void debug_string(std::string_view s, std::string& out);
void debug_float(float v, std::string& out);

// A 32-bit float as JSON: widened exactly to double; null when not finite.
Value write_float(float v);
// Nearest 32-bit float; beyond the float range the infinity of its sign.
float narrow_to_float(double v);

// Outside text to a value, refusing nesting deeper than `max_depth`. Never throws.
ReadResult<Value> parse(std::string_view text, size_t max_depth = 512);
// Compact text; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump(const Value& v);

// ---- the quick reader ----
//
// Reads a value straight from JSON text of a plain form (strings of printable ASCII without
// escapes, numbers without exponent, records as objects, enumerations as words, shallow nesting),
// walking the same tables as the reader of values. It decides no message: whatever it is not sure
// to read exactly as json::read would makes it give up, and the caller then parses the text and
// reads the value (json::read_plain<T> below).

// What reading one value from plain text came to.
enum class Got : uint8_t {
  Value,     // read, the cursor past it
  Mismatch,  // the reader of values refuses it as well (an untagged union tries the next form)
  Unsure,    // not of the plain form, or a case left to the reader of values
};

// A cursor over the text. Each reader skips the white space before its token and takes nothing
// when it fails.
class PlainText {
 public:
  explicit PlainText(std::string_view text) : text_(text) {}
  size_t pos() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }
  std::string_view text() const { return text_; }
  // The first byte of the next token, or 0 at the end.
  char next();
  bool take(char c);
  bool at_end() { return next() == 0; }
  // A string of printable ASCII without escapes.
  std::optional<std::string_view> string();
  // A number without exponent and of at most 18 digits.
  struct Number {
    bool negative = false;
    bool whole = true;     // no fraction
    uint64_t digits = 0;   // the integer's magnitude when whole
    std::string_view text;  // the number as written
  };
  std::optional<Number> number();
  bool word(std::string_view w);  // true, false or null
  // Any plain value (nested at most a few dozen deep), checked and passed over.
  bool skip_value(int depth = 0);

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// ---- schema generator ----

inline constexpr std::string_view kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// One schema document being generated: named types become references, and each body is built
// once and kept under "$defs" in byte order of the names.
class SchemaGen {
 public:
  using Builder = Value (*)(SchemaGen&);
  // {"$ref": "#/$defs/<name>"}; the first time `id` is met, its body is built and registered.
  Value reference(std::string_view name, std::string_view id, Builder build);
  const Value& definitions() const { return defs_; }
  bool has_definitions() const { return !defs_.empty(); }

 private:
  Value defs_ = Value::object();
  std::set<std::string, std::less<>> ids_;
};

// The nullable form: a reference (or a combinator) wrapped in "anyOf" with {"type": "null"};
// otherwise "null" added to "type".
Value nullable_form(Value fragment);
// Adds "description" unless the text is empty.
void describe(Value& schema, std::string_view text);

// ---- declarations, specialised per type ----

template <class T>
struct Record {};
template <class E>
struct Enum {};
template <class T>
struct Tagged {};
template <class T>
struct Untagged {};

// Whether an enumeration's word table lists its values in index order: messages and schemas list
// the words in table order, which must then be the index order (checked by static_assert).
template <class E>
constexpr bool words_in_index_order() {
  const auto& words = Enum<E>::words;
  for (size_t i = 0; i < words.size(); ++i)
    if (static_cast<size_t>(words[i].value) != i) return false;
  return true;
}

template <class E>
struct Word {
  E value;
  std::string_view word;
  std::string_view description = {};
};

struct Variant {
  std::string_view tag;
  std::string_view description = {};
};

template <class T>
concept HasRecord = requires {
  Record<T>::fields;
};
template <class T>
concept HasEnum = requires {
  Enum<T>::words;
};
template <class T>
concept HasTagged = requires {
  Tagged<T>::variants;
};
template <class T>
concept HasUntagged = requires {
  typename Untagged<T>::variant;
};

// ---- codecs: how one declared type is read, written, shown and schematised ----

template <class T>
struct CodecOf {};
template <class T>
using codec_t = typename CodecOf<T>::type;

namespace detail {

template <class T>
ReadResult<T> read_int(const Value& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (std::in_range<T>(u)) return static_cast<T>(u);
    return std::unexpected(invalid_value(v, expected));
  }
  if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    if (std::in_range<T>(i)) return static_cast<T>(i);
    return std::unexpected(invalid_value(v, expected));
  }
  return std::unexpected(invalid_type(v, expected));
}

template <size_t N, class F>
constexpr bool each_index(F&& f) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return (f(std::integral_constant<size_t, I>{}) && ...);
  }
  (std::make_index_sequence<N>{});
}

void append_integer(std::string& out, int64_t v);
void append_integer(std::string& out, uint64_t v);

// The quick reading of codec C, or Unsure for a codec that has none.
template <class C>
Got plain_read(PlainText& p, typename C::type& out) {
  if constexpr (requires { C::read_plain(p, out); })
    return C::read_plain(p, out);
  else
    return Got::Unsure;
}

// A reader that met a token of a kind it does not take: a mismatch when the token starts a
// value, unsure otherwise.
inline Got refused_kind(char c) {
  const bool starts_value = c == '"' || c == '{' || c == '[' || c == 't' || c == 'f' || c == 'n' ||
                            c == '-' || (c >= '0' && c <= '9');
  return starts_value ? Got::Mismatch : Got::Unsure;
}

}  // namespace detail

// Integers: `Expected` is the word of the messages, `Format` the schema's "format".
template <class T, class Names>
struct IntCodec {
  using type = T;
  static ReadResult<T> read(const Value& v, Route) {
    return detail::read_int<T>(v, Names::expected);
  }
  static Got read_plain(PlainText& p, T& out) {
    const char c = p.next();
    if (c != '-' && !(c >= '0' && c <= '9')) return detail::refused_kind(c);
    const auto n = p.number();
    if (!n) return Got::Unsure;
    if (!n->whole) return Got::Mismatch;  // a float is no integer
    if (n->negative) {
      const int64_t v = -static_cast<int64_t>(n->digits);
      if (!std::in_range<T>(v)) return Got::Mismatch;
      out = static_cast<T>(v);
    } else {
      if (!std::in_range<T>(n->digits)) return Got::Mismatch;
      out = static_cast<T>(n->digits);
    }
    return Got::Value;
  }
  static Value write(const T& v) { return Value(v); }
  static void debug(const T& v, std::string& out) {
    if constexpr (std::is_signed_v<T>)
      detail::append_integer(out, static_cast<int64_t>(v));
    else
      detail::append_integer(out, static_cast<uint64_t>(v));
  }
  static Value schema(SchemaGen&) {
    Value s = {{"type", "integer"}, {"format", Names::format}};
    if constexpr (std::is_unsigned_v<T>) {
      s["minimum"] = 0;
      if constexpr (sizeof(T) < 4) s["maximum"] = std::numeric_limits<T>::max();
    }
    return s;
  }
};

namespace names {
struct I32 {
  static constexpr std::string_view expected = "i32", format = "int32";
};
struct U8 {
  static constexpr std::string_view expected = "u8", format = "uint8";
};
struct U16 {
  static constexpr std::string_view expected = "u16", format = "uint16";
};
struct U32 {
  static constexpr std::string_view expected = "u32", format = "uint32";
};
struct U64 {
  static constexpr std::string_view expected = "u64", format = "uint64";
};
struct Usize {
  static constexpr std::string_view expected = "usize", format = "uint";
};
}  // namespace names

using I32 = IntCodec<int32_t, names::I32>;
using U8 = IntCodec<uint8_t, names::U8>;
using U16 = IntCodec<uint16_t, names::U16>;
using U32 = IntCodec<uint32_t, names::U32>;
using U64 = IntCodec<uint64_t, names::U64>;
// A size: read like u64, named "usize" and published as "format" "uint". Select it per field:
// json::required<json::Usize>("index", &GotoFrame::index).
using Usize = IntCodec<uint64_t, names::Usize>;

struct F32 {
  using type = float;
  static ReadResult<float> read(const Value& v, Route);
  static Got read_plain(PlainText& p, float& out);
  static Value write(const float& v) { return write_float(v); }
  static void debug(const float& v, std::string& out) { debug_float(v, out); }
  static Value schema(SchemaGen&) { return {{"type", "number"}, {"format", "float"}}; }
};

struct Bool {
  using type = bool;
  static ReadResult<bool> read(const Value& v, Route);
  static Got read_plain(PlainText& p, bool& out);
  static Value write(const bool& v) { return Value(v); }
  static void debug(const bool& v, std::string& out) { out += v ? "true" : "false"; }
  static Value schema(SchemaGen&) { return {{"type", "boolean"}}; }
};

struct Str {
  using type = std::string;
  static ReadResult<std::string> read(const Value& v, Route);
  static Got read_plain(PlainText& p, std::string& out);
  static Value write(const std::string& v) { return Value(v); }
  static void debug(const std::string& v, std::string& out) { debug_string(v, out); }
  static Value schema(SchemaGen&) { return {{"type", "string"}}; }
};

template <class C>
struct List {
  using type = std::vector<typename C::type>;
  static ReadResult<type> read(const Value& v, Route route) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    type out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto r = C::read(e, route);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }
  static Got read_plain(PlainText& p, type& out) {
    if (!p.take('[')) return detail::refused_kind(p.next());
    out.clear();
    if (p.take(']')) return Got::Value;
    do {
      typename C::type e{};
      if (const Got g = detail::plain_read<C>(p, e); g != Got::Value) return g;
      out.push_back(std::move(e));
    } while (p.take(','));
    return p.take(']') ? Got::Value : Got::Unsure;
  }
  static Value write(const type& v) {
    Value a = Value::array();
    for (const auto& e : v) a.push_back(C::write(e));
    return a;
  }
  static void debug(const type& v, std::string& out) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      C::debug(v[i], out);
    }
    out += ']';
  }
  static Value schema(SchemaGen& gen) { return {{"type", "array"}, {"items", C::schema(gen)}}; }
};

// Exactly N elements ([x, y] pairs and the like).
template <class C, size_t N>
struct Array {
  using type = std::array<typename C::type, N>;
  static std::string expected() { return "an array of length " + std::to_string(N); }
  static ReadResult<type> read(const Value& v, Route route) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, expected()));
    type out{};
    size_t k = v.size();
    for (size_t i = 0; i < N && i < k; ++i) {
      auto r = C::read(v[i], route);
      if (!r) return std::unexpected(std::move(r.error()));
      out[i] = std::move(*r);
    }
    if (k < N) return std::unexpected(invalid_length(k, expected()));
    if (k > N) {
      return std::unexpected(invalid_length(k, route == Route::Direct
                                                   ? std::string("fewer elements in array")
                                                   : elements_in_sequence(N)));
    }
    return out;
  }
  // Any other length is refused by the reader of values.
  static Got read_plain(PlainText& p, type& out) {
    if (!p.take('[')) return detail::refused_kind(p.next());
    for (size_t i = 0; i < N; ++i) {
      if (i > 0 && !p.take(',')) return p.next() == ']' ? Got::Mismatch : Got::Unsure;
      if (i == 0 && p.next() == ']') return Got::Mismatch;
      if (const Got g = detail::plain_read<C>(p, out[i]); g != Got::Value) return g;
    }
    if (p.take(']')) return Got::Value;
    return p.next() == ',' ? Got::Mismatch : Got::Unsure;
  }
  static Value write(const type& v) {
    Value a = Value::array();
    for (const auto& e : v) a.push_back(C::write(e));
    return a;
  }
  static void debug(const type& v, std::string& out) {
    out += '[';
    for (size_t i = 0; i < N; ++i) {
      if (i) out += ", ";
      C::debug(v[i], out);
    }
    out += ']';
  }
  static Value schema(SchemaGen& gen) {
    return {{"type", "array"}, {"items", C::schema(gen)}, {"minItems", N}, {"maxItems", N}};
  }
};

// A pair of one type, as the array [first, second]: read, written and described as Array<C, 2>.
template <class C>
struct Pair {
  using type = std::pair<typename C::type, typename C::type>;
  using array = Array<C, 2>;
  static ReadResult<type> read(const Value& v, Route route) {
    auto r = array::read(v, route);
    if (!r) return std::unexpected(std::move(r.error()));
    return type{std::move((*r)[0]), std::move((*r)[1])};
  }
  static Got read_plain(PlainText& p, type& out) {
    typename array::type both{};
    const Got g = array::read_plain(p, both);
    if (g == Got::Value) out = type{std::move(both[0]), std::move(both[1])};
    return g;
  }
  static Value write(const type& v) { return array::write({v.first, v.second}); }
  static void debug(const type& v, std::string& out) { array::debug({v.first, v.second}, out); }
  static Value schema(SchemaGen& gen) { return array::schema(gen); }
};

// Null is none; anything else is read as C.
template <class C>
struct Opt {
  using type = std::optional<typename C::type>;
  static ReadResult<type> read(const Value& v, Route route) {
    if (v.is_null()) return type{};
    auto r = C::read(v, route);
    if (!r) return std::unexpected(std::move(r.error()));
    return type{std::move(*r)};
  }
  static Got read_plain(PlainText& p, type& out) {
    if (p.next() == 'n') {
      if (!p.word("null")) return Got::Unsure;
      out.reset();
      return Got::Value;
    }
    typename C::type v{};
    const Got g = detail::plain_read<C>(p, v);
    if (g == Got::Value) out = std::move(v);
    return g;
  }
  static Value write(const type& v) { return v ? C::write(*v) : Value(nullptr); }
  static void debug(const type& v, std::string& out) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    C::debug(*v, out);
    out += ')';
  }
  static Value schema(SchemaGen& gen) { return nullable_form(C::schema(gen)); }
};

template <>
struct CodecOf<int32_t> {
  using type = I32;
};
template <>
struct CodecOf<uint8_t> {
  using type = U8;
};
template <>
struct CodecOf<uint16_t> {
  using type = U16;
};
template <>
struct CodecOf<uint32_t> {
  using type = U32;
};
template <>
struct CodecOf<uint64_t> {
  using type = U64;
};
template <>
struct CodecOf<float> {
  using type = F32;
};
template <>
struct CodecOf<bool> {
  using type = Bool;
};
template <>
struct CodecOf<std::string> {
  using type = Str;
};
template <class T>
struct CodecOf<std::vector<T>> {
  using type = List<codec_t<T>>;
};
template <class T>
struct CodecOf<std::optional<T>> {
  using type = Opt<codec_t<T>>;
};
template <class T, size_t N>
struct CodecOf<std::array<T, N>> {
  using type = Array<codec_t<T>, N>;
};
template <class T>
struct CodecOf<std::pair<T, T>> {
  using type = Pair<codec_t<T>>;
};

// Whether a codec has a writer (operations are read, never written).
template <class C>
inline constexpr bool writable = requires(const typename C::type& v) {
  C::write(v);
};
template <class C>
inline constexpr bool writable<List<C>> = writable<C>;
template <class C>
inline constexpr bool writable<Opt<C>> = writable<C>;
template <class C, size_t N>
inline constexpr bool writable<Array<C, N>> = writable<C>;
template <class C>
inline constexpr bool writable<Pair<C>> = writable<C>;

// ---- fields ----

enum class Presence : uint8_t {
  Required,   // must be present (a positional array that ends before it fails)
  Defaulted,  // takes its default when absent; null is refused by its type; publishes "default"
  Optional,   // none when absent (object or positional) or null; publishes "default": null
  Nullable,   // none when absent from an object or null; a positional array must still hold it
};

template <class T, class M, class C>
struct Field {
  using record_type = T;
  using member_type = M;
  using codec = C;
  std::string_view name;
  M T::*member;
  Presence presence;
  M fallback;  // the default of a Defaulted field; none for Optional and Nullable
  std::string_view description;
};

namespace detail {
template <class C, class M>
using field_codec = std::conditional_t<std::is_void_v<C>, codec_t<M>, C>;

template <class C, class T, class M>
constexpr Field<T, M, field_codec<C, M>> make_field(std::string_view name, M T::*m, Presence p,
                                                    M fallback, std::string_view description) {
  static_assert(std::is_same_v<typename field_codec<C, M>::type, M>,
                "the codec does not read the member's type");
  return {name, m, p, std::move(fallback), description};
}

template <class M>
inline constexpr bool is_optional = false;
template <class M>
inline constexpr bool is_optional<std::optional<M>> = true;
}  // namespace detail

template <class C = void, class T, class M>
constexpr auto required(std::string_view name, M T::*m, std::string_view description = {}) {
  return detail::make_field<C>(name, m, Presence::Required, M{}, description);
}

template <class C = void, class T, class M, class D>
constexpr auto defaulted(std::string_view name, M T::*m, D&& value,
                         std::string_view description = {}) {
  return detail::make_field<C>(name, m, Presence::Defaulted, M(std::forward<D>(value)),
                               description);
}

template <class C = void, class T, class M>
constexpr auto optional(std::string_view name, M T::*m, std::string_view description = {}) {
  static_assert(detail::is_optional<M>, "an optional field holds a std::optional");
  return detail::make_field<C>(name, m, Presence::Optional, M{}, description);
}

template <class C = void, class T, class M>
constexpr auto nullable(std::string_view name, M T::*m, std::string_view description = {}) {
  static_assert(detail::is_optional<M>, "a nullable field holds a std::optional");
  return detail::make_field<C>(name, m, Presence::Nullable, M{}, description);
}

// ---- record bodies, shared by records and the variants of tagged unions ----
//
// The walk over a body is compiled once (record.cpp) over a table of small per-field functions,
// so that forty operations do not each stamp out their own copy of the reader.

namespace detail {

struct FieldOps {
  std::string_view name;
  Presence presence;
  std::string_view description;
  const void* field;
  std::optional<ReadError> (*read)(const void* field, void* record, const Value& v, Route route);
  Got (*read_plain)(const void* field, void* record, PlainText& text);
  void (*fallback)(const void* field, void* record);
  Value (*write)(const void* field, const void* record);
  void (*debug)(const void* field, const void* record, std::string& out);
  Value (*schema)(const void* field, SchemaGen& gen);
  Value (*written_default)(const void* field);
};

template <class F>
struct FieldThunks {
  using T = typename F::record_type;
  using C = typename F::codec;
  static const F& f(const void* p) { return *static_cast<const F*>(p); }
  static std::optional<ReadError> read(const void* p, void* rec, const Value& v, Route route) {
    auto r = C::read(v, route);
    if (!r) return std::move(r.error());
    static_cast<T*>(rec)->*(f(p).member) = std::move(*r);
    return std::nullopt;
  }
  static Got read_plain(const void* p, void* rec, PlainText& text) {
    return plain_read<C>(text, static_cast<T*>(rec)->*(f(p).member));
  }
  static void fallback(const void* p, void* rec) {
    static_cast<T*>(rec)->*(f(p).member) = f(p).fallback;
  }
  static Value write(const void* p, const void* rec) {
    if constexpr (writable<C>)
      return C::write(static_cast<const T*>(rec)->*(f(p).member));
    else
      return Value(nullptr);
  }
  static void debug(const void* p, const void* rec, std::string& out) {
    C::debug(static_cast<const T*>(rec)->*(f(p).member), out);
  }
  static Value schema(const void*, SchemaGen& gen) { return C::schema(gen); }
  static Value written_default(const void* p) {
    if constexpr (writable<C>)
      return C::write(f(p).fallback);
    else
      return Value(nullptr);
  }
};

inline constexpr size_t kMaxFields = 64;

// The field table of a record (or of a variant's record) T, built once.
template <class T>
std::span<const FieldOps> fields_of() {
  static const auto table = []<size_t... I>(std::index_sequence<I...>) {
    const auto& fields = Record<T>::fields;
    static_assert(sizeof...(I) <= kMaxFields, "too many fields in one record");
    return std::array<FieldOps, sizeof...(I)>{FieldOps{
        std::get<I>(fields).name, std::get<I>(fields).presence, std::get<I>(fields).description,
        &std::get<I>(fields),
        &FieldThunks<std::remove_cvref_t<decltype(std::get<I>(fields))>>::read,
        &FieldThunks<std::remove_cvref_t<decltype(std::get<I>(fields))>>::read_plain,
        &FieldThunks<std::remove_cvref_t<decltype(std::get<I>(fields))>>::fallback,
        &FieldThunks<std::remove_cvref_t<decltype(std::get<I>(fields))>>::write,
        &FieldThunks<std::remove_cvref_t<decltype(std::get<I>(fields))>>::debug,
        &FieldThunks<std::remove_cvref_t<decltype(std::get<I>(fields))>>::schema,
        &FieldThunks<std::remove_cvref_t<decltype(std::get<I>(fields))>>::written_default}...};
  }
  (std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>>{});
  return table;
}

// Who a short positional array is reported against: "struct <owner>", or with a tag
// "struct variant <owner>::<Tag>".
struct Expecting {
  std::string_view owner;
  std::string_view tag = {};
};

// The entries of an object in byte order of their keys, `skip` (a tag) left out.
std::optional<ReadError> read_object_body(std::span<const FieldOps> fields, void* out,
                                          const Value& obj, const std::string_view* skip,
                                          Route route);
// The quick reading of an object body: Value or Unsure (duplicate keys, a missing field and any
// field not read are left to the reader of values). Unknown keys and `skip` are passed over.
Got read_plain_object(std::span<const FieldOps> fields, void* out, PlainText& p,
                      const std::string_view* skip);
// The plain-string value of `key` in the object that comes next, the cursor left where it was;
// nothing when the object is not plain, lacks the key or holds it twice.
std::optional<std::string_view> plain_tag(PlainText& p, std::string_view key);
// The elements of an array from `first` on, one per field in declaration order.
std::optional<ReadError> read_array_body(std::span<const FieldOps> fields, void* out,
                                         const Value& arr, size_t first, Route route,
                                         const Expecting& expecting);
Value write_body(std::span<const FieldOps> fields, const void* record);
void debug_body(std::span<const FieldOps> fields, const void* record, std::string_view name,
                std::string& out);
// "type" "object" with "properties" and "required" in declaration order.
Value schema_body(std::span<const FieldOps> fields, SchemaGen& gen);
// A variant of a tagged union: its record form, then "type" "object", the tag's "const" property
// and the tag first in "required".
Value tagged_variant_schema(std::span<const FieldOps> fields, SchemaGen& gen,
                            std::string_view tag_key, std::string_view tag,
                            std::string_view description);

template <class T>
ReadResult<T> read_body(const Value& v, bool array, size_t first, const std::string_view* skip,
                        Route route, const Expecting& expecting) {
  T out{};
  auto err = array ? read_array_body(fields_of<T>(), &out, v, first, route, expecting)
                   : read_object_body(fields_of<T>(), &out, v, skip, route);
  if (err) return std::unexpected(std::move(*err));
  return out;
}

}  // namespace detail

// ---- records ----

template <class T>
struct RecordCodec {
  using type = T;
  using D = Record<T>;
  static ReadResult<T> read(const Value& v, Route route) {
    if (v.is_object() || v.is_array())
      return detail::read_body<T>(v, v.is_array(), 0, nullptr, route, {D::name});
    return std::unexpected(invalid_type(v, "struct " + std::string(D::name)));
  }
  static Got read_plain(PlainText& p, T& out) {
    const char c = p.next();
    if (c == '{') return detail::read_plain_object(detail::fields_of<T>(), &out, p, nullptr);
    return c == '[' ? Got::Unsure : detail::refused_kind(c);
  }
  static Value write(const T& v) { return detail::write_body(detail::fields_of<T>(), &v); }
  static void debug(const T& v, std::string& out) {
    detail::debug_body(detail::fields_of<T>(), &v, D::name, out);
  }
  static Value definition(SchemaGen& gen) {
    Value s = detail::schema_body(detail::fields_of<T>(), gen);
    describe(s, D::description);
    return s;
  }
  static Value schema(SchemaGen& gen) { return gen.reference(D::name, D::id, &definition); }
};

template <HasRecord T>
requires(!HasTagged<T> && !HasUntagged<T> && !HasEnum<T>) struct CodecOf<T> {
  using type = RecordCodec<T>;
};

// ---- enumerations of words ----

template <class E>
struct EnumCodec {
  using type = E;
  using D = Enum<E>;
  static std::vector<std::string_view> word_list() {
    std::vector<std::string_view> w;
    for (const auto& x : D::words) w.push_back(x.word);
    return w;
  }
  static ReadResult<E> by_word(std::string_view text) {
    for (const auto& x : D::words)
      if (x.word == text) return x.value;
    return std::unexpected(unknown_variant(text, word_list()));
  }
  static ReadResult<E> read(const Value& v, Route route) {
    if (v.is_string()) return by_word(v.get_ref<const std::string&>());
    if (v.is_object()) {
      if (v.size() != 1)
        return std::unexpected(ReadError{"invalid value: map, expected map with a single key"});
      auto it = v.begin();
      auto e = by_word(it.key());
      if (!e) return e;
      const Value& unit = it.value();
      if (unit.is_null() || (route == Route::Buffered && unit.is_object() && unit.empty()))
        return e;
      return std::unexpected(invalid_type(unit, "unit"));
    }
    return std::unexpected(invalid_type(v, "string or map"));
  }
  static Got read_plain(PlainText& p, E& out) {
    const char c = p.next();
    if (c != '"') return c == '{' ? Got::Unsure : detail::refused_kind(c);
    const auto text = p.string();
    if (!text) return Got::Unsure;
    for (const auto& x : D::words) {
      if (x.word == *text) {
        out = x.value;
        return Got::Value;
      }
    }
    return Got::Mismatch;
  }
  static const Word<E>* find(E e) {
    for (const auto& x : D::words)
      if (x.value == e) return &x;
    return nullptr;
  }
  static Value write(const E& e) {
    const auto* w = find(e);
    return w ? Value(w->word) : Value(nullptr);
  }
  static void debug(const E& e, std::string& out) {
    const auto* w = find(e);
    out += w ? camel_case(w->word) : std::string("?");
  }
  static Value definition(SchemaGen&) {
    Value s;
    Value undocumented = Value::array();
    Value documented = Value::array();
    for (const auto& x : D::words) {
      if (x.description.empty())
        undocumented.push_back(x.word);
      else
        documented.push_back(
            {{"type", "string"}, {"const", x.word}, {"description", x.description}});
    }
    if (documented.empty()) {
      s = {{"type", "string"}, {"enum", std::move(undocumented)}};
    } else {
      Value one_of = Value::array();
      if (!undocumented.empty())
        one_of.push_back({{"type", "string"}, {"enum", std::move(undocumented)}});
      for (auto& d : documented) one_of.push_back(std::move(d));
      s = {{"oneOf", std::move(one_of)}};
    }
    describe(s, D::description);
    return s;
  }
  static Value schema(SchemaGen& gen) { return gen.reference(D::name, D::id, &definition); }
};

template <HasEnum E>
struct CodecOf<E> {
  using type = EnumCodec<E>;
};

// ---- tagged unions (internally tagged: the tag is one key of the object, or the first element
// of the array) ----

template <class T>
struct TaggedCodec {
  using type = T;
  using D = Tagged<T>;
  using V = typename D::variant;
  static constexpr size_t N = std::variant_size_v<V>;
  static_assert(std::tuple_size_v<decltype(D::variants)> == N, "one tag per alternative");

  static std::vector<std::string_view> tag_list() {
    std::vector<std::string_view> t;
    for (const auto& x : D::variants) t.push_back(x.tag);
    return t;
  }

  // The tag's value: its text, or in the buffered route a variant index.
  static ReadResult<size_t> read_tag(const Value& v, Route route) {
    if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      for (size_t i = 0; i < N; ++i)
        if (D::variants[i].tag == s) return i;
      return std::unexpected(unknown_variant(s, tag_list()));
    }
    if (route == Route::Buffered &&
        (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0))) {
      auto i = v.get<uint64_t>();
      if (i < N) return static_cast<size_t>(i);
      return std::unexpected(invalid_value(v, "variant index 0 <= i < " + std::to_string(N)));
    }
    return std::unexpected(invalid_type(v, "variant identifier"));
  }

  template <size_t I>
  using Alt = std::variant_alternative_t<I, V>;

  // The field table of each alternative, by variant index.
  static std::span<const detail::FieldOps> fields(size_t index) {
    static constexpr auto tables = []<size_t... I>(std::index_sequence<I...>) {
      return std::array<std::span<const detail::FieldOps> (*)(), N>{&detail::fields_of<Alt<I>>...};
    }
    (std::make_index_sequence<N>{});
    return tables[index]();
  }

  template <size_t I>
  static ReadResult<T> read_variant(const Value& v, bool array) {
    auto body = detail::read_body<Alt<I>>(v, array, 1, &D::tag_key, Route::Buffered,
                                          {D::name, D::variants[I].tag});
    if (!body) return std::unexpected(std::move(body.error()));
    return D::make(V(std::in_place_index<I>, std::move(*body)));
  }

  static ReadResult<T> read(const Value& v, Route route) {
    const bool array = v.is_array();
    const Value* tag = nullptr;
    if (v.is_object()) {
      auto it = v.find(D::tag_key);
      if (it != v.end()) tag = &*it;
    } else if (array) {
      if (!v.empty()) tag = &v[0];
    } else {
      return std::unexpected(invalid_type(v, "internally tagged enum " + std::string(D::name)));
    }
    if (!tag) return std::unexpected(missing_field(D::tag_key));
    auto index = read_tag(*tag, route);
    if (!index) return std::unexpected(std::move(index.error()));
    static constexpr auto table = []<size_t... I>(std::index_sequence<I...>) {
      return std::array<ReadResult<T> (*)(const Value&, bool), N>{&read_variant<I>...};
    }
    (std::make_index_sequence<N>{});
    return table[*index](v, array);
  }

  template <size_t I>
  static Got read_plain_variant(PlainText& p, T& out) {
    Alt<I> body{};
    if (detail::read_plain_object(detail::fields_of<Alt<I>>(), &body, p, &D::tag_key) !=
        Got::Value)
      return Got::Unsure;
    out = D::make(V(std::in_place_index<I>, std::move(body)));
    return Got::Value;
  }

  static Got read_plain(PlainText& p, T& out) {
    const char c = p.next();
    if (c != '{') return c == '[' ? Got::Unsure : detail::refused_kind(c);
    const auto tag = detail::plain_tag(p, D::tag_key);
    if (!tag) return Got::Unsure;
    size_t index = 0;
    while (index < N && D::variants[index].tag != *tag) ++index;
    if (index == N) return Got::Unsure;
    static constexpr auto table = []<size_t... I>(std::index_sequence<I...>) {
      return std::array<Got (*)(PlainText&, T&), N>{&read_plain_variant<I>...};
    }
    (std::make_index_sequence<N>{});
    return table[index](p, out);
  }

  static const void* active(const V& var) {
    return std::visit([](const auto& alt) { return static_cast<const void*>(&alt); }, var);
  }

  static Value write(const T& v) {
    const V& var = D::get(v);
    Value obj = detail::write_body(fields(var.index()), active(var));
    obj[std::string(D::tag_key)] = D::variants[var.index()].tag;
    return obj;
  }

  static void debug(const T& v, std::string& out) {
    const V& var = D::get(v);
    detail::debug_body(fields(var.index()), active(var), camel_case(D::variants[var.index()].tag),
                       out);
  }

  static Value definition(SchemaGen& gen) {
    Value one_of = Value::array();
    for (size_t i = 0; i < N; ++i) {
      one_of.push_back(detail::tagged_variant_schema(fields(i), gen, D::tag_key, D::variants[i].tag,
                                                     D::variants[i].description));
    }
    Value s = {{"oneOf", std::move(one_of)}};
    describe(s, D::description);
    return s;
  }
  static Value schema(SchemaGen& gen) { return gen.reference(D::name, D::id, &definition); }
};

template <HasTagged T>
struct CodecOf<T> {
  using type = TaggedCodec<T>;
};

// ---- untagged unions: the first alternative that reads the value wins ----

template <class T>
struct UntaggedCodec {
  using type = T;
  using D = Untagged<T>;
  using V = typename D::variant;
  static constexpr size_t N = std::variant_size_v<V>;
  template <size_t I>
  using AltCodec = codec_t<std::variant_alternative_t<I, V>>;

  static ReadResult<T> read(const Value& v, Route) {
    std::optional<T> out;
    detail::each_index<N>([&](auto I) {
      auto r = AltCodec<I>::read(v, Route::Buffered);
      if (!r) return true;
      out.emplace(D::make(V(std::in_place_index<I>, std::move(*r))));
      return false;
    });
    if (out) return std::move(*out);
    return std::unexpected(
        ReadError{"data did not match any variant of untagged enum " + std::string(D::name)});
  }
  static Got read_plain(PlainText& p, T& out) {
    const size_t start = p.pos();
    Got got = Got::Mismatch;
    detail::each_index<N>([&](auto I) {
      typename AltCodec<I>::type v{};
      p.seek(start);
      got = detail::plain_read<AltCodec<I>>(p, v);
      if (got == Got::Value) out = D::make(V(std::in_place_index<I>, std::move(v)));
      return got == Got::Mismatch;
    });
    return got;
  }
  static Value write(const T& v) {
    const V& var = D::get(v);
    Value out;
    detail::each_index<N>([&](auto I) {
      if (var.index() != I) return true;
      out = AltCodec<I>::write(std::get<I>(var));
      return false;
    });
    return out;
  }
  static void debug(const T& v, std::string& out) {
    const V& var = D::get(v);
    detail::each_index<N>([&](auto I) {
      if (var.index() != I) return true;
      out += D::alternatives[I];
      out += '(';
      AltCodec<I>::debug(std::get<I>(var), out);
      out += ')';
      return false;
    });
  }
  static Value definition(SchemaGen& gen) {
    Value any_of = Value::array();
    detail::each_index<N>([&](auto I) {
      any_of.push_back(AltCodec<I>::schema(gen));
      return true;
    });
    Value s = {{"anyOf", std::move(any_of)}};
    describe(s, D::description);
    return s;
  }
  static Value schema(SchemaGen& gen) { return gen.reference(D::name, D::id, &definition); }
};

template <HasUntagged T>
struct CodecOf<T> {
  using type = UntaggedCodec<T>;
};

// ---- the entry points ----

// Reads a value of T (or of a codec's type with read_as<C>). Direct route unless said otherwise.
template <class T>
ReadResult<T> read(const Value& v, Route route = Route::Direct) {
  return codec_t<T>::read(v, route);
}
template <class C>
ReadResult<typename C::type> read_as(const Value& v, Route route = Route::Direct) {
  return C::read(v, route);
}

// T read from the whole text when it is of the plain form; nothing when the text is to go through
// json::parse and json::read, which then give the same value or the message.
template <class T>
std::optional<T> read_plain(std::string_view text) {
  PlainText p(text);
  T out{};
  if (detail::plain_read<codec_t<T>>(p, out) != Got::Value || !p.at_end()) return std::nullopt;
  return out;
}

template <class T>
Value write(const T& v) {
  return codec_t<T>::write(v);
}

// "Stamp { x: 10, y: 20 }", "Some(3)", "[1, 2]", "Text(\"p1\")", "Matte".
template <class T>
std::string debug(const T& v) {
  std::string out;
  codec_t<T>::debug(v, out);
  return out;
}

// The fragment of T inside a document: inline, or a reference for a named type.
template <class T>
Value schema(SchemaGen& gen) {
  return codec_t<T>::schema(gen);
}
// The body of a named type T (its definition, not a reference).
template <class T>
Value definition(SchemaGen& gen) {
  return codec_t<T>::definition(gen);
}
// A whole document for T: its body with "$defs" (when it reaches named types) and "$schema".
template <class T>
Value schema_document() {
  SchemaGen gen;
  Value s = definition<T>(gen);
  if (gen.has_definitions()) s["$defs"] = gen.definitions();
  s["$schema"] = kSchemaDialect;
  return s;
}

}  // namespace pixoria::json
