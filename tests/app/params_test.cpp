// Reading the MCP tools' parameter records and publishing their input schemas.
#include "app/mcp/params/params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/mcp/schemas.hpp"
#include "core/json/record.hpp"
#include "core/ops/op.hpp"
#include "support/files.hpp"

namespace {

using namespace pixoria;
using Json = nlohmann::json;

// Parses the fixture text with the project's JSON reader. Malformed text records a non-fatal
// failure that names the text, then returns a null Json so the test keeps running. A null value is
// read by the params reader as if no arguments were given.
Json parse(const std::string& text) {
  auto v = pixoria::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Json());
}

// One refused call: its arguments and the reader's text after the invalid-parameters prefix.
struct Refusal {
  // Raw JSON text of the call's arguments, parsed again for each row.
  const char* args;
  // Only the part after the fixed prefix; the helper adds "failed to deserialize parameters: "
  // itself before comparing.
  std::string text;
};

// Reads every row as a T and expects each read to fail with exactly the given message. A row that
// is wrongly accepted is reported by its arguments and skipped, and the remaining rows are still
// checked.
template <class T>
void expect_refused(std::initializer_list<Refusal> rows) {
  for (const auto& row : rows) {
    auto r = mcp::params::read<T>(parse(row.args));
    // The error is only read when the read failed; a successful result has no error to compare, so
    // the row is counted as a failure and the loop moves on.
    if (r) {
      ADD_FAILURE() << "read " << row.args;
      continue;
    }
    // The whole message must match, so any change to the reader's wording, its quoting or its
    // order of checks shows up here.
    EXPECT_EQ(r.error(), "failed to deserialize parameters: " + row.text) << row.args;
  }
}

// Reads the arguments as a T and expects success. A failure is reported together with the reader's
// message. A default-constructed T is then returned so later comparisons still run, which requires
// T to be default-constructible.
template <class T>
T accepted(const std::string& args) {
  auto r = mcp::params::read<T>(parse(args));
  EXPECT_TRUE(r.has_value()) << args << " -> " << (r ? "" : r.error());
  return r.value_or(T{});
}

// Two spellings of the same arguments read as the same record.
template <class T>
void expect_same(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  // Compares the two decoded records with T's operator==. In most pairs one side is the object
  // form and the other is the positional array form, or one side writes an explicit null and the
  // other leaves the key out.
  for (const auto& [a, b] : pairs) EXPECT_EQ(accepted<T>(a), accepted<T>(b)) << a << " / " << b;
}

// Builds the expected message for a bad drawing operation by deserializing that element alone
// through op::deserialize. When the reader's message for a whole list equals this text, the op
// error has been passed through with no index or position added. An op that is unexpectedly
// accepted records a failure and yields an empty string.
std::string op_error(const char* element) {
  auto r = op::deserialize(parse(element));
  EXPECT_FALSE(r.has_value()) << element;
  return r ? std::string() : r.error().message;
}

// The accepted ScreenMode spellings, in the order the reader lists them in an "unknown variant"
// message. Three tests share it, so it changes in one place if the mode list changes.
const char* const kModes =
    "`pal_lores`, `pal_lores_laced`, `pal_hires`, `pal_hires_laced`, `ntsc_lores`, "
    "`ntsc_hires_laced`, `super_hires`, `pc`";

// ---- reading: the generic rules ----

TEST(ParamsReading, AbsentOrNullArgumentsReadAsAnEmptyObject) {
  // Both a null Json and an empty object are tried. DrawParams needs `ops`, so it fails with a
  // missing-field message. ViewParams has only the optional max_side, so it succeeds with max_side
  // unset.
  for (const Json& args : {Json(), Json::object()}) {
    auto draw = mcp::params::read<mcp::DrawParams>(args);
    ASSERT_FALSE(draw);
    EXPECT_EQ(draw.error(), "failed to deserialize parameters: missing field `ops`");
    auto view = mcp::params::read<mcp::ViewParams>(args);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->max_side);
  }
}

// Keys must match exactly, so "Ops" does not count as `ops`. When several fields are wrong, the
// first key in byte order is reported: in {"ops": 5, "preview": "x"} the `ops` error wins, and
// `preview` is only reported when it is the sole bad field.
TEST(ParamsReading, KeysAreVisitedInByteOrderAndMatchedExactly) {
  expect_refused<mcp::DrawParams>({
      {R"({"Ops": []})", "missing field `ops`"},
      {R"({"ops": 5, "preview": "x"})", "invalid type: integer `5`, expected a sequence"},
      {R"({"preview": "x"})", "invalid type: string \"x\", expected a boolean"},
  });
  // Undeclared keys are skipped whatever they hold; a key written twice keeps its last value.
  auto d = accepted<mcp::DrawParams>(R"({"zzz": {"a": [1, null]}, "preview ": 7, "ops": []})");
  // "preview " with a trailing space is a different key, so its 7 is skipped and preview keeps its
  // default of false.
  EXPECT_FALSE(d.preview);
  // The earlier "ops": 5 raises no error and the later preview wins. Only the surviving value of a
  // repeated key is checked, which shows the duplicates are resolved before any field is typed.
  EXPECT_TRUE(
      accepted<mcp::DrawParams>(R"({"preview": false, "ops": 5, "ops": [], "preview": true})")
          .preview);
  // The order of keys in the text does not change the decoded record, including an undeclared key
  // placed first or last.
  expect_same<mcp::DrawParams>(
      {{R"({"zzz": 1, "preview": true, "ops": []})", R"({"ops": [], "preview": true, "zzz": 1})"}});
}

// Each message names the kind of value it found. A string is re-escaped inside quotes. 1e3 is
// shown as the float `1000.0`. Sequences, maps and null are named without their contents. The i64
// minimum is read as an integer, so it gets a range error ("invalid value") rather than a type
// error.
TEST(ParamsReading, FoundPartsName) {
  expect_refused<mcp::PaletteParams>({
      {R"({"start": "a\"b\\c\n"})", R"(invalid type: string "a\"b\\c\n", expected u8)"},
      {R"({"start": 1e3})", "invalid type: floating point `1000.0`, expected u8"},
      {R"({"start": [1]})", "invalid type: sequence, expected u8"},
      {R"({"start": {}})", "invalid type: map, expected u8"},
      {R"({"start": true})", "invalid type: boolean `true`, expected u8"},
      {R"({"start": null})", "invalid type: null, expected u8"},
      {R"({"start": -9223372036854775808})",
       "invalid value: integer `-9223372036854775808`, expected u8"},
  });
}

// Integers are range-checked against the field's width.
TEST(ParamsReading, IntegerWidths) {
  // The largest u64 value, 2^64 - 1, is accepted exactly.
  EXPECT_EQ(
      accepted<mcp::PainterlyParams>(R"({"path": "", "delay_ms": 18446744073709551615})").delay_ms,
      std::numeric_limits<uint64_t>::max());
  // 2^64 no longer fits an integer, so it is parsed as a double and reported as the float
  // 18446744073709552000.0, a type error. A negative seed is still an integer and gets a value
  // error.
  expect_refused<mcp::PainterlyParams>({
      {R"({"path": "", "delay_ms": 18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"path": "", "seed": -1})", "invalid value: integer `-1`, expected u64"},
  });
  // The u32 maximum, 2^32 - 1, is accepted. Just above it, 2^32 still parses as an integer, so
  // unlike 2^64 it is refused as an out-of-range value.
  EXPECT_EQ(accepted<mcp::AmigaSendParams>(R"({"baud": 4294967295})").baud, 4294967295u);
  // 38400.0 is refused even though it is integral: a JSON float never satisfies an integer field,
  // and neither does a numeric string.
  expect_refused<mcp::AmigaSendParams>({
      {R"({"baud": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"baud": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"baud": 38400.0})", "invalid type: floating point `38400.0`, expected u32"},
      {R"({"baud": "38400"})", "invalid type: string \"38400\", expected u32"},
  });
  // usize fields follow the same rules: negative integers are value errors and integral floats are
  // type errors.
  expect_refused<mcp::AmigaImportParams>({
      {R"({"path": "", "colors": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"path": "", "colors": 32.0})", "invalid type: floating point `32.0`, expected usize"},
  });
  // `pattern` is a u64 and keeps the full maximum.
  EXPECT_EQ(accepted<mcp::ModShowParams>(R"({"pattern": 18446744073709551615})").pattern,
            std::numeric_limits<uint64_t>::max());
}

