/*
 * Declares small types covering the record machinery, an enum, an untagged and two tagged unions,
 * and records with required, optional, nullable and defaulted fields, and specialises the json
 * traits for them. Field tuples set the order of positional arrays and of schema "required" lists;
 * names, tags and descriptions feed messages and schemas. Tests compare exact messages and debug
 * texts for object and array forms on the direct and buffered routes, check the quick plain-text
 * reader against the full one, and cover floats, the sorted-key writer, parse limits and JSON
 * Schemas, the last validated by Python's jsonschema.
 */
#include "core/json/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "support/read_table.hpp"

namespace pixoria {
namespace {

// Test types covering every feature of the machinery, declared the way the system's records are.
enum class Mode : uint8_t { Normal, Add, MultiplyMore };

// Read untagged: a number that fits uint8 becomes the index alternative and a string the text one;
// a number such as 300 matches neither and fails.
struct Colour {
  std::variant<uint8_t, std::string> value;
};

// Four floats, all required below; integers in the input are widened to float.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};
// Each point must be an array of exactly two floats.
struct Poly {
  std::vector<std::array<float, 2>> points;
};
// Tagged by a "type" key naming "rect" or "poly".
struct Figure {
  std::variant<Rect, Poly> value;
};

// Both coordinates are required and must fit int32; a float such as 1.0 is refused even when
// whole.
struct Stamp {
  int32_t x = 0;
  int32_t y = 0;
};
// size is optional: absent or null both give None, and a negative value fails as u32.
struct Line {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Colour color;
  std::optional<uint32_t> size;
};
// No fields: extra keys in the object form are passed over, while the array form must hold nothing
// after the tag.
struct DeleteFrame {};
// Both colours are optional, so ["set_colors"] alone is a whole operation.
struct SetColors {
  std::optional<Colour> fg, bg;
};
// Read as usize, so messages say usize, the schema says "uint", and 18446744073709551615 is the
// largest index accepted.
struct GotoFrame {
  uint64_t index = 0;
};
// shape is required, mask optional and blend defaulted to Normal.
struct Paint {
  Figure shape;
  std::optional<Figure> mask;
  Mode blend = Mode::Normal;
};
// Tagged by "op"; the six names declared below follow the order of these alternatives.
struct TestOp {
  std::variant<Stamp, Line, DeleteFrame, SetColors, GotoFrame, Paint> value;
};

// low, high and rate are required; reverse and active default to false and true.
struct Range {
  uint8_t low = 0;
  uint8_t high = 0;
  float rate = 0;
  bool reverse = false;
  bool active = true;
};

// A tool-parameter-like record read straight from a value.
struct Params {
  std::string path;
  uint16_t port = 0;
  // Exactly three int32 values, or null; an absent key also gives None.
  std::optional<std::array<int32_t, 3>> disc;
  bool preview = false;
  std::vector<Range> ranges;
  // Any uint64 or null; a 20-digit value is read by the full reader but left by the quick one.
  std::optional<uint64_t> seed;
  // Required in the input although the member has its own default.
  Mode mode = Mode::Normal;
};

}  // namespace
}  // namespace pixoria

namespace pj = pixoria::json;

// Each word maps an enumerator to its text and an optional description; a word without one shows
// in the schema inside {"enum": [...]}, a described one as "const" with its "description". Input
// takes the bare string or a one-key map whose value is {} or null.
template <>
struct pj::Enum<pixoria::Mode> {
  using E = pixoria::Mode;
  static constexpr std::string_view name = "Mode", id = "test::Mode", description = "";
  static constexpr std::array<Word<E>, 3> words = {{
      {E::Normal, "normal"},
      {E::Add, "add", "Addition."},
      {E::MultiplyMore, "multiply_more", "Multiplication."},
  }};
};

// A value is taken by the alternative that reads it; alternatives names them for debug output, as
// Index(3) and Text("p1").
template <>
struct pj::Untagged<pixoria::Colour> {
  // The description appears in the Colour definition of the schema.
  static constexpr std::string_view name = "Colour", id = "test::Colour",
                                    description = "Une couleur.";
  using variant = decltype(pixoria::Colour::value);
  static constexpr std::array<std::string_view, 2> alternatives = {"Index", "Text"};
  // get exposes the variant for writing and make wraps a read variant back into the type.
  static const variant& get(const pixoria::Colour& c) { return c.value; }
  static pixoria::Colour make(variant v) { return {std::move(v)}; }
};

// The field order is the positional order and the order of the schema's required list: x, y, w, h.
template <>
struct pj::Record<pixoria::Rect> {
  using R = pixoria::Rect;
  static inline const auto fields = std::tuple{required("x", &R::x), required("y", &R::y),
                                               required("w", &R::w), required("h", &R::h)};
};
template <>
struct pj::Record<pixoria::Poly> {
  static inline const auto fields = std::tuple{required("points", &pixoria::Poly::points)};
};
// tag_key names the key holding the variant's name; inside a buffered body the tag may also be the
// variant's index.
template <>
struct pj::Tagged<pixoria::Figure> {
  static constexpr std::string_view name = "Figure", id = "test::Figure", description = "",
                                    tag_key = "type";
  using variant = decltype(pixoria::Figure::value);
  // Index 0 is "rect" and 1 is "poly"; only poly carries a description.
  static constexpr std::array<Variant, 2> variants = {{{"rect"}, {"poly", "Polygone."}}};
  static const variant& get(const pixoria::Figure& f) { return f.value; }
  static pixoria::Figure make(variant v) { return {std::move(v)}; }
};