// An f32 field takes any JSON number, including integers, with no range check. Values beyond float
// range such as 1e300 become plus or minus infinity when narrowed. Booleans and numeric strings
// are still refused.
TEST(ParamsReading, FloatsTakeAnyNumber) {
  // One accepted dither argument and the float it must decode to.
  struct Row {
    const char* args;
    float dither;
  };
  for (const Row& row : std::initializer_list<Row>{
           {R"({"dither": 3})", 3.0f},
           {R"({"dither": 0.1})", 0.1f},
           {R"({"dither": -2})", -2.0f},
           {R"({"dither": 1e300})", std::numeric_limits<float>::infinity()},
           {R"({"dither": -1e300})", -std::numeric_limits<float>::infinity()},
       }) {
    // Each value is compared with exact float equality; 0.1 must equal the narrowing of the double
    // 0.1 to a float.
    auto p = accepted<mcp::SuggestAiParams>(row.args);
    // ASSERT stops this row before the optional is dereferenced on the next line.
    ASSERT_TRUE(p.dither) << row.args;
    EXPECT_EQ(*p.dither, row.dither) << row.args;
  }
  expect_refused<mcp::SuggestAiParams>({
      {R"({"dither": true})", "invalid type: boolean `true`, expected f32"},
      {R"({"dither": "0.4"})", "invalid type: string \"0.4\", expected f32"},
  });
}

// ---- Part by Part ----

TEST(ParamsDrawing, Records) {
  // The smallest valid DrawParams: an empty op list with preview defaulting to false.
  auto d = accepted<mcp::DrawParams>(R"({"ops": []})");
  EXPECT_TRUE(d.ops.empty());
  EXPECT_FALSE(d.preview);
  // Ops are accepted in both the object form and the array form of an element, and both count as
  // one op each.
  auto two = accepted<mcp::DrawParams>(
      R"({"ops": [{"op": "stamp", "x": 1, "y": 2}, ["stamp", 3, 4]], "preview": true})");
  EXPECT_EQ(two.ops.size(), 2u);
  EXPECT_TRUE(two.preview);
  // The third op element is the bad one, and the expected text is the op deserializer's own
  // message for that element alone. In the positional form, [] fails because `ops` is required,
  // and a third element is refused as too many. The count reported is the record's two fields.
  expect_refused<mcp::DrawParams>({
      {R"({"ops": null})", "invalid type: null, expected a sequence"},
      {R"({"ops": {}})", "invalid type: map, expected a sequence"},
      {R"({"ops": "rect"})", "invalid type: string \"rect\", expected a sequence"},
      {R"({"ops": [], "preview": null})", "invalid type: null, expected a boolean"},
      {R"({"ops": [], "preview": 0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"ops": [{"op": "stamp", "x": 1, "y": 2}, {"op": "stamp", "x": 3, "y": 4},
                   {"op": "nope"}]})",
       op_error(R"({"op": "nope"})")},
      {R"({"ops": [{"op": "stamp", "x": 1}]})", op_error(R"({"op": "stamp", "x": 1})")},
      {"[]", "invalid length 0, expected struct DrawParams with 2 elements"},
      {"[[], true, 1]", "invalid length 3, expected fewer elements in array"},
  });
  // [[]] is accepted because `preview` has a default and may be left off the end of the array.
  expect_same<mcp::DrawParams>(
      {{R"({"ops": []})", "[[]]"}, {R"({"ops": [], "preview": true})", "[[], true]"}});

  // An empty script is a valid string, and newlines inside a script are kept verbatim.
  EXPECT_EQ(accepted<mcp::ScriptParams>(R"({"script": ""})").script, "");
  EXPECT_EQ(accepted<mcp::ScriptParams>(R"({"script": "RECT 1 2 3 4\nFILL 5 6\n"})").script,
            "RECT 1 2 3 4\nFILL 5 6\n");
  // ScriptParams also carries a boolean `preview`, checked like DrawParams's, so the string "true"
  // is refused.
  expect_refused<mcp::ScriptParams>({
      {R"({"script": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"script": ["RECT 1 2 3 4"]})", "invalid type: sequence, expected a string"},
      {R"({"script": "", "preview": "true"})", "invalid type: string \"true\", expected a boolean"},
      {"{}", "missing field `script`"},
  });
  expect_same<mcp::ScriptParams>({{R"({"script": "x"})", R"(["x"])"}});

  // 255 is the top of the u8 `start`. Colour strings are taken as given, with no format check, so
  // an empty string is kept.
  auto p = accepted<mcp::PaletteParams>(R"({"start": 255, "colors": ["#ff0000", ""]})");
  EXPECT_EQ(p.start, 255);
  EXPECT_EQ(p.colors, (std::vector<std::string>{"#ff0000", ""}));
  EXPECT_TRUE(accepted<mcp::PaletteParams>(R"({"start": 0, "colors": []})").colors.empty());
  // {"start": 300} reports the u8 range error, not the absent `colors`. Type and range errors are
  // raised while keys are visited, and missing fields are only checked after the visit.
  expect_refused<mcp::PaletteParams>({
      {R"({"start": 256, "colors": []})", "invalid value: integer `256`, expected u8"},
      {R"({"start": -1, "colors": []})", "invalid value: integer `-1`, expected u8"},
      {R"({"start": 2.0, "colors": []})", "invalid type: floating point `2.0`, expected u8"},
      {R"({"start": "7", "colors": []})", "invalid type: string \"7\", expected u8"},
      {R"({"start": 0, "colors": ["#fff", 3]})", "invalid type: integer `3`, expected a string"},
      {R"({"start": 300})", "invalid value: integer `300`, expected u8"},
      {"{}", "missing field `start`"},
      {R"({"start": 1})", "missing field `colors`"},
      {"[1]", "invalid length 1, expected struct PaletteParams with 2 elements"},
  });
  // Positional order is start, then colors.
  expect_same<mcp::PaletteParams>(
      {{R"({"start": 3, "colors": ["#000000"]})", R"([3, ["#000000"]])"}});

  // An explicit null reads the same as an absent optional field, and the undeclared "other" is
  // ignored.
  EXPECT_FALSE(accepted<mcp::ViewParams>(R"({"max_side": null, "other": 1})").max_side);
  // 0 is a real value, kept distinct from an absent max_side.
  EXPECT_EQ(accepted<mcp::ViewParams>(R"({"max_side": 0})").max_side, 0u);
  EXPECT_EQ(accepted<mcp::ViewParams>(R"({"max_side": 64})").max_side, 64u);
  // In the positional form, [] is refused even though max_side is optional, while [null] below is
  // accepted. Across these tests, a trailing field with a default may be left off, but a trailing
  // optional field must be written, if only as null.
  expect_refused<mcp::ViewParams>({
      {R"({"max_side": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"max_side": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"max_side": 512.0})", "invalid type: floating point `512.0`, expected u32"},
      {R"({"max_side": "1024"})", "invalid type: string \"1024\", expected u32"},
      {"[]", "invalid length 0, expected struct ViewParams with 1 element"},
      {"[1, 2]", "invalid length 2, expected fewer elements in array"},
  });
  expect_same<mcp::ViewParams>({{"{}", "[null]"}, {R"({"max_side": 9})", "[9]"}});
}

TEST(ParamsPage, Records) {
  // Only `mode` is required. width, height and convert stay unset or false.
  auto n = accepted<mcp::NewCanvasParams>(R"({"mode": "pc"})");
  EXPECT_EQ(n.mode, ScreenMode::Pc);
  EXPECT_FALSE(n.width);
  EXPECT_FALSE(n.height);
  EXPECT_FALSE(n.convert);
  // An enum value may also be written as a map with a single key naming the variant; the value
  // null is accepted there.
  EXPECT_EQ(accepted<mcp::NewCanvasParams>(R"({"mode": {"pal_hires": null}})").mode,
            ScreenMode::PalHires);
  // Variant names are case-sensitive, so "PC" is refused. A map with two variant keys is refused.
  // {"width": -1} reports the width range error before noticing the absent mode.
  expect_refused<mcp::NewCanvasParams>({
      {R"({"mode": "pc", "width": 320.0})", "invalid type: floating point `320.0`, expected u32"},
      {R"({"mode": "pc", "height": 1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"mode": "pc", "width": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"width": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"mode": "pc", "convert": null})", "invalid type: null, expected a boolean"},
      {R"({"mode": "pc", "convert": 0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"mode": "vga"})", std::string("unknown variant `vga`, expected one of ") + kModes},
      {R"({"mode": "PC"})", std::string("unknown variant `PC`, expected one of ") + kModes},
      {R"({"mode": null})", "invalid type: null, expected string or map"},
      {R"({"mode": 3})", "invalid type: integer `3`, expected string or map"},
      {R"({"mode": {"pc": null, "pal_lores": null}})",
       "invalid value: map, expected map with a single key"},
      {"{}", "missing field `mode`"},
      {R"(["pc", 1])", "invalid length 2, expected struct NewCanvasParams with 4 elements"},
  });
  // ["pc", 10, 20] leaves off `convert`, which has a default, so the shorter positional form is
  // accepted.
  expect_same<mcp::NewCanvasParams>({
      {R"({"mode": "pc", "width": null})", R"({"mode": "pc"})"},
      {R"({"mode": "pc", "width": 10, "height": 20})", R"(["pc", 10, 20])"},
      {R"({"mode": "pc", "convert": true})", R"(["pc", null, null, true])"},
  });

  // The undeclared "extra" is ignored. ilbm24 defaults to false, and scale and resize stay unset.
  auto s = accepted<mcp::SaveParams>(R"({"path": "a.png", "extra": [1]})");
  EXPECT_EQ(s.path, "a.png");
  EXPECT_FALSE(s.ilbm24);
  EXPECT_FALSE(s.scale);
  EXPECT_FALSE(s.resize);
  // `resize` is a fixed pair of u32 values.
  EXPECT_EQ(accepted<mcp::SaveParams>(R"({"path": "", "resize": [640, 480]})").resize,
            (std::array<uint32_t, 2>{640, 480}));
  EXPECT_EQ(accepted<mcp::SaveParams>(R"({"path": "", "scale": 0})").scale, 0u);
  EXPECT_EQ(accepted<mcp::SaveParams>(R"({"path": "", "scale": 100})").scale, 100u);
  // Fixed arrays are checked element by element. ["x", 480, 1] reports the type of "x" before the
  // surplus third element is noticed. A short array is reported as a length error against the
  // fixed size, and a long one as "fewer elements".
  expect_refused<mcp::SaveParams>({
      {R"({"path": "", "resize": [640]})", "invalid length 1, expected an array of length 2"},
      {R"({"path": "", "resize": [640, 480, 1]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"path": "", "resize": ["x", 480, 1]})", "invalid type: string \"x\", expected u32"},
      {R"({"path": "", "resize": [-1, 480]})", "invalid value: integer `-1`, expected u32"},
      {R"({"path": "", "resize": [2.5, 480]})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"path": "", "resize": 640})",
       "invalid type: integer `640`, expected an array of length 2"},
      {"{}", "missing field `path`"},
      {R"({"path": 5})", "invalid type: integer `5`, expected a string"},
      // ilbm24 takes its default, then the third element is missing.
      {R"(["a.png"])", "invalid length 2, expected struct SaveParams with 4 elements"},
  });
  // Positional order is path, ilbm24, scale, resize. ilbm24 must be written here because it comes
  // before fields that are given.
  expect_same<mcp::SaveParams>(
      {{R"({"path": "a", "resize": null})", R"(["a", false, null, null])"},
       {R"({"path": "a", "scale": 2, "resize": [1, 2]})", R"(["a", false, 2, [1, 2]])"}});

  // Key matching is case-sensitive, so "Path" leaves `path` unset.
  expect_refused<mcp::LoadParams>({
      {"{}", "missing field `path`"},
      {R"({"path": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"Path": "a"})", "missing field `path`"},
  });
  expect_same<mcp::LoadParams>({{R"({"path": "a.iff"})", R"(["a.iff"])"}});
}

TEST(ParamsSuggestion, Records) {
  // The note is free text and is stored unchanged.
  auto s = accepted<mcp::SuggestParams>(R"({"ops": [], "note": "plus de contraste"})");
  EXPECT_TRUE(s.ops.empty());
  EXPECT_EQ(s.note, "plus de contraste");
  expect_refused<mcp::SuggestParams>({
      {"{}", "missing field `ops`"},
      {R"({"ops": []})", "missing field `note`"},
      {R"({"ops": [], "note": null})", "invalid type: null, expected a string"},
      {R"({"ops": [], "note": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"ops": null, "note": "x"})", "invalid type: null, expected a sequence"},
      // "note" sorts before "ops".
      {R"({"ops": null, "note": 5})", "invalid type: integer `5`, expected a string"},
  });

  // disc is optional. Both an absent key and null leave it unset.
  EXPECT_FALSE(accepted<mcp::AcceptParams>("{}").disc);
  EXPECT_FALSE(accepted<mcp::AcceptParams>(R"({"disc": null})").disc);
  // A fixed triple of signed 32-bit integers; negative values are accepted.
  EXPECT_EQ(accepted<mcp::AcceptParams>(R"({"disc": [100, 80, 12]})").disc,
            (std::array<int32_t, 3>{100, 80, 12}));
  EXPECT_EQ(accepted<mcp::AcceptParams>(R"({"disc": [-1, -2, -3]})").disc,
            (std::array<int32_t, 3>{-1, -2, -3}));
  // 2147483648 is one above the i32 maximum, so it is a range error. A float anywhere in the
  // triple is a type error. The positional form needs one element even though disc is optional.
  expect_refused<mcp::AcceptParams>({
      {R"({"disc": [10, -5, 3.5]})", "invalid type: floating point `3.5`, expected i32"},
      {R"({"disc": [10, -5]})", "invalid length 2, expected an array of length 3"},
      {R"({"disc": [1, 2, 3, 4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"disc": [12.5, 1, 1]})", "invalid type: floating point `12.5`, expected i32"},
      {R"({"disc": [2147483648, 1, 1]})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"disc": "x"})", "invalid type: string \"x\", expected an array of length 3"},
      {"[]", "invalid length 0, expected struct AcceptParams with 1 element"},
  });

  // All fields of SuggestAiParams are optional, so an empty object is enough.
  auto a = accepted<mcp::SuggestAiParams>("{}");
  EXPECT_FALSE(a.prompt);
  EXPECT_FALSE(a.dither);
  // The integer 1 is widened to the f32 1.0.
  EXPECT_EQ(accepted<mcp::SuggestAiParams>(R"({"dither": 1})").dither, 1.0f);
  // Positional order is prompt, then dither.
  expect_same<mcp::SuggestAiParams>({{R"({"prompt": "x"})", R"(["x", null])"}});

  // The undeclared "x" is ignored. The era can be written as a string or as a single-key map, like
  // ScreenMode.
  EXPECT_EQ(accepted<mcp::EraParams>(R"({"era": "aga1993", "x": 1})").era, Era::Aga1993);
  EXPECT_EQ(accepted<mcp::EraParams>(R"({"era": {"today": null}})").era, Era::Today);
  const std::string eras = "expected one of `ocs1985`, `aga1993`, `today`";
  // EraParams also has a `dither` field, so a valid dither does not hide the absent era.
  expect_refused<mcp::EraParams>({
      {R"({"era": "OCS1985"})", "unknown variant `OCS1985`, " + eras},
      {R"({"era": "ecs"})", "unknown variant `ecs`, " + eras},
      {R"({"era": null})", "invalid type: null, expected string or map"},
      {R"({"dither": 0.3})", "missing field `era`"},
  });
  // RemasterParams has the same era enum, with optional description and dither.
  auto r = accepted<mcp::RemasterParams>(R"({"era": "ocs1985"})");
  EXPECT_EQ(r.era, Era::Ocs1985);
  EXPECT_FALSE(r.description);
  expect_refused<mcp::RemasterParams>({
      // "dither" sorts before "era".
      {R"({"era": "x", "dither": "y"})", "invalid type: string \"y\", expected f32"},
      {R"({"era": "today", "description": 3})", "invalid type: integer `3`, expected a string"},
      {R"(["today", null])", "invalid length 2, expected struct RemasterParams with 3 elements"},
  });
  // Positional order is era, description, dither. The middle null must be present to reach dither.
  expect_same<mcp::RemasterParams>(
      {{R"({"era": "today", "dither": 0.5})", R"(["today", null, 0.5])"}});
}

TEST(ParamsJobs, Records) {
  // seed defaults to 0; the other tuning fields stay unset.
  auto p = accepted<mcp::PainterlyParams>(R"({"path": "ref.png"})");
  EXPECT_EQ(p.seed, 0u);
  EXPECT_FALSE(p.radii);
  EXPECT_FALSE(p.threshold);
  EXPECT_FALSE(p.delay_ms);
  // radii is a list of f32, so the integer 8 and the float 2.5 both fit.
  EXPECT_EQ(accepted<mcp::PainterlyParams>(R"({"path": "", "radii": [8, 2.5]})").radii,
            (std::vector<float>{8.0f, 2.5f}));
  // seed has a default but is not optional, so null is refused instead of meaning "absent". Two
  // positional lengths are refused: three elements is too few, because the fourth field is
  // optional and must be written, and six is too many.
  expect_refused<mcp::PainterlyParams>({
      {R"({"path": "", "seed": null})", "invalid type: null, expected u64"},
      {R"({"path": "", "seed": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"seed": 1})", "missing field `path`"},
      {R"({"path": "", "radii": [1, "2"]})", "invalid type: string \"2\", expected f32"},
      {R"(["a", null, null])", "invalid length 3, expected struct PainterlyParams with 5 elements"},
      {R"(["a", null, null, null, 7, 1])", "invalid length 6, expected fewer elements in array"},
  });
  // Positional order is path, radii, threshold, delay_ms, seed. In the object form seed sorts
  // after delay_ms alphabetically, but in the array it is the fifth element.
  expect_same<mcp::PainterlyParams>({
      {R"({"path": "a"})", R"(["a", null, null, null])"},
      {R"({"path": "a", "seed": 7, "delay_ms": 3})", R"(["a", null, null, 3, 7])"},
  });

  // `region` is a fixed quadruple of i32, so negative coordinates are kept. frames and gif stay
  // unset.
  auto w = accepted<mcp::WalkParams>(R"({"region": [0, -4, 10, 20]})");
  EXPECT_EQ(w.region, (std::array<int32_t, 4>{0, -4, 10, 20}));
  EXPECT_FALSE(w.frames);
  EXPECT_FALSE(w.gif);
  EXPECT_EQ(accepted<mcp::WalkParams>(R"({"region": [0, 0, 1, 1], "direction": "up"})").direction,
            "up");
  // Even {"frames": 8} with a valid value fails, because region is required.
  expect_refused<mcp::WalkParams>({
      {R"({"region": [1, 2, 3]})", "invalid length 3, expected an array of length 4"},
      {R"({"region": [1, 2, 3, 4, 5]})", "invalid length 5, expected fewer elements in array"},
      {R"({"region": [1, 2, 32.5, 4]})", "invalid type: floating point `32.5`, expected i32"},
      {R"({"region": "x"})", "invalid type: string \"x\", expected an array of length 4"},
      {R"({"region": null})", "invalid type: null, expected an array of length 4"},
      {R"({"frames": 8})", "missing field `region`"},
  });
  // WalkParams has seven positional fields after region's place, and all six optional ones read
  // null the same way in both forms.
  expect_same<mcp::WalkParams>({{R"({"region": [1, 2, 3, 4], "frames": null, "direction": null,
                                      "advance": null, "description": null, "dither": null,
                                      "gif": null})",
                                 R"([[1, 2, 3, 4], null, null, null, null, null, null])"}});

  // The shape is an internally tagged enum chosen by its "type" key. The integer w of 10 is stored
  // as the float 10.0.
  auto g = accepted<mcp::GenFillParams>(
      R"({"shape": {"type": "rect", "x": 1, "y": 2, "w": 10, "h": 5}, "prompt": "ciel"})");
  ASSERT_TRUE(std::holds_alternative<paint::Rect>(g.shape.value));
  EXPECT_EQ(std::get<paint::Rect>(g.shape.value).w, 10.0f);
  // A bare string is not a shape. Both {} and [] lack a tag, so both report `type`. An unknown tag
  // lists the four variants. An ellipse without ry names that field.
  expect_refused<mcp::GenFillParams>({
      {R"({"prompt": "x"})", "missing field `shape`"},
      {"{}", "missing field `shape`"},
      {R"({"shape": {"type": "rect", "x": 1, "y": 2, "w": 10, "h": 5}})", "missing field `prompt`"},
      {R"({"shape": "rect", "prompt": ""})",
       "invalid type: string \"rect\", expected internally tagged enum Shape"},
      {R"({"shape": {}, "prompt": ""})", "missing field `type`"},
      {R"({"shape": [], "prompt": ""})", "missing field `type`"},
      {R"({"shape": {"type": "star"}, "prompt": ""})",
       "unknown variant `star`, expected one of `rect`, `ellipse`, `polygon`, `path`"},
      {R"({"shape": {"type": "ellipse", "cx": 1, "cy": 1, "rx": 1}, "prompt": ""})",
       "missing field `ry`"},
  });
  // The positional form of the shape puts the tag first and then the variant's fields.
  // GenFillParams itself has four positional fields.
  expect_same<mcp::GenFillParams>({
      {R"({"shape": {"type": "polygon", "points": [[0, 0], [4, 0], [0, 4]]}, "prompt": "p"})",
       R"([["polygon", [[0, 0], [4, 0], [0, 4]]], "p", null, null])"},
  });

  // path and output are both required. width is a u32, so a negative value is a range error.
  expect_refused<mcp::SpeedpaintParams>({
      {R"({"path": "a"})", "missing field `output`"},
      {"{}", "missing field `path`"},
      {R"({"path": "a", "output": "b", "width": -5})", "invalid value: integer `-5`, expected u32"},
  });
  // height is the fifth positional field, after width and one more optional field.
  expect_same<mcp::SpeedpaintParams>(
      {{R"({"path": "a", "output": "b", "height": 5})", R"(["a", "b", null, null, 5])"}});

  // Only path and prompt are required; source, height, flip and strong_key stay unset.
  auto sp = accepted<mcp::SpritePoseParams>(R"({"path": "a", "prompt": "b"})");
  EXPECT_FALSE(sp.source);
  EXPECT_FALSE(sp.height);
  EXPECT_FALSE(sp.flip);
  EXPECT_FALSE(sp.strong_key);
  // flip is an optional bool, so an explicit false is kept, distinct from absent.
  EXPECT_EQ(accepted<mcp::SpritePoseParams>(R"({"path": "a", "prompt": "b", "flip": false})").flip,
            false);
  expect_refused<mcp::SpritePoseParams>({
      {R"({"path": "a", "prompt": "b", "flip": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"Path": "a", "prompt": "b"})", "missing field `path`"},
      {R"({"path": "a"})", "missing field `prompt`"},
  });
}

TEST(ParamsConversion, Records) {
  // zones defaults to an empty list; mode, colors and gif_seconds stay unset.
  auto c = accepted<mcp::AutoCycleParams>(R"({"path": "a.png"})");
  EXPECT_TRUE(c.zones.empty());
  EXPECT_FALSE(c.mode);
  EXPECT_FALSE(c.colors);
  EXPECT_FALSE(c.gif_seconds);
  // A zone is accepted as an object or as a nine-element positional array, whose fifth element is
  // speed. colors is a usize with no cap, so 300 is kept. The dither integer 1 becomes 1.0.
  auto z = accepted<mcp::AutoCycleParams>(
      R"({"path": "", "zones": [{"effect": "fire", "detect": "water", "levels": 4},
                               ["pulse", null, null, null, 2.5, null, null, null, null]],
          "mode": "pal_hires", "colors": 300, "dither": 1, "gif_seconds": 2})");
  ASSERT_EQ(z.zones.size(), 2u);
  EXPECT_EQ(z.zones[0].effect, cycling::Effect::Fire);
  EXPECT_EQ(z.zones[0].detect, cycling::Detect::Water);
  EXPECT_EQ(z.zones[0].levels, 4);
  EXPECT_EQ(z.zones[1].effect, cycling::Effect::Pulse);
  EXPECT_EQ(z.zones[1].speed, 2.5f);
  EXPECT_EQ(z.mode, ScreenMode::PalHires);
  EXPECT_EQ(z.colors, 300u);
  EXPECT_EQ(z.dither, 1.0f);
  // colors 0 is kept as a value, not treated as unset.
  EXPECT_EQ(accepted<mcp::AutoCycleParams>(R"({"path": "", "colors": 0})").colors, 0u);
  // The second zone lacks its required effect. An unknown mode lists every ScreenMode. In the
  // positional form zones takes its default, so ["a"] fails on the third field.
  expect_refused<mcp::AutoCycleParams>({
      {R"({"path": "", "zones": null})", "invalid type: null, expected a sequence"},
      {R"({"path": "", "zones": {"effect": "fire"}})", "invalid type: map, expected a sequence"},
      {R"({"path": "", "zones": [{"effect": "fire"}, {"detect": "fire"}]})",
       "missing field `effect`"},
      {R"({"path": "", "zones": [], "mode": "vga"})",
       std::string("unknown variant `vga`, expected one of ") + kModes},
      {R"({"path": "", "dither": "0.4"})", "invalid type: string \"0.4\", expected f32"},
      {R"({"zones": []})", "missing field `path`"},
      // zones takes its default, then the third element is missing.
      {R"(["a"])", "invalid length 2, expected struct AutoCycleParams with 7 elements"},
  });
  // An empty zones list equals leaving zones out, and mode null equals leaving mode out. In the
  // seven-element positional form, gif is the sixth field.
  expect_same<mcp::AutoCycleParams>({
      {R"({"path": "a", "zones": []})", R"({"path": "a", "mode": null})"},
      {R"({"path": "a", "gif": "c.gif"})", R"(["a", [], null, null, null, "c.gif", null])"},
  });

  // crop is a fixed quadruple of u32; mode stays unset.
  auto i = accepted<mcp::AmigaImportParams>(R"({"path": "a", "crop": [1, 2, 3, 4]})");
  EXPECT_EQ(i.crop, (std::array<uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_FALSE(i.mode);
  // Crop values are unsigned, so -1 is a range error. "pal" is not one of the mode spellings.
  expect_refused<mcp::AmigaImportParams>({
      {R"({"path": "", "crop": [1, 2, 3]})", "invalid length 3, expected an array of length 4"},
      {R"({"path": "", "crop": [1, 2, 3, 4, 5]})",
       "invalid length 5, expected fewer elements in array"},
      {R"({"path": "", "crop": [-1, 0, 0, 0]})", "invalid value: integer `-1`, expected u32"},
      {R"({"path": "", "mode": "pal"})",
       std::string("unknown variant `pal`, expected one of ") + kModes},
  });
  // AmigaImportParams has five positional fields.
  expect_same<mcp::AmigaImportParams>(
      {{R"({"path": "a", "crop": null, "mode": null})", R"(["a", null, null, null, null])"}});

  // paths and output_dir are required; an empty list of paths is accepted.
  auto gc = accepted<mcp::GameConvertParams>(R"({"paths": [], "output_dir": "out"})");
  EXPECT_TRUE(gc.paths.empty());
  EXPECT_FALSE(gc.target);
  EXPECT_FALSE(gc.transparent);
  EXPECT_FALSE(gc.tiles_visual);
  // target is an enum written by its snake_case name. transparent keeps an explicit false. width16
  // null reads as absent. heights is a list of u32.
  auto gc2 = accepted<mcp::GameConvertParams>(
      R"({"paths": ["a", "b"], "output_dir": "o", "target": "atari_ste", "transparent": false,
          "width16": null, "crop": true, "heights": [0, 64], "tiles": 16, "copper": 4})");
  EXPECT_EQ(gc2.target, Cible::AtariSte);
  EXPECT_EQ(gc2.transparent, false);
  EXPECT_FALSE(gc2.width16);
  EXPECT_EQ(gc2.crop, true);
  EXPECT_EQ(gc2.heights, (std::vector<uint32_t>{0, 64}));
  EXPECT_EQ(gc2.tiles, 16u);
  EXPECT_EQ(gc2.copper, 4u);
  // {"colors": "x"} reports the bad usize before the absent paths, because field errors come
  // before missing-field checks. target has its own variant list. The positional form needs all 17
  // elements.
  expect_refused<mcp::GameConvertParams>({
      {"{}", "missing field `paths`"},
      {R"({"paths": []})", "missing field `output_dir`"},
      {R"({"colors": "x"})", "invalid type: string \"x\", expected usize"},
      {R"({"paths": "a", "output_dir": ""})", "invalid type: string \"a\", expected a sequence"},
      {R"({"paths": [1], "output_dir": ""})", "invalid type: integer `1`, expected a string"},
      {R"({"paths": [], "output_dir": "", "target": "amiga"})",
       "unknown variant `amiga`, expected one of `ecs`, `aga`, `atari_st`, `atari_ste`"},
      {R"({"paths": [], "output_dir": "", "transparent": 0})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"paths": [], "output_dir": "", "width16": 1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"paths": [], "output_dir": "", "tiles": 16.5})",
       "invalid type: floating point `16.5`, expected u32"},
      {R"({"paths": [], "output_dir": "", "tiles": -16})",
       "invalid value: integer `-16`, expected u32"},
      {R"({"paths": [], "output_dir": "", "heights": [0, -1]})",
       "invalid value: integer `-1`, expected u32"},
      {R"([["a"], "o"])", "invalid length 2, expected struct GameConvertParams with 17 elements"},
  });
  // tiles_visual is the 17th positional field, so 15 nulls sit between output_dir and it.
  expect_same<mcp::GameConvertParams>({
      {R"({"paths": ["a"], "output_dir": "o", "target": null, "tiles_visual": 2})",
       R"([["a"], "o", null, null, null, null, null, null, null, null, null, null, null, null,
           null, null, 2])"},
  });
}