template <>
struct pj::Record<pixoria::Stamp> {
  using R = pixoria::Stamp;
  static inline const auto fields = std::tuple{required("x", &R::x), required("y", &R::y)};
};
template <>
struct pj::Record<pixoria::Line> {
  using R = pixoria::Line;
  // A positional line gives x1, y1, x2, y2, color and size in this order; size may be null.
  static inline const auto fields =
      std::tuple{required("x1", &R::x1), required("y1", &R::y1),       required("x2", &R::x2),
                 required("y2", &R::y2), required("color", &R::color), optional("size", &R::size)};
};
template <>
struct pj::Record<pixoria::DeleteFrame> {
  // An empty tuple: the record has no fields at all.
  static inline const auto fields = std::tuple<>{};
};
template <>
struct pj::Record<pixoria::SetColors> {
  using R = pixoria::SetColors;
  // Optional fields show in the schema as an anyOf with null and a null default.
  static inline const auto fields = std::tuple{optional("fg", &R::fg), optional("bg", &R::bg)};
};
template <>
struct pj::Record<pixoria::GotoFrame> {
  // required<Usize> chooses the usize reading and schema for a uint64_t member.
  static inline const auto fields =
      std::tuple{required<Usize>("index", &pixoria::GotoFrame::index)};
};
template <>
struct pj::Record<pixoria::Paint> {
  using R = pixoria::Paint;
  // The mask's description and the blend default ("normal") are both written into the schema.
  static inline const auto fields =
      std::tuple{required("shape", &R::shape), optional("mask", &R::mask, "Masque."),
                 defaulted("blend", &R::blend, pixoria::Mode::Normal)};
};
template <>
struct pj::Tagged<pixoria::TestOp> {
  static constexpr std::string_view name = "Op", id = "test::Op", description = "Opération.",
                                    tag_key = "op";
  using variant = decltype(pixoria::TestOp::value);
  // Six names in the order of the variant's alternatives; only stamp has a description.
  static constexpr std::array<Variant, 6> variants = {{{"stamp", "Pose la brosse."},
                                                       {"line"},
                                                       {"delete_frame"},
                                                       {"set_colors"},
                                                       {"goto_frame"},
                                                       {"paint"}}};
  // get and make convert between the operation and its variant, as for the other unions.
  static const variant& get(const pixoria::TestOp& o) { return o.value; }
  static pixoria::TestOp make(variant v) { return {std::move(v)}; }
};

template <>
struct pj::Record<pixoria::Range> {
  using R = pixoria::Range;
  // Named, the record becomes its own definition under $defs, referenced from Params, and messages
  // say "struct Range".
  static constexpr std::string_view name = "Range", id = "test::Range", description = "Plage.";
  // Defaulted fields may be left off the end of a positional array: [32, 47, 5.5, true] reads with
  // active true.
  static inline const auto fields =
      std::tuple{required("low", &R::low), required("high", &R::high),
                 required("rate", &R::rate, "Pas par seconde."),
                 defaulted("reverse", &R::reverse, false), defaulted("active", &R::active, true)};
};

template <>
struct pj::Record<pixoria::Params> {
  using R = pixoria::Params;
  // Named, so messages say "struct Params" and schema_document can be built from it.
  static constexpr std::string_view name = "Params", id = "test::Params", description = "";
  // In the positional form all seven fields come in this order, so the nullable disc and seed must
  // be given even as null.
  static inline const auto fields = std::tuple{
      required("path", &R::path, "Chemin."),
      required("port", &R::port),
      nullable("disc", &R::disc, "Disque."),
      defaulted("preview", &R::preview, false),
      defaulted("ranges", &R::ranges, std::vector<pixoria::Range>{}),
      nullable("seed", &R::seed),
      required("mode", &R::mode),
  };
};