TEST(ParamsMusic, Records) {
  // Both fields are optional, so an empty object and explicit nulls decode the same way.
  for (const char* args : {"{}", R"({"title": null, "path": null})"}) {
    auto n = accepted<mcp::ModNewParams>(args);
    EXPECT_FALSE(n.title);
    EXPECT_FALSE(n.path);
  }
  // slot, volume and finetune are u8 values, tested here up to 255. kind is free text that is not
  // checked against any list.
  auto s = accepted<mcp::ModSampleParams>(
      R"({"slot": 32, "volume": 200, "finetune": 255, "duration": 2, "kind": "theremin"})");
  EXPECT_EQ(s.slot, 32);
  EXPECT_EQ(s.volume, 200);
  EXPECT_EQ(s.finetune, 255);
  EXPECT_EQ(s.duration, 2.0f);
  EXPECT_EQ(s.kind, "theremin");
  // u8 fields refuse 256, -1 and the float 2.0. duty is an f32 and refuses a numeric string.
  expect_refused<mcp::ModSampleParams>({
      {"{}", "missing field `slot`"},
      {R"({"slot": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"slot": -1})", "invalid value: integer `-1`, expected u8"},
      {R"({"slot": 1, "duty": "0.5"})", "invalid type: string \"0.5\", expected f32"},
      {R"({"slot": 1, "volume": 2.0})", "invalid type: floating point `2.0`, expected u8"},
  });
  // ModSampleParams has eight positional fields, and name is the fourth.
  expect_same<mcp::ModSampleParams>(
      {{R"({"slot": 1, "name": "bd"})", R"([1, null, null, "bd", null, null, null, null])"}});

  // index is a usize, and rows is one string holding several lines.
  auto p = accepted<mcp::ModPatternParams>(R"({"index": 1000, "rows": "00 | C-2 01 ...\n01"})");
  EXPECT_EQ(p.index, 1000u);
  EXPECT_EQ(p.rows, "00 | C-2 01 ...\n01");
  EXPECT_FALSE(p.clear);
  expect_refused<mcp::ModPatternParams>({
      {"{}", "missing field `index`"},
      {R"({"index": 1})", "missing field `rows`"},
      {R"({"index": 1, "rows": ["a", "b"]})", "invalid type: sequence, expected a string"},
      {R"({"index": 1.5, "rows": ""})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"index": -1, "rows": ""})", "invalid value: integer `-1`, expected usize"},
  });

  // order is a list of u8 pattern numbers; repeats and an empty list are both accepted.
  EXPECT_EQ(accepted<mcp::ModOrderParams>(R"({"order": [0, 0, 1, 2, 1, 3]})").order,
            (std::vector<uint8_t>{0, 0, 1, 2, 1, 3}));
  EXPECT_TRUE(accepted<mcp::ModOrderParams>(R"({"order": []})").order.empty());
  expect_refused<mcp::ModOrderParams>({
      {"{}", "missing field `order`"},
      {R"({"order": [0, [1]]})", "invalid type: sequence, expected u8"},
      {R"({"order": [256]})", "invalid value: integer `256`, expected u8"},
      {R"({"order": 3})", "invalid type: integer `3`, expected a sequence"},
  });

  // pattern is optional, so {} equals an explicit null, and [3] sets it positionally.
  expect_same<mcp::ModShowParams>({{"{}", R"({"pattern": null})"}, {R"({"pattern": 3})", "[3]"}});
  expect_refused<mcp::ModSaveParams>({{"{}", "missing field `path`"}});
  EXPECT_EQ(accepted<mcp::ModSaveParams>(R"({"path": "a.mod", "max_seconds": 60})").max_seconds,
            60.0f);
  // stop is an optional bool kept as written; name stays unset.
  auto a = accepted<mcp::ModAmigaParams>(R"({"stop": true})");
  EXPECT_EQ(a.stop, true);
  EXPECT_FALSE(a.name);
  expect_refused<mcp::ModAmigaParams>(
      {{R"({"stop": "true"})", "invalid type: string \"true\", expected a boolean"}});
}