namespace pixoria::json {
namespace {

using test::check;
using test::outcome;
using test::Row;

// Each row pairs an input text with the debug text of the value read or the exact error message
// expected.
TEST(TaggedRecord, ObjectAndArrayForms) {
  // Objects take keys in any order and pass over unknown ones; arrays put the tag first and the
  // fields in declared order, a short array naming the variant's field count and a long one "in
  // sequence". Integers outside a field's type fail as "invalid value"; 18446744073709551616 no
  // longer fits an integer, so it arrives as a float and fails as a type.
  check<TestOp>({
      {R"({"op":"line","x1":0,"y1":0,"x2":10,"y2":5,"color":3})",
       "Line { x1: 0, y1: 0, x2: 10, y2: 5, color: Index(3), size: None }"},
      {R"({"y2":5,"x2":10,"color":3,"y1":0,"x1":0,"op":"line","note":"x"})",
       "Line { x1: 0, y1: 0, x2: 10, y2: 5, color: Index(3), size: None }"},
      {R"(["line",0,0,10,5,"p1",4])",
       "Line { x1: 0, y1: 0, x2: 10, y2: 5, color: Text(\"p1\"), size: Some(4) }"},
      {R"(["line",0,0,10,5])",
       "invalid length 4, expected struct variant Op::Line with 6 elements"},
      {R"(["line",0,0,10,5,3,2,9])", "invalid length 7, expected 6 elements in sequence"},
      {R"(["stamp",1])", "invalid length 1, expected struct variant Op::Stamp with 2 elements"},
      {R"(["goto_frame"])",
       "invalid length 0, expected struct variant Op::GotoFrame with 1 element"},
      {R"(["goto_frame",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"Line","x1":0})",
       "unknown variant `Line`, expected one of `stamp`, `line`, `delete_frame`, `set_colors`, "
       "`goto_frame`, `paint`"},
      {R"({"op":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"(["stamp"])", "invalid length 0, expected struct variant Op::Stamp with 2 elements"},
      {R"([])", "missing field `op`"},
      {R"({"x":1,"y":2})", "missing field `op`"},
      {R"("stamp")", "invalid type: string \"stamp\", expected internally tagged enum Op"},
      {R"(null)", "invalid type: null, expected internally tagged enum Op"},
      {R"(3.5)", "invalid type: floating point `3.5`, expected internally tagged enum Op"},
      // The tag fails as soon as it is met, before any field is read.
      {R"({"op":true,"x":"bad"})", "invalid type: boolean `true`, expected variant identifier"},
      // Present values are read, in key order, before absent fields are reported.
      {R"({"op":"stamp","y":true})", "invalid type: boolean `true`, expected i32"},
      {R"({"op":"stamp","y":1})", "missing field `x`"},
      {R"({"op":"line","x1":0,"y1":0,"x2":1,"y2":1,"color":1,"size":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"op":"line","x1":0,"y1":0,"x2":1,"y2":1,"color":1,"size":null})",
       "Line { x1: 0, y1: 0, x2: 1, y2: 1, color: Index(1), size: None }"},
      {R"({"op":"stamp","x":1.0,"y":2})", "invalid type: floating point `1.0`, expected i32"},
      {R"({"op":"stamp","x":3000000000,"y":2})",
       "invalid value: integer `3000000000`, expected i32"},
      {R"({"op":"stamp","x":-2147483648,"y":2147483647})",
       "Stamp { x: -2147483648, y: 2147483647 }"},
      {R"({"op":"delete_frame","x":1})", "DeleteFrame"},
      {R"(["delete_frame"])", "DeleteFrame"},
      {R"(["delete_frame",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["set_colors"])", "SetColors { fg: None, bg: None }"},
      {R"(["set_colors",null,"#000000"])", "SetColors { fg: None, bg: Some(Text(\"#000000\")) }"},
      {R"({"op":"set_colors","fg":300})", "data did not match any variant of untagged enum Colour"},
      {R"({"op":"goto_frame","index":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"op":"goto_frame","index":18446744073709551615})",
       "GotoFrame { index: 18446744073709551615 }"},
      {R"({"op":"goto_frame","index":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected usize"},
  });
}

// Inside a paint body the figure is buffered: its tag may be a variant index (0 reads as rect, 2
// is out of range, -1 and 1.0 are refused), a long array reports "in sequence", and Mode takes
// "add" or a one-key map such as {"multiply_more":{}}, refusing null, an empty map, two keys or a
// non-unit value.
TEST(TaggedRecord, BufferedRouteInsideABody) {
  // A figure inside an operation: its tag may be an index, an enumerator may be {"word": {}}.
  check<TestOp>({
      {R"({"op":"paint","shape":{"type":"rect","x":0,"y":0,"w":8,"h":8}})",
       "Paint { shape: Rect { x: 0.0, y: 0.0, w: 8.0, h: 8.0 }, mask: None, blend: Normal }"},
      {R"({"op":"paint","shape":{"type":0,"x":0.5,"y":0,"w":1e-5,"h":1e20}})",
       "Paint { shape: Rect { x: 0.5, y: 0.0, w: 1e-5, h: 1e20 }, mask: None, blend: Normal }"},
      {R"({"op":"paint","shape":{"type":2,"x":0}})",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"op":"paint","shape":{"type":-1}})",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"({"op":"paint","shape":{"type":1.0}})",
       "invalid type: floating point `1.0`, expected variant identifier"},
      {R"(["paint",["poly",[[0,0],[5,5]]],null,{"multiply_more":{}}])",
       "Paint { shape: Poly { points: [[0.0, 0.0], [5.0, 5.0]] }, mask: None, blend: MultiplyMore "
       "}"},
      {R"(["paint",["poly",[[0,0],[5,5]],7]])", "invalid length 2, expected 1 element in sequence"},
      {R"(["paint",["rect",1,2,3]])",
       "invalid length 3, expected struct variant Figure::Rect with 4 elements"},
      {R"(["paint",["poly",[[1,2,3]]]])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["paint",["poly",[[1]]]])", "invalid length 1, expected an array of length 2"},
      {R"(["paint",["poly",[5]]])", "invalid type: integer `5`, expected an array of length 2"},
      {R"(["paint",["poly",{}]])", "invalid type: map, expected a sequence"},
      {R"({"op":"paint","shape":{"type":"poly","points":[],"note":"x"},"blend":"add"})",
       "Paint { shape: Poly { points: [] }, mask: None, blend: Add }"},
      {R"({"op":"paint","shape":{"x":0}})", "missing field `type`"},
      {R"({"op":"paint","shape":[]})", "missing field `type`"},
      {R"({"op":"paint","shape":"rect"})",
       "invalid type: string \"rect\", expected internally tagged enum Figure"},
      {R"({"op":"paint","shape":{"type":"rect"},"blend":null})",
       "invalid type: null, expected string or map"},
      {R"({"op":"paint","shape":{"type":"rect","x":0,"y":0,"w":1}})", "missing field `h`"},
      {R"({"op":"paint","blend":"Add","shape":{"type":"rect"}})",
       "unknown variant `Add`, expected one of `normal`, `add`, `multiply_more`"},
      {R"({"op":"paint","shape":{"type":"rect","x":0,"y":0,"w":1,"h":1},"blend":{"add":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"op":"paint","shape":{"type":"rect","x":0,"y":0,"w":1,"h":1},"blend":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"op":"paint","shape":{"type":"rect","x":0,"y":0,"w":1,"h":1},"blend":{"add":null,"normal":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"op":"paint","shape":{"type":"rect","x":0,"y":0,"w":1,"h":1},"mask":{"type":"Rect"}})",
       "unknown variant `Rect`, expected `rect` or `poly`"},
  });
}

// Read directly, a figure's tag must be text, so 0 is refused here although the buffered route
// accepts it.
TEST(TaggedRecord, DirectRouteTagIsText) {
  check<Figure>({
      {R"({"type":0,"x":0,"y":0,"w":4,"h":4})",
       "invalid type: integer `0`, expected variant identifier"},
      {R"(["rect",1,2,3,4])", "Rect { x: 1.0, y: 2.0, w: 3.0, h: 4.0 }"},
      // The body of a tagged union is always set aside, so it runs long "in sequence".
      {R"(["rect",1,2,3,4,5])", "invalid length 5, expected 4 elements in sequence"},
  });
}

// Params read directly: the u16 limit, the enum's string and map forms, fixed-length arrays,
// ranges in object and positional forms, and positional Params with nullable and defaulted fields.
TEST(Record, DirectRouteParameters) {
  check<Params>({
      {R"({"path":"a","port":80,"mode":"add"})",
       "Params { path: \"a\", port: 80, disc: None, preview: false, ranges: [], seed: None, mode: "
       "Add }"},
      {R"({"path":"a","port":65536,"mode":"add"})", "invalid value: integer `65536`, expected u16"},
      {R"({"port":80,"mode":"add"})", "missing field `path`"},
      {R"({"path":"a","port":80,"mode":{"add":{}}})", "invalid type: map, expected unit"},
      {R"({"path":"a","port":80,"mode":{"add":null}})",
       "Params { path: \"a\", port: 80, disc: None, preview: false, ranges: [], seed: None, mode: "
       "Add }"},
      {R"({"path":"a","port":80,"mode":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"path":"a","port":80,"mode":"add","preview":null})",
       "invalid type: null, expected a boolean"},
      {R"({"path":"a","port":80,"mode":"add","disc":[1,2]})",
       "invalid length 2, expected an array of length 3"},
      {R"({"path":"a","port":80,"mode":"add","disc":[1,2,3,4]})",
       "invalid length 4, expected fewer elements in array"},
      {R"({"path":"a","port":80,"mode":"add","disc":["x",2,3,4]})",
       "invalid type: string \"x\", expected i32"},
      {R"({"path":"a","port":80,"mode":"add","disc":3})",
       "invalid type: integer `3`, expected an array of length 3"},
      // Keys are read in byte order: "disc" comes before "path".
      {R"({"path":7,"disc":3})", "invalid type: integer `3`, expected an array of length 3"},
      {R"({"path":"a","port":80,"mode":"add","ranges":[{"low":0,"high":31,"rate":10},[32,47,5.5,true]]})",
       "Params { path: \"a\", port: 80, disc: None, preview: false, ranges: [Range { low: 0, high: "
       "31, "
       "rate: 10.0, reverse: false, active: true }, Range { low: 32, high: 47, rate: 5.5, reverse: "
       "true, "
       "active: true }], seed: None, mode: Add }"},
      {R"({"path":"a","port":80,"mode":"add","ranges":[[0,31]]})",
       "invalid length 2, expected struct Range with 5 elements"},
      {R"({"path":"a","port":80,"mode":"add","ranges":[[0,31,1,true,true,1]]})",
       "invalid length 6, expected fewer elements in array"},
      {R"({"path":"a","port":80,"mode":"add","ranges":["r"]})",
       "invalid type: string \"r\", expected struct Range"},
      {R"({"path":"a","port":80,"mode":"add","ranges":[{"high":3}]})", "missing field `low`"},
      {R"({"path":"a","port":80,"mode":"add","ranges":[{"low":0,"rate":"10","high":1}]})",
       "invalid type: string \"10\", expected f32"},
      // Positional form: a nullable field must still be given, a defaulted one may be passed over.
      {R"(["a",80])", "invalid length 2, expected struct Params with 7 elements"},
      {R"(["a",80,null])", "invalid length 5, expected struct Params with 7 elements"},
      {R"(["a",80,[1,2,3],true,[],7,"normal"])",
       "Params { path: \"a\", port: 80, disc: Some([1, 2, 3]), preview: true, ranges: [], seed: "
       "Some(7), "
       "mode: Normal }"},
      {R"(["a",80,null,false,[],null,"normal",9])",
       "invalid length 8, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct Params with 7 elements"},
      {R"(true)", "invalid type: boolean `true`, expected struct Params"},
  });
}

// The same six-element Range array gives a different message on each route.
TEST(Record, BufferedRecordRunsLongInSequence) {
  EXPECT_EQ(outcome<Range>("[0,31,10,false,true,1]", Route::Buffered),
            "invalid length 6, expected 5 elements in sequence");
  EXPECT_EQ(outcome<Range>("[0,31,10,false,true,1]", Route::Direct),
            "invalid length 6, expected fewer elements in array");
}

// The quick reader gives what parsing and reading give, or leaves the text to them: plain texts
// are read quickly, others (escapes, exponents, positional forms, duplicate keys, any failure)
// are left, whatever the reader of values makes of them.
template <class T>
void check_plain(std::initializer_list<std::pair<std::string_view, bool>> cases) {
  // When the quick reader succeeds, its debug text must equal the full reader's outcome on the
  // same text; when it gives up, nothing more is checked.
  for (const auto& [text, quick] : cases) {
    const auto got = read_plain<T>(text);
    EXPECT_EQ(got.has_value(), quick) << text;
    if (got) {
      EXPECT_EQ(debug(*got), outcome<T>(std::string(text))) << text;
    }
  }
}

// Read quickly: plain ASCII objects with whitespace, keys in any order, unknown keys with nested
// values, and an 18-digit integer. Left to the full reader: the 20-digit uint64 maximum, integers
// out of range, negative, with a leading zero, written as floats or exponents, escapes, non-ASCII
// text, duplicate keys, map-form enumerators, unknown words, missing fields, wrong array lengths,
// positional forms and broken or trailing text.
TEST(PlainText, ReadsWhatTheReaderOfValuesReadsOrGivesUp) {
  check_plain<Params>({
      {R"({"path":"a","port":80,"mode":"add"})", true},
      {" {\n\t\"mode\" : \"multiply_more\" , \"port\":0,\"path\":\"\",\"x\":[{\"y\":[1,-2.5,null]}]}\r",
       true},
      {R"({"path":"a","port":80,"mode":"add","disc":[1,-2,3],"seed":null,"preview":true})", true},
      {R"({"path":"a","port":80,"mode":"add","ranges":[{"low":0,"high":31,"rate":10},{"low":1,"high":2,"rate":-0.1,"active":false}]})",
       true},
      {R"({"path":"a","port":80,"mode":"add","seed":18446744073709551615})", false},  // 20 digits
      {R"({"path":"a","port":80,"mode":"add","seed":123456789012345678})", true},
      {R"({"path":"a","port":65535,"mode":"add"})", true},
      {R"({"path":"a","port":65536,"mode":"add"})", false},
      {R"({"path":"a","port":-1,"mode":"add"})", false},
      {R"({"path":"a","port":8.0,"mode":"add"})", false},
      {R"({"path":"a","port":8e1,"mode":"add"})", false},
      {R"({"path":"a","port":08,"mode":"add"})", false},
      {R"({"path":"a\u0041","port":80,"mode":"add"})", false},
      {"{\"path\":\"é\",\"port\":80,\"mode\":\"add\"}", false},
      {R"({"path":"a","port":80,"mode":"add","path":"b"})", false},
      {R"({"path":"a","port":80,"mode":{"add":null}})", false},
      {R"({"path":"a","port":80,"mode":"sub"})", false},
      {R"({"path":"a","port":80})", false},
      {R"({"path":"a","port":80,"mode":"add","disc":[1,2]})", false},
      {R"({"path":"a","port":80,"mode":"add","disc":[1,2,3,4]})", false},
      {R"({"path":"a","port":80,"mode":"add","ranges":[[0,31,1]]})", false},
      {R"({"path":"a","port":80,"mode":"add","x":[1,}]})", false},
      {R"({"path":"a","port":80,"mode":"add"} x)", false},
      {R"({"path":"a","port":80,"mode":"add")", false},
      {R"(["a",80,null,false,[],null,"normal"])", false},
  });
  // Lists of operations: the tag may come after the fields; a colour of 256 fits no alternative,
  // true is neither number nor string, and a repeated or unknown or missing or numeric tag, a
  // positional operation, a non-integer coordinate and a negative index are all left.
  check_plain<std::vector<TestOp>>({
      {R"([{"op":"stamp","x":1,"y":-2},{"x2":3,"y2":4,"color":"#fff","op":"line","x1":1,"y1":2}])",
       true},
      {R"([{"op":"line","x1":1,"y1":2,"x2":3,"y2":4,"color":12,"size":null},{"op":"delete_frame"}])",
       true},
      {R"([{"op":"set_colors","fg":7},{"op":"goto_frame","index":3}])", true},
      {R"([{"op":"paint","shape":{"type":"poly","points":[[0,0],[1.5,2]]},"blend":"add"}])", true},
      {R"([{"op":"line","x1":1,"y1":2,"x2":3,"y2":4,"color":256}])", false},
      {R"([{"op":"line","x1":1,"y1":2,"x2":3,"y2":4,"color":true}])", false},
      {R"([{"op":"stamp","x":1,"y":2,"op":"stamp"}])", false},
      {R"([{"op":"spray","x":1,"y":2}])", false},
      {R"([{"x":1,"y":2}])", false},
      {R"([["stamp",1,2]])", false},
      {R"([{"op":0,"x":1,"y":2}])", false},
      {R"([{"op":"stamp","x":1,"y":2.5}])", false},
      {R"([{"op":"goto_frame","index":-1}])", false},
  });
}

TEST(Found, ValuesAsNamedInMessages) {
  struct Case {
    Value v;
    std::string want;
  } cases[] = {
      {nullptr, "null"},
      {false, "boolean `false`"},
      {-7, "integer `-7`"},
      {uint64_t{18446744073709551615u}, "integer `18446744073709551615`"},
      {2.0, "floating point `2.0`"},
      {0.1, "floating point `0.1`"},
      {-0.0, "floating point `-0.0`"},
      {1e300, "floating point `1" + std::string(300, '0') + ".0`"},
      {1.5e-7, "floating point `0.00000015`"},
      {static_cast<double>(0.1f), "floating point `0.10000000149011612`"},
      {"a\"b\\c\n\t\r", "string \"a\\\"b\\\\c\\n\\t\\r\""},
      {std::string("\0\x01\x7f\xc2\x85\xc3\xa9", 7), "string \"\\0\\u{1}\\u{7f}\\u{85}é\""},
      {Value::array(), "sequence"},
      {Value::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.v), c.want);
}

// read<float> narrows the double to a float: 16777217 becomes 16777216 (2^24, above which floats
// step by 2), values beyond the float range become infinities, the largest float stays, and a
// string is refused.
TEST(Floats, NarrowingAndWidening) {
  EXPECT_EQ(*read<float>(Value(0.1)), 0.1f);
  EXPECT_EQ(*read<float>(Value(16777217)), 16777216.0f);
  EXPECT_EQ(*read<float>(Value(1e300)), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*read<float>(Value(-1e300)), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(*read<float>(Value(3.4028235e38)), std::numeric_limits<float>::max());
  EXPECT_EQ(read<float>(Value("1")).error().message, "invalid type: string \"1\", expected f32");
  // write_float widens to double, so 0.1f prints every digit of its double value, whole numbers
  // keep ".0", and NaN and infinities become null.
  EXPECT_EQ(dump(write_float(0.1f)), "0.10000000149011612");
  EXPECT_EQ(dump(write_float(4.0f)), "4.0");
  EXPECT_EQ(dump(write_float(std::nanf(""))), "null");
  EXPECT_EQ(dump(write_float(-std::numeric_limits<float>::infinity())), "null");
}

TEST(Debug, FloatsAndStrings) {
  struct Case {
    float v;
    const char* want;
  } cases[] = {{10.0f, "10.0"},    {0.1f, "0.1"},       {-0.0f, "-0.0"},
               {1e16f, "1e16"},    {1.5e-5f, "1.5e-5"}, {3e15f, "3000000000000000.0"},
               {0.0001f, "0.0001"}};
  for (const auto& c : cases) EXPECT_EQ(debug(c.v), c.want);
  EXPECT_EQ(debug(std::string("a\"\x1b")), "\"a\\\"\\u{1b}\"");
}

// write puts keys in byte order with the tag among them, widens float members to double digits,
// writes an empty optional as null and a NaN rate as null.
TEST(Writer, KeysSortedFloatsWidened) {
  Figure rect{Rect{1, 2, 3, 4}};
  EXPECT_EQ(dump(write(rect)), R"({"h":4.0,"type":"rect","w":3.0,"x":1.0,"y":2.0})");
  Figure poly{Poly{{{0.1f, 2}}}};
  EXPECT_EQ(dump(write(poly)), R"({"points":[[0.10000000149011612,2.0]],"type":"poly"})");
  EXPECT_EQ(dump(write(std::optional<Figure>{})), "null");
  Params p{
      "é", 8, std::nullopt, true, {Range{0, 1, std::nanf(""), false, true}}, 5, Mode::MultiplyMore};
  EXPECT_EQ(dump(write(p)),
            R"({"disc":null,"mode":"multiply_more","path":"é","port":8,"preview":true,)"
            R"("ranges":[{"active":true,"high":1,"low":0,"rate":null,"reverse":false}],"seed":5})");
  // What the writer produces, the reader takes back.
  p.ranges[0].rate = 2.5f;
  // The rate was set to 2.5 first because a NaN is written as null; the debug texts of both sides
  // must then match.
  auto back = read<Params>(write(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(debug(*back), debug(p));
}

// parse accepts 512 levels of nesting and refuses 513 with a message, and a depth of 200000 fails
// too; truncated text, trailing text and invalid UTF-8 in a string also fail.
TEST(Text, ParseCapsNestingAndDumpReplacesBadUtf8) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(512)));
  auto deep = parse(nested(513));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "nesting deeper than 512 levels");
  EXPECT_FALSE(parse(nested(200000)));
  EXPECT_FALSE(parse("{\"a\":"));
  EXPECT_FALSE(parse("[1] x"));
  EXPECT_FALSE(parse("\"\xff\""));
  // A NUL byte ends nothing: the whole text is read, and it is no JSON.
  using namespace std::string_literals;
  for (const std::string& text : {"[1]\0"s, "[1]\0[2]"s, "\0[1]"s, "[\"a\0\"]"s}) {
    // The failing text is shown through dump(Value(text)).
    EXPECT_FALSE(parse(text)) << dump(Value(text));
  }
  // A NUL after a complete value is reported with its byte offset, here 2.
  auto nul = parse("{}\0x"s);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "NUL byte at offset 2");
  // The last of two equal keys is kept; keys come out in byte order.
  EXPECT_EQ(dump(*parse(R"({"b":1,"a":2,"b":3,"B":0,"é":4,"ab":5})")),
            R"({"B":0,"a":2,"ab":5,"b":3,"é":4})");
  // dump writes an invalid byte as U+FFFD in UTF-8.
  EXPECT_EQ(dump(Value(std::string("a\xff"))), "\"a\xef\xbf\xbd\"");
}