TEST(ParamsAmiga, Records) {
  // Every field of AmigaSendParams is optional.
  auto s = accepted<mcp::AmigaSendParams>("{}");
  EXPECT_FALSE(s.path);
  EXPECT_FALSE(s.target);
  EXPECT_FALSE(s.baud);
  // baud 0 is a value, not unset.
  EXPECT_EQ(accepted<mcp::AmigaSendParams>(R"({"baud": 0})").baud, 0u);
  // target is kept as the string given; its format is not checked here.
  EXPECT_EQ(accepted<mcp::AmigaSendParams>(R"({"target": "127.0.0.1:1234"})").target,
            "127.0.0.1:1234");
  // action is an optional free string.
  EXPECT_EQ(accepted<mcp::AmigaLiveParams>(R"({"action": "dance"})").action, "dance");
  EXPECT_FALSE(accepted<mcp::AmigaLiveParams>("{}").action);

  // Each line is stored verbatim, including an embedded newline.
  EXPECT_EQ(accepted<mcp::AmigaCommandParams>(R"({"lines": ["LINE 1 2 3 4", "=say 1\n2"]})").lines,
            (std::vector<std::string>{"LINE 1 2 3 4", "=say 1\n2"}));
  expect_refused<mcp::AmigaCommandParams>({
      {"{}", "missing field `lines`"},
      {R"({"lines": "SETRGB 1 255 0 0"})",
       "invalid type: string \"SETRGB 1 255 0 0\", expected a sequence"},
      {R"({"lines": ["a", null]})", "invalid type: null, expected a string"},
  });

  // AmigaDrawParams reads its ops with the same op deserializer as DrawParams; mirror stays unset.
  auto d = accepted<mcp::AmigaDrawParams>(R"({"ops": []})");
  EXPECT_TRUE(d.ops.empty());
  EXPECT_FALSE(d.mirror);
  // The third op is unknown, and the expected text is that element's own op error, with no
  // position added.
  expect_refused<mcp::AmigaDrawParams>({
      {"{}", "missing field `ops`"},
      {R"({"ops": [{"op": "clear", "color": 1}, {"op": "clear", "color": 2}, {"op": "bogus"}]})",
       op_error(R"({"op": "bogus"})")},
      {R"({"ops": [], "mirror": "yes"})", "invalid type: string \"yes\", expected a boolean"},
  });
  // Positional order is ops, then mirror.
  expect_same<mcp::AmigaDrawParams>({{R"({"ops": [], "mirror": false})", "[[], false]"}});
}

TEST(ParamsIntro, Records) {
  // Equality with a default-constructed record plus path and text shows that every other field
  // stays at its default.
  auto p = accepted<mcp::IntroDiskParams>(R"({"path": "a.adf", "text": "salut"})");
  mcp::IntroDiskParams want;
  want.path = "a.adf";
  want.text = "salut";
  EXPECT_EQ(p, want);
  // All eleven optional fields written as null equal leaving them out. A frame may be an object or
  // a three-element array. IntroDiskParams has thirteen positional fields, and keep_colors is the
  // last.
  expect_same<mcp::IntroDiskParams>({
      {R"({"path": "a", "text": "t"})",
       R"({"path": "a", "text": "t", "image": null, "colors": null, "module": null, "font": null,
           "speed": null, "name": null, "winuae": null, "frames": null, "height": null,
           "palette_from": null, "keep_colors": null})"},
      {R"({"path": "a", "text": "t", "frames": [{"image": "i", "duration": 5}]})",
       R"({"path": "a", "text": "t", "frames": [["i", 5, null]]})"},
      {R"({"path": "a", "text": "t", "keep_colors": []})",
       R"(["a", "t", null, null, null, null, null, null, null, null, null, null, []])"},
  });
  // speed, colors and height have no caps here. An empty palette_from list is kept as a present,
  // empty value. A frame's duration reaches the u16 maximum of 65535.
  auto q = accepted<mcp::IntroDiskParams>(
      R"({"path": "", "text": "", "speed": 9, "colors": 33, "height": 201, "palette_from": [],
          "frames": [{"image": "i", "duration": 65535, "flash": true}, ["j", 0, false]]})");
  EXPECT_EQ(q.speed, 9u);
  EXPECT_EQ(q.colors, 33u);
  EXPECT_EQ(q.height, 201u);
  ASSERT_TRUE(q.palette_from);
  EXPECT_TRUE(q.palette_from->empty());
  ASSERT_TRUE(q.frames);
  ASSERT_EQ(q.frames->size(), 2u);
  // Array-form and object-form frames decode to the same EtapeIntro values.
  EXPECT_EQ((*q.frames)[0], (mcp::EtapeIntro{"i", 65535, true}));
  EXPECT_EQ((*q.frames)[1], (mcp::EtapeIntro{"j", 0, false}));
  // A positional frame needs all three elements, because flash is optional and must be written. A
  // bare string, number or null is not a frame. A duration of 65536 overflows its u16.
  expect_refused<mcp::IntroDiskParams>({
      {"{}", "missing field `path`"},
      {R"({"path": ""})", "missing field `text`"},
      {R"({"path": "", "text": null})", "invalid type: null, expected a string"},
      {R"({"path": "", "text": "", "speed": "2"})", "invalid type: string \"2\", expected u32"},
      {R"({"path": "", "text": "", "image": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"path": "", "text": "", "colors": 2.0})",
       "invalid type: floating point `2.0`, expected usize"},
      {R"({"path": "", "text": "", "height": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"path": "", "text": "", "frames": "a"})",
       "invalid type: string \"a\", expected a sequence"},
      {R"({"path": "", "text": "", "frames": {}})", "invalid type: map, expected a sequence"},
      {R"({"path": "", "text": "", "keep_colors": "#ffffff"})",
       "invalid type: string \"#ffffff\", expected a sequence"},
      {R"({"path": "", "text": "", "frames": [{"image": "i", "duration": 65536}]})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"path": "", "text": "", "frames": [{"image": "i", "duration": 1}, ["i", 5]]})",
       "invalid length 2, expected struct EtapeIntro with 3 elements"},
      {R"({"path": "", "text": "", "frames": [["i", 5, null, 1]]})",
       "invalid length 4, expected fewer elements in array"},
      {R"({"path": "", "text": "", "frames": ["i"]})",
       "invalid type: string \"i\", expected struct EtapeIntro"},
      {R"({"path": "", "text": "", "frames": [5]})",
       "invalid type: integer `5`, expected struct EtapeIntro"},
      {R"({"path": "", "text": "", "frames": [null]})",
       "invalid type: null, expected struct EtapeIntro"},
      {R"({"path": "", "text": "", "frames": [{"duration": 1}]})", "missing field `image`"},
      {R"({"path": "", "text": "", "frames": [{"image": "i"}]})", "missing field `duration`"},
      {R"({"path": "", "text": "", "frames": [{"image": null, "duration": 1}]})",
       "invalid type: null, expected a string"},
  });
}

TEST(ParamsScene, Records) {
  // Only background, out_dir and steps are required, and an empty steps list is valid.
  auto s =
      accepted<mcp::SceneAnimationParams>(R"({"background": "b", "out_dir": "o", "steps": []})");
  mcp::SceneAnimationParams want;
  want.background = "b";
  want.out_dir = "o";
  EXPECT_EQ(s, want);
  // floor may be negative. The three steps use the object form with an ignored "extra" key, the
  // positional form with mixed actor forms, and the positional form with a null flash. The disk
  // block is given as an object.
  auto full = accepted<mcp::SceneAnimationParams>(
      R"({"background": "b", "out_dir": "o", "floor": -10, "width": 320,
          "steps": [{"actors": [], "duration": 5, "extra": {"x": 1}},
                    [[{"sprite": "s", "x": -5, "y": -3}, ["t", 7, null, "hero"]], 2, true],
                    [[], 3, null]],
          "disk": {"path": "p", "text": "t"}})");
  EXPECT_EQ(full.floor, -10);
  ASSERT_EQ(full.steps.size(), 3u);
  // SceneEtape fields are actors, duration, flash; the object-form step has no flash.
  EXPECT_EQ(full.steps[0], (mcp::SceneEtape{{}, 5, std::nullopt}));
  EXPECT_EQ(full.steps[1].actors[0], (mcp::SceneActeur{"s", -5, -3, std::nullopt}));
  // The positional actor leaves y null and sets the fourth field to "hero".
  EXPECT_EQ(full.steps[1].actors[1], (mcp::SceneActeur{"t", 7, std::nullopt, "hero"}));
  EXPECT_EQ(full.steps[1].flash, true);
  // A null flash reads as unset.
  EXPECT_FALSE(full.steps[2].flash);
  mcp::SceneDisque disk;
  disk.path = "p";
  disk.text = "t";
  EXPECT_EQ(full.disk, disk);
  // disk null equals no disk. The scene's positional form has seven fields. The disk's positional
  // form has six, where colors is fourth and winuae is sixth.
  expect_same<mcp::SceneAnimationParams>({
      {R"({"background": "b", "out_dir": "o", "steps": [], "disk": null})",
       R"({"background": "b", "out_dir": "o", "steps": []})"},
      {R"({"background": "b", "out_dir": "o", "steps": [{"actors": [{"sprite": "s", "x": 1}],
                                                          "duration": 4}]})",
       R"(["b", "o", [[[["s", 1, null, null]], 4, null]], null, null, null, null])"},
      {R"({"background": "b", "out_dir": "o", "steps": [],
           "disk": ["p", "t", null, 32, null, true]})",
       R"({"background": "b", "out_dir": "o", "steps": [],
           "disk": {"path": "p", "text": "t", "colors": 32, "winuae": true}})"},
  });
  // Each tail finishes this object, so background and out_dir are always present and the failure
  // comes from steps, width or disk.
  const std::string head = R"({"background": "b", "out_dir": "o", )";
  // Rows pair a tail with the expected text. Nested errors name the innermost field or struct,
  // such as SceneEtape, SceneActeur or SceneDisque, with no path to it.
  auto rows = std::vector<std::pair<std::string, std::string>>{
      {"\"steps\": [\"x\"]}", "invalid type: string \"x\", expected struct SceneEtape"},
      {"\"steps\": [5]}", "invalid type: integer `5`, expected struct SceneEtape"},
      {"\"steps\": [null]}", "invalid type: null, expected struct SceneEtape"},
      {"\"steps\": [[[], 5]]}", "invalid length 2, expected struct SceneEtape with 3 elements"},
      {"\"steps\": [[[], 5, null, 1]]}", "invalid length 4, expected fewer elements in array"},
      {"\"steps\": [[[], \"x\", null, 1]]}", "invalid type: string \"x\", expected u16"},
      {"\"steps\": [{\"actors\": [], \"duration\": 65536}]}",
       "invalid value: integer `65536`, expected u16"},
      {"\"steps\": [{\"duration\": 1}]}", "missing field `actors`"},
      {"\"steps\": [{\"actors\": []}]}", "missing field `duration`"},
      {"\"steps\": [{\"actors\": {}, \"duration\": 1}]}", "invalid type: map, expected a sequence"},
      {"\"steps\": [{\"actors\": [5], \"duration\": 1}]}",
       "invalid type: integer `5`, expected struct SceneActeur"},
      {"\"steps\": [{\"actors\": [[\"s\", 1]], \"duration\": 1}]}",
       "invalid length 2, expected struct SceneActeur with 4 elements"},
      {"\"steps\": [{\"actors\": [{\"x\": 1}], \"duration\": 1}]}", "missing field `sprite`"},
      {"\"steps\": [{\"actors\": [{\"sprite\": \"s\"}], \"duration\": 1}]}", "missing field `x`"},
      {"\"steps\": [{\"actors\": [{\"sprite\": \"s\", \"x\": 1.0}], \"duration\": 1}]}",
       "invalid type: floating point `1.0`, expected i32"},
      {"\"steps\": [{\"actors\": [{\"sprite\": \"s\", \"x\": 2147483648}], \"duration\": 1}]}",
       "invalid value: integer `2147483648`, expected i32"},
      {"\"steps\": null}", "invalid type: null, expected a sequence"},
      {"\"steps\": [], \"width\": -1}", "invalid value: integer `-1`, expected u32"},
      {"\"steps\": [], \"disk\": 5}", "invalid type: integer `5`, expected struct SceneDisque"},
      {"\"steps\": [], \"disk\": {\"path\": \"p\"}}", "missing field `text`"},
      {"\"steps\": [], \"disk\": [\"p\", \"t\", null, null, null]}",
       "invalid length 5, expected struct SceneDisque with 6 elements"},
  };
  // A separate loop is used because the arguments are built at run time by concatenation.
  // ASSERT_FALSE ends the test at the first accepted row, since error() is read next.
  for (const auto& [tail, text] : rows) {
    auto r = mcp::params::read<mcp::SceneAnimationParams>(parse(head + tail));
    ASSERT_FALSE(r) << tail;
    EXPECT_EQ(r.error(), "failed to deserialize parameters: " + text) << tail;
  }
  // With no other field wrong, the three required fields are reported in the order background,
  // out_dir, steps.
  expect_refused<mcp::SceneAnimationParams>({
      {"{}", "missing field `background`"},
      {R"({"background": "b"})", "missing field `out_dir`"},
      {R"({"background": "b", "out_dir": "o"})", "missing field `steps`"},
  });
}