// A tagged union yields a oneOf of object schemas, one per variant: the tag as a string const,
// required lists in field order with the tag first, optional fields typed with null and defaulted
// to null, and named types as $ref into the generator's definitions.
TEST(Schema, FormsOfTheDeclarations) {
  SchemaGen gen;
  Value op = definition<TestOp>(gen);
  EXPECT_EQ(
      dump(op["oneOf"][0]),
      R"({"description":"Pose la brosse.","properties":{"op":{"const":"stamp","type":"string"},)"
      R"("x":{"format":"int32","type":"integer"},"y":{"format":"int32","type":"integer"}},)"
      R"("required":["op","x","y"],"type":"object"})");
  // size is optional, so its type lists null and its default is null.
  EXPECT_EQ(dump(op["oneOf"][1]["properties"]["size"]),
            R"({"default":null,"format":"uint32","minimum":0,"type":["integer","null"]})");
  EXPECT_EQ(dump(op["oneOf"][1]["required"]), R"(["op","x1","y1","x2","y2","color"])");
  EXPECT_EQ(
      dump(op["oneOf"][2]),
      R"({"properties":{"op":{"const":"delete_frame","type":"string"}},"required":["op"],"type":"object"})");
  EXPECT_EQ(dump(op["oneOf"][3]["properties"]["fg"]),
            R"({"anyOf":[{"$ref":"#/$defs/Colour"},{"type":"null"}],"default":null})");
  EXPECT_EQ(dump(op["oneOf"][4]["properties"]["index"]),
            R"({"format":"uint","minimum":0,"type":"integer"})");
  EXPECT_EQ(
      dump(op["oneOf"][5]["properties"]),
      R"({"blend":{"$ref":"#/$defs/Mode","default":"normal"},)"
      R"("mask":{"anyOf":[{"$ref":"#/$defs/Figure"},{"type":"null"}],"default":null,"description":"Masque."},)"
      R"("op":{"const":"paint","type":"string"},"shape":{"$ref":"#/$defs/Figure"}})");
  // The union's own description is kept, and it has no top-level "type" since each branch has one.
  EXPECT_EQ(op["description"], "Opération.");
  EXPECT_FALSE(op.contains("type"));
  // Each named type once, in byte order of the names.
  EXPECT_EQ(
      dump(gen.definitions()),
      R"({"Colour":{"anyOf":[{"format":"uint8","maximum":255,"minimum":0,"type":"integer"},)"
      R"({"type":"string"}],"description":"Une couleur."},)"
      R"("Figure":{"oneOf":[{"properties":{"h":{"format":"float","type":"number"},)"
      R"("type":{"const":"rect","type":"string"},"w":{"format":"float","type":"number"},)"
      R"("x":{"format":"float","type":"number"},"y":{"format":"float","type":"number"}},)"
      R"("required":["type","x","y","w","h"],"type":"object"},)"
      R"({"description":"Polygone.","properties":{"points":{"items":{"items":{"format":"float",)"
      R"("type":"number"},"maxItems":2,"minItems":2,"type":"array"},"type":"array"},)"
      R"("type":{"const":"poly","type":"string"}},"required":["type","points"],"type":"object"}]},)"
      R"("Mode":{"oneOf":[{"enum":["normal"],"type":"string"},)"
      R"({"const":"add","description":"Addition.","type":"string"},)"
      R"({"const":"multiply_more","description":"Multiplication.","type":"string"}]}})");

  // schema_document adds $defs only for the named types Params refers to, Mode and Range, plus the
  // draft 2020-12 $schema; nullable fields are left out of required and list null in their type,
  // with no default.
  Value params = schema_document<Params>();
  EXPECT_EQ(
      dump(params),
      R"({"$defs":{"Mode":)" + dump(gen.definitions()["Mode"]) +
          R"(,"Range":{"description":"Plage.","properties":{"active":{"default":true,"type":"boolean"},)"
          R"("high":{"format":"uint8","maximum":255,"minimum":0,"type":"integer"},)"
          R"("low":{"format":"uint8","maximum":255,"minimum":0,"type":"integer"},)"
          R"("rate":{"description":"Pas par seconde.","format":"float","type":"number"},)"
          R"("reverse":{"default":false,"type":"boolean"}},"required":["low","high","rate"],"type":"object"}},)"
          R"("$schema":"https://json-schema.org/draft/2020-12/schema",)"
          R"("properties":{"disc":{"description":"Disque.","items":{"format":"int32","type":"integer"},)"
          R"("maxItems":3,"minItems":3,"type":["array","null"]},"mode":{"$ref":"#/$defs/Mode"},)"
          R"("path":{"description":"Chemin.","type":"string"},)"
          R"("port":{"format":"uint16","maximum":65535,"minimum":0,"type":"integer"},)"
          R"("preview":{"default":false,"type":"boolean"},"ranges":{"default":[],"items":{"$ref":"#/$defs/Range"},"type":"array"},)"
          R"("seed":{"format":"uint64","minimum":0,"type":["integer","null"]}},)"
          R"("required":["path","port","mode"],"type":"object"})");
}

// nullable_form leaves a null type alone, appends "null" to a type list, and wraps a schema
// without a type in an anyOf with a null branch.
TEST(Schema, NullableForms) {
  EXPECT_EQ(dump(nullable_form({{"type", "null"}})), R"({"type":"null"})");
  EXPECT_EQ(dump(nullable_form({{"type", {"string", "integer"}}})),
            R"({"type":["string","integer","null"]})");
  EXPECT_EQ(dump(nullable_form({{"oneOf", Value::array()}})),
            R"({"anyOf":[{"oneOf":[]},{"type":"null"}]})");
}

// The published documents are valid draft 2020-12 schemas, and the values the writer produces
// are valid against them.
TEST(Schema, PassesTheValidatorOfDraft202012) {
  // Writes both schema documents and an instance array to the test temporary folder, then runs
  // Python's jsonschema to check the schemas, validate the written Params and three operations,
  // and refuse an unknown operation.
  Value doc = schema_document<TestOp>();
  Params p{"x", 1,        std::array<int32_t, 3>{1, 2, 3}, false, {Range{1, 2, 3.5f, true, false}},
           9,   Mode::Add};
  const std::string dir = ::testing::TempDir();
  const std::string schema_path = dir + "/record_schema.json";
  const std::string instance_path = dir + "/record_instance.json";
  std::ofstream(schema_path) << dump(Value::array({doc, schema_document<Params>()}));
  // Only the second instance, the written Params, is validated; the empty array before it just
  // fills the first slot.
  std::ofstream(instance_path) << dump(Value::array({Value::array(), write(p)}));
  const std::string cmd =
      "python3 -c 'import json,sys\n"
      "from jsonschema import Draft202012Validator as V\n"
      "docs=json.load(open(sys.argv[1])); inst=json.load(open(sys.argv[2]))\n"
      "[V.check_schema(d) for d in docs]\n"
      "V(docs[1]).validate(inst[1])\n"
      "ops=[{\"op\":\"stamp\",\"x\":1,\"y\":2},{\"op\":\"delete_frame\"},{\"op\":\"paint\","
      "\"shape\":{\"type\":\"rect\",\"x\":0,\"y\":0,\"w\":1,\"h\":1}}]\n"
      "[V(docs[0]).validate(o) for o in ops]\n"
      "assert not V(docs[0]).is_valid({\"op\":\"nope\"})\n"
      "' " +
      schema_path + " " + instance_path;
  // Exit status 0 only if every check and assertion in the script passed.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace pixoria::json