// ---- schemas ----

using SchemaGetter = const Json& (*)();

// One published tool record: its type name, the function returning its input schema, and the $defs
// names it is expected to borrow from other types.
struct Published {
  const char* name;
  SchemaGetter get;
  std::set<std::string> outside;  // named types of the operation language and of cycling
};

// Stringizes T, so the name matches both the golden file name and the key used in the validator
// document. Takes the address of input_schema's instantiation for mcp::T.
#define PUBLISHED(T, ...) \
  Published { #T, &mcp::schemas::input_schema < mcp::T>, __VA_ARGS__ }

// Built once on first use. The golden test checks that it holds 33 records.
const std::vector<Published>& published() {
  static const std::vector<Published> all = {
      PUBLISHED(DrawParams, {"Op"}),
      PUBLISHED(ScriptParams, {}),
      PUBLISHED(PaletteParams, {}),
      PUBLISHED(ViewParams, {}),
      PUBLISHED(NewCanvasParams, {"ScreenMode"}),
      PUBLISHED(SaveParams, {}),
      PUBLISHED(LoadParams, {}),
      PUBLISHED(SuggestParams, {"Op"}),
      PUBLISHED(AcceptParams, {}),
      PUBLISHED(SuggestAiParams, {}),
      PUBLISHED(EraParams, {"Era"}),
      PUBLISHED(RemasterParams, {"Era"}),
      PUBLISHED(PainterlyParams, {}),
      PUBLISHED(WalkParams, {}),
      PUBLISHED(GenFillParams, {"Shape"}),
      PUBLISHED(SpeedpaintParams, {}),
      PUBLISHED(SpritePoseParams, {}),
      PUBLISHED(AutoCycleParams, {"ScreenMode", "Zone", "Effect", "Detect", "Shape"}),
      PUBLISHED(AmigaImportParams, {"ScreenMode"}),
      PUBLISHED(GameConvertParams, {"Cible"}),
      PUBLISHED(ModNewParams, {}),
      PUBLISHED(ModSampleParams, {}),
      PUBLISHED(ModPatternParams, {}),
      PUBLISHED(ModOrderParams, {}),
      PUBLISHED(ModShowParams, {}),
      PUBLISHED(ModSaveParams, {}),
      PUBLISHED(ModAmigaParams, {}),
      PUBLISHED(AmigaSendParams, {}),
      PUBLISHED(AmigaLiveParams, {}),
      PUBLISHED(AmigaCommandParams, {}),
      PUBLISHED(AmigaDrawParams, {"Op"}),
      PUBLISHED(IntroDiskParams, {}),
      PUBLISHED(SceneAnimationParams, {}),
  };
  return all;
}

using pixoria::test::read_text;

// Walks objects and arrays at every depth and gathers the string value of each "$ref" key. A
// non-string "$ref" is skipped but still searched. Scalars end the walk.
void collect_refs(const Json& v, std::set<std::string>& out) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "$ref" && it->is_string()) out.insert(it->get<std::string>());
      collect_refs(*it, out);
    }
  } else if (v.is_array()) {
    for (const auto& e : v) collect_refs(e, out);
  }
}

// Record types defined alongside the params records, such as scene steps and intro frames, stay in
// the compared schema. Any other $defs entry belongs to a neighbouring type and is removed before
// comparison.
TEST(ParamsSchemas, GoldenTexts) {
  const std::set<std::string> nested = {"SceneActeur", "SceneEtape", "SceneDisque", "EtapeIntro"};
  EXPECT_EQ(published().size(), 33u);
  for (const auto& p : published()) {
    SCOPED_TRACE(p.name);
    // A copy, so pruning $defs below leaves the cached schema untouched.
    Json s = p.get();
    // Every reference resolves inside the schema's own definitions.
    std::set<std::string> refs;
    collect_refs(s, refs);
    for (const auto& ref : refs) {
      // The ASSERT stops this record when a reference is not local, because substr(8) assumes the
      // eight-character "#/$defs/" prefix.
      ASSERT_EQ(ref.rfind("#/$defs/", 0), 0u) << ref;
      EXPECT_TRUE(s["$defs"].contains(ref.substr(8))) << ref;
    }
    // The definitions of the neighbours' types are theirs; ours are compared whole.
    std::set<std::string> outside;
    if (s.contains("$defs")) {
      // erase returns the next iterator, so the iterator is advanced by hand only when a
      // definition is kept.
      for (auto it = s["$defs"].begin(); it != s["$defs"].end();) {
        if (nested.count(it.key())) {
          ++it;
          continue;
        }
        outside.insert(it.key());
        it = s["$defs"].erase(it);
      }
      // An emptied $defs is dropped, so a record whose definitions all belong to neighbours has no
      // $defs key in its golden file.
      if (s["$defs"].empty()) s.erase("$defs");
    }
    // Each listed outside name must have been present. When the list is non-empty, extra outside
    // definitions are allowed. An empty list requires that none were present.
    for (const auto& name : p.outside) EXPECT_TRUE(outside.count(name)) << name;
    if (p.outside.empty()) {
      EXPECT_TRUE(outside.empty());
    }
    // The golden text is the pruned schema dumped with two-space indent plus a final newline. Keys
    // come out sorted because nlohmann::json keeps objects in a std::map.
    const std::string golden = read_text(std::string(PIXORIA_SOURCE_DIR) +
                                         "/tests/fixtures/mcp_schemas/" + p.name + ".json");
    // Any change to the schema text, including descriptions, must be matched by updating the
    // fixture.
    EXPECT_EQ(s.dump(2) + "\n", golden);
  }
}

TEST(ParamsSchemas, RootMembersAndRequired) {
  const Json& era = mcp::schemas::input_schema<mcp::EraParams>();
  std::vector<std::string> keys;
  // Root keys appear in sorted order. The five expected keys are exactly all the root members: no
  // title, description or additionalProperties.
  for (auto it = era.begin(); it != era.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"$defs", "$schema", "properties", "required", "type"}));
  // The only definition under $defs is the Era enum.
  EXPECT_EQ(era["$defs"].size(), 1u);
  EXPECT_EQ(era["$schema"], "https://json-schema.org/draft/2020-12/schema");
  // An optional f32 is published as a nullable number with format "float" and its description.
  EXPECT_EQ(
      era["properties"]["dither"].dump(),
      R"({"description":"Tramage 0..1 (défaut 0.35).","format":"float","type":["number","null"]})");

  const Json& suggest = mcp::schemas::input_schema<mcp::SuggestParams>();
  // required keeps field order, ops before note, while the properties object iterates in sorted
  // key order, so "note" comes first.
  EXPECT_EQ(suggest["required"], Json::parse(R"(["ops", "note"])"));
  EXPECT_EQ(suggest["properties"].begin().key(), "note");
  EXPECT_TRUE(suggest["$defs"].contains("Op"));

  // Records whose fields are all optional or defaulted publish no required list and, having no
  // named types, no $defs.
  for (const Json* s : {&mcp::schemas::input_schema<mcp::SuggestAiParams>(),
                        &mcp::schemas::input_schema<mcp::AcceptParams>()}) {
    EXPECT_FALSE(s->contains("required"));
    EXPECT_FALSE(s->contains("$defs"));
  }
  // No published root carries title, description or additionalProperties.
  for (const auto& p : published()) {
    EXPECT_FALSE(p.get().contains("title")) << p.name;
    EXPECT_FALSE(p.get().contains("description")) << p.name;
    EXPECT_FALSE(p.get().contains("additionalProperties")) << p.name;
  }
  // Defaulted fields publish their default: an empty zones list, and seed 0 with a minimum of 0.
  EXPECT_EQ(mcp::schemas::input_schema<mcp::AutoCycleParams>()["properties"]["zones"]["default"],
            Json::array());
  EXPECT_EQ(mcp::schemas::input_schema<mcp::PainterlyParams>()["properties"]["seed"].dump(),
            R"({"default":0,"format":"uint64","minimum":0,"type":"integer"})");
}

TEST(ParamsSchemas, CachedPerThreadAndShared) {
  // Repeated calls on one thread return the same object, and the record handle points at that same
  // object.
  const Json* first = &mcp::schemas::input_schema<mcp::DrawParams>();
  EXPECT_EQ(&mcp::schemas::input_schema<mcp::DrawParams>(), first);
  auto outcome = mcp::schemas::record_input_schema<mcp::DrawParams>();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->get(), first);
  // empty_object's address is kept to compare with the one another thread sees.
  const Json* empty = &mcp::schemas::empty_object();
  const Json* other = nullptr;
  const Json* other_empty = nullptr;
  Json other_copy;
  // The lambda captures by reference and the thread is joined before the results are read, so its
  // writes are visible here.
  std::thread([&] {
    other = &mcp::schemas::input_schema<mcp::DrawParams>();
    other_copy = *other;
    other_empty = &mcp::schemas::empty_object();
  }).join();
  // The other thread gets its own schema object with equal content, while empty_object is one
  // object shared by both threads.
  EXPECT_NE(other, first);
  EXPECT_EQ(other_copy, *first);
  EXPECT_EQ(other_empty, empty);
  // The empty schema is an object type with empty properties.
  EXPECT_EQ(mcp::schemas::empty_object().dump(), R"({"properties":{},"type":"object"})");
  EXPECT_EQ(mcp::schemas::empty_object_schema().get(), empty);
}

TEST(ParamsSchemas, RootCheck) {
  // Publishing a root that fails the check returns an error with the reason text, compared whole.
  auto expect_reason = [](const char* root, const std::string& reason) {
    auto r = mcp::schemas::publish(Json::parse(root));
    ASSERT_FALSE(r) << root;
    EXPECT_EQ(r.error(), reason);
  };
  // A root without "type", a non-object type, and a type written as a list are refused with three
  // different reasons; even ["object"] is refused.
  expect_reason("{}",
                "Schema is missing 'type' field. The MCP protocol requires inputSchema to have "
                "root type 'object'.");
  expect_reason(R"({"type": "array"})",
                "The MCP protocol requires tool inputSchema to have root type 'object', but "
                "found 'array'.");
  expect_reason(R"({"type": ["object"]})",
                "Schema 'type' field has unexpected format: [\"object\"]. Expected \"object\".");
  // An accepted root keeps type and properties and drops title and description.
  auto ok = mcp::schemas::publish(
      Json::parse(R"({"type": "object", "title": "T", "description": "d", "properties": {}})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)->dump(), R"({"properties":{},"type":"object"})");
}

// An outside judge: every schema is a valid draft 2020-12 schema, accepts arguments that the
// reader accepts and refuses some that it refuses.
TEST(ParamsSchemas, DraftValidatorAgrees) {
  // The document holds a name-to-schema map, a list of [name, instance] pairs that must validate,
  // and a list that must not. The Python script reads all three.
  Json doc;
  for (const auto& p : published()) doc["schemas"][p.name] = p.get();
  // The empty-object schema is checked too, and the valid list includes an instance with an
  // undeclared key for it.
  doc["schemas"]["empty"] = mcp::schemas::empty_object();
  const std::vector<std::pair<const char*, const char*>> valid = {
      {"DrawParams", R"({"ops": [{"op": "stamp", "x": 1, "y": 2}], "preview": true})"},
      {"NewCanvasParams", R"({"mode": "pal_lores", "width": null})"},
      {"AcceptParams", R"({"disc": [1, 2, 3]})"},
      {"EraParams", R"({"era": "today", "dither": 0.5})"},
      {"GenFillParams", R"({"shape": {"type": "rect", "x": 1, "y": 2, "w": 3, "h": 4},
                            "prompt": "p"})"},
      {"AutoCycleParams", R"({"path": "a", "zones": [{"effect": "fire", "detect": "water"}],
                              "mode": null})"},
      {"GameConvertParams", R"({"paths": ["a"], "output_dir": "o", "target": "aga"})"},
      {"IntroDiskParams", R"({"path": "a", "text": "t", "frames": [{"image": "i",
                              "duration": 3, "flash": null}]})"},
      {"SceneAnimationParams", R"({"background": "b", "out_dir": "o", "steps": [{"actors":
                                   [{"sprite": "s", "x": -1}], "duration": 5}],
                                   "disk": {"path": "p", "text": "t"}})"},
      {"empty", R"({"anything": 1})"},
  };
  // Each of these is also refused by the params reader, for a missing field, a u8 overflow, a
  // short fixed array, an unknown variant, or a step without duration.
  const std::vector<std::pair<const char*, const char*>> invalid = {
      {"DrawParams", "{}"},
      {"PaletteParams", R"({"start": 256, "colors": []})"},
      {"AcceptParams", R"({"disc": [1, 2]})"},
      {"EraParams", R"({"era": "ecs"})"},
      {"SceneAnimationParams", R"({"background": "b", "out_dir": "o", "steps": [{"actors": []}]})"},
  };
  // Each {name, instance} initializer builds a two-element JSON array, which the script unpacks as
  // name, inst.
  for (const auto& [name, args] : valid) doc["valid"].push_back({name, Json::parse(args)});
  for (const auto& [name, args] : invalid) doc["invalid"].push_back({name, Json::parse(args)});
  // The reader accepts the valid ones too.
  EXPECT_TRUE(mcp::params::read<mcp::DrawParams>(Json::parse(valid[0].second)));
  EXPECT_TRUE(mcp::params::read<mcp::GenFillParams>(Json::parse(valid[4].second)));
  EXPECT_TRUE(mcp::params::read<mcp::AutoCycleParams>(Json::parse(valid[5].second)));
  EXPECT_TRUE(mcp::params::read<mcp::IntroDiskParams>(Json::parse(valid[7].second)));
  EXPECT_TRUE(mcp::params::read<mcp::SceneAnimationParams>(Json::parse(valid[8].second)));

  // Both files go to gtest's temporary directory and are rewritten on each run.
  const std::string dir = ::testing::TempDir();
  const std::string data = dir + "/params_schemas.json";
  const std::string script = dir + "/params_schemas.py";
  // Each ofstream is a temporary, closed at the end of its statement, so both files are complete
  // before the command runs.
  std::ofstream(data) << doc.dump();
  // check_schema validates each schema against the 2020-12 metaschema. validate raises on the
  // first valid instance that fails. An invalid instance that passes exits with a message, which
  // gives a non-zero status.
  std::ofstream(script) << R"(import json, sys
from jsonschema import Draft202012Validator
doc = json.load(open(sys.argv[1], encoding="utf-8"))
for name, schema in doc["schemas"].items():
    Draft202012Validator.check_schema(schema)
for name, inst in doc["valid"]:
    Draft202012Validator(doc["schemas"][name]).validate(inst)
for name, inst in doc["invalid"]:
    if Draft202012Validator(doc["schemas"][name]).is_valid(inst):
        sys.exit("accepted: %s %s" % (name, json.dumps(inst)))
print("checked", len(doc["schemas"]))
)";
  // Requires python3 with the jsonschema package on the path. The paths are joined unquoted, so a
  // temporary directory with spaces would split the arguments.
  const std::string command = "python3 " + script + " " + data;
  // std::system returns 0 only when the script ran to completion without an exception or an exit
  // message.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
