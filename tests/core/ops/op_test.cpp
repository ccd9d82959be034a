/*
 * Tests how drawing operations (Op) are read from JSON and how their schema is published. An
 * operation can be a tagged object keyed by "op" or a positional array whose first element names
 * the variant. Most cases compare a single string: the debug text of the value that was read, or
 * the exact refusal message. Two fixtures from the source tree are also used: one holds a sample
 * of every operation in both forms, and the other holds the expected schema document. The last
 * test passes the schema and the samples to a Python jsonschema validator.
 */
#include "core/ops/op.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace pixoria::op {
namespace {

// A tool parameter record holding operations, as the MCP tools declare theirs.
struct DrawParams {
  // Required in the record, so a parameter object without "ops" is refused; each element is read
  // as a full Op with the same messages as a standalone operation.
  std::vector<Op> ops;
  // Defaulted to false when the key is absent; the record test below shows a missing preview
  // leaving it false.
  bool preview = false;
};

}  // namespace
}  // namespace pixoria::op

// Describes DrawParams to the json layer as a tuple of field descriptors. The same description
// drives reading, debug output and schema generation, so changing a field here changes all three.
template <>
struct pixoria::json::Record<pixoria::op::DrawParams> {
  using R = pixoria::op::DrawParams;
  static constexpr std::string_view name = "DrawParams", id = "test::DrawParams", description = "";
  // The description of ops appears verbatim in the generated schema property, as checked in
  // InsideAToolParameterRecord.
  static inline const auto fields = std::tuple{required("ops", &R::ops, "Liste d'opérations."),
                                               defaulted("preview", &R::preview, false)};
};

namespace pixoria::op {
namespace {

// Merges the three stages into one comparable string. A JSON syntax error is prefixed with "parse:
// ", a refusal from deserialize is returned bare, and success yields debug_text. Expected strings
// such as "DeleteFrame" are therefore successes, and every other expected string is an error
// message.
std::string outcome(const char* text) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().message;
  auto r = deserialize(*v);
  if (!r) return r.error().message;
  return debug_text(*r);
}

// Reads the whole file in binary mode so no newline translation happens, because the schema
// comparison is byte-exact. If the file cannot be opened, the iterator range is empty and the
// result is an empty string.
std::string fixture(const char* name) {
  std::ifstream in(std::string(PIXORIA_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One table case: a JSON input and either the expected debug text or the expected refusal message.
struct Row {
  const char* input;
  const char* want;
};

// Uses EXPECT rather than ASSERT so every row runs, and labels each failure with its input.
void check(std::initializer_list<Row> rows) {
  for (const auto& row : rows) EXPECT_EQ(outcome(row.input), row.want) << row.input;
}

// Shows that one Line is accepted in object form, in array form, with keys in any order, and with
// an unknown key ("note") ignored.
TEST(OpJson, FramingOfBothForms) {
  // An absent size reads as None, and the integer color 3 becomes Index(3).
  const std::string line = "Line { x1: 0, y1: 0, x2: 10, y2: 5, color: Index(3), size: None }";
  for (const char* text :
       {R"({"op":"line","x1":0,"y1":0,"x2":10,"y2":5,"color":3})", R"(["line",0,0,10,5,3])",
        R"({"y2":5,"color":3,"x2":10,"y1":0,"x1":0,"op":"line"})",
        R"({"op":"line","x1":0,"y1":0,"x2":10,"y2":5,"color":3,"note":"x"})"})
    EXPECT_EQ(outcome(text), line) << text;
  // In array form, lengths count elements after the tag: ["line",0,0,10,5] has 4 of 6. A short
  // array names the struct variant, while a long one reports "in sequence". A non-string tag, a
  // bare string or null are refused as wrong types, and an empty array or an object without "op"
  // both report the missing tag. 3000000000 exceeds the i32 maximum of 2147483647, and 1.0 is
  // refused even though it is whole. A wrongly typed field that is present (y: true) is reported
  // before the missing x. Extra object keys are ignored, but an extra array element is refused.
  check({
      {R"(["line",0,0,10,5])",
       "invalid length 4, expected struct variant Op::Line with 6 elements"},
      {R"(["line",0,0,10,5,3,2,9])", "invalid length 7, expected 6 elements in sequence"},
      {R"({"op":5,"x":1})", "invalid type: integer `5`, expected variant identifier"},
      {R"("line")", R"(invalid type: string "line", expected internally tagged enum Op)"},
      {"null", "invalid type: null, expected internally tagged enum Op"},
      {"[]", "missing field `op`"},
      {R"({"x":1})", "missing field `op`"},
      {R"({"op":"pixel","x":1.0,"y":2,"color":1})",
       "invalid type: floating point `1.0`, expected i32"},
      {R"({"op":"pixel","x":3000000000,"y":2,"color":1})",
       "invalid value: integer `3000000000`, expected i32"},
      {R"({"op":"pixel","y":true})", "invalid type: boolean `true`, expected i32"},
      {R"({"op":"pixel","color":1})", "missing field `x`"},
      {R"({"op":"delete_frame","x":1})", "DeleteFrame"},
      {R"(["delete_frame"])", "DeleteFrame"},
      {R"(["delete_frame",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"op":"layer_begin","name":"x"})", "LayerBegin"},
  });
  // Variant names are case sensitive, so "Line" is unknown. Only the first 58 characters are
  // compared here; the full list of expected names is checked in PaintFields.
  EXPECT_EQ(outcome(R"({"op":"Line"})").substr(0, 58),
            "unknown variant `Line`, expected one of `clear`, `pixel`, ");
}

// Shows that optional trailing fields may be left out of the array form: rect with five values
// gets fill false and size None, and with seven values it sets both. Null in an optional array
// slot gives None. Points must have exactly two coordinates; one coordinate and three coordinates
// produce different messages. A negative circle radius passes because no range is checked on
// reading. A size of -1 is refused because size is u32. fill accepts only a boolean, so 1 and null
// are refused even though the field has a default. An empty point list is accepted.
TEST(OpJson, DrawingFields) {
  check({
      {R"({"op":"clear"})", "missing field `color`"},
      {R"(["clear"])", "invalid length 0, expected struct variant Op::Clear with 1 element"},
      {R"(["clear","#000000",1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["rect",10,10,50,20,3])",
       "Rect { x: 10, y: 10, w: 50, h: 20, color: Index(3), fill: false, size: None }"},
      {R"(["rect",10,10,50,20,3,true,4])",
       "Rect { x: 10, y: 10, w: 50, h: 20, color: Index(3), fill: true, size: Some(4) }"},
      {R"(["polyline",[[0,0],[10,0],[10,10]],1,null,true])",
       "Polyline { points: [[0, 0], [10, 0], [10, 10]], color: Index(1), size: None, closed: true "
       "}"},
      {R"({"op":"polygon","points":[[0,0],[5]],"color":1})",
       "invalid length 1, expected an array of length 2"},
      {R"({"op":"polygon","points":[[0,0,0]],"color":1})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"circle","cx":5,"cy":5,"r":-3,"color":2})",
       "Circle { cx: 5, cy: 5, r: -3, color: Index(2), fill: false, size: None }"},
      {R"({"op":"line","x1":0,"y1":0,"x2":1,"y2":1,"color":1,"size":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"op":"rect","x":0,"y":0,"w":5,"h":5,"color":1,"fill":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"rect","x":0,"y":0,"w":5,"h":5,"color":1,"fill":null})",
       "invalid type: null, expected a boolean"},
      {R"({"op":"curve","points":[],"color":1})",
       "Curve { points: [], color: Index(1), size: None }"},
  });
}

// Shows fill needing three values after the tag and defaulting tolerance to 0. A color of true
// matches neither form of the untagged ColorSpec, and that error is the one reported rather than
// the string x. Gradient kind defaults to Vertical. The u64 seed accepts its maximum,
// 18446744073709551615, and a color word such as "fg" reads as Text. set_palette wants a string
// color and a u8 index, so 256 is refused. BrushTransform Double is accepted as null or as an
// empty object. CycleRange accepts object and array forms in one list, widens rate 10 to 10.0, and
// defaults reverse to false and active to true.
TEST(OpJson, FillBrushAndStateFields) {
  check({
      {R"(["fill",10,20,3])", "Fill { x: 10, y: 20, color: Index(3), tolerance: 0 }"},
      {R"(["fill",10,20])", "invalid length 2, expected struct variant Op::Fill with 4 elements"},
      {R"({"op":"fill","x":10,"y":20,"color":3,"tolerance":null})",
       "invalid type: null, expected u8"},
      {R"({"op":"fill","x":"a","y":0,"color":true})",
       "data did not match any variant of untagged enum ColorSpec"},
      {R"(["gradient",0,0,320,100,[1,2,3]])",
       "Gradient { x: 0, y: 0, w: 320, h: 100, colors: [Index(1), Index(2), Index(3)], kind: "
       "Vertical, "
       "dither: false, levels: None }"},
      {R"({"op":"gradient","x":0,"y":0,"w":320,"h":100,"colors":[],"kind":"diagonal"})",
       "unknown variant `diagonal`, expected one of `vertical`, `horizontal`, `radial`"},
      {R"({"op":"gradient","x":0,"y":0,"w":320,"h":100})", "missing field `colors`"},
      {R"({"op":"airbrush","x":5,"y":5,"radius":10,"dots":50,"color":"fg","seed":18446744073709551615})",
       "Airbrush { x: 5, y: 5, radius: 10, dots: 50, color: Text(\"fg\"), seed: "
       "18446744073709551615 }"},
      {R"({"op":"airbrush","x":5,"y":5,"radius":10,"dots":2.0,"color":1})",
       "invalid type: floating point `2.0`, expected u32"},
      {R"({"op":"set_palette","index":3,"color":7})",
       "invalid type: integer `7`, expected a string"},
      {R"({"op":"set_palette","index":256,"color":"#fff"})",
       "invalid value: integer `256`, expected u8"},
      {R"(["stamp",1,2,3])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"brush_transform","transform":{"double":null}})",
       "BrushTransform { transform: Double }"},
      {R"({"op":"brush_transform","transform":{"double":{}}})",
       "BrushTransform { transform: Double }"},
      {R"({"op":"brush_transform"})", "missing field `transform`"},
      {R"({"op":"set_draw_mode","mode":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"op":"set_fill","kind":"radial","dither":300})",
       "invalid value: integer `300`, expected u8"},
      {R"(["set_colors",null,"#000000"])", "SetColors { fg: None, bg: Some(Text(\"#000000\")) }"},
      {R"(["set_colors",1,2,3])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"set_cycles","ranges":[{"low":0,"high":31,"rate":10},[32,47,5.5,true]]})",
       "SetCycles { ranges: [CycleRange { low: 0, high: 31, rate: 10.0, reverse: false, active: "
       "true }, "
       "CycleRange { low: 32, high: 47, rate: 5.5, reverse: true, active: true }] }"},
      {R"({"op":"set_cycles","ranges":[[0,1,2,true,true,0]]})",
       "invalid length 6, expected 5 elements in sequence"},
      {R"({"op":"set_cycles","ranges":{"low":0}})", "invalid type: map, expected a sequence"},
  });
}

// Shows that null in an optional float slot gives None, while 120 widens to Some(120.0).
// Translucency is u8, so 50.0 is refused. brush_perspective needs only ax and defaults ay and az
// to 0.0, but an explicit null ax is refused. perspective_floor needs its horizon, and the rest of
// its eight fields may be null. goto_frame is usize, so -1 and 1.0 are both refused. In the blur
// object, the boolean radius is reported even though h is missing.
TEST(OpJson, SymmetryTextPerspectiveAndFrameFields) {
  check({
      {R"(["set_symmetry",6,false,null,120])",
       "SetSymmetry { order: 6, mirror: false, cx: None, cy: Some(120.0) }"},
      {R"({"op":"set_symmetry","mirror":true})", "missing field `order`"},
      {R"({"op":"set_translucency","percent":50.0})",
       "invalid type: floating point `50.0`, expected u8"},
      {R"({"op":"text","x":10,"y":20,"text":"Hi","size":16,"color":"fg"})",
       "Text { x: 10, y: 20, text: \"Hi\", size: 16.0, color: Text(\"fg\"), font: None }"},
      {R"({"op":"text","y":20,"text":"Hi","size":16})", "missing field `x`"},
      {R"(["brush_rotate",45,1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["brush_perspective",30])", "BrushPerspective { ax: 30.0, ay: 0.0, az: 0.0 }"},
      {R"({"op":"brush_perspective","ax":null})", "invalid type: null, expected f32"},
      {R"(["perspective_floor"])",
       "invalid length 0, expected struct variant Op::PerspectiveFloor with 8 elements"},
      {R"(["perspective_floor",100,null,null,null,null,32,15,true])",
       "PerspectiveFloor { horizon: 100, x: None, y: None, w: None, h: None, tile: Some(32.0), "
       "angle: "
       "15.0, checker: true }"},
      {R"({"op":"goto_frame","index":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"op":"goto_frame","index":1.0})", "invalid type: floating point `1.0`, expected usize"},
      {R"({"op":"set_fps","fps":true})", "invalid type: boolean `true`, expected f32"},
      {R"(["blur",0,0,64,64])",
       "invalid length 4, expected struct variant Op::Blur with 5 elements"},
      {R"({"op":"blur","x":0,"y":0,"w":64,"radius":true})",
       "invalid type: boolean `true`, expected f32"},
  });
}

// Shows that every layer_end field is optional, so both the empty object and the bare tag read.
// Blend may not be null. A mask with numeric type 1 picks Ellipse, the second Shape variant. noise
// needs six of its nine values, and its seed slot refuses null. noise color is a plain string, so
// 3 is refused. 4294967296 is 2^32, one more than the u32 maximum. A negative width, a negative
// scale and a strength of 9 pass because reading checks types, not ranges.
TEST(OpJson, LayerAndNoiseFields) {
  check({
      {R"({"op":"layer_end"})",
       "LayerEnd { blur: None, opacity: None, blend: Normal, mask: None }"},
      {R"(["layer_end"])", "LayerEnd { blur: None, opacity: None, blend: Normal, mask: None }"},
      {R"({"op":"layer_end","opacity":0.5,"blend":"multiply","mask":null})",
       "LayerEnd { blur: None, opacity: Some(0.5), blend: Multiply, mask: None }"},
      {R"({"op":"layer_end","blend":null})", "invalid type: null, expected string or map"},
      {R"({"op":"layer_end","mask":{"type":1,"cx":4,"cy":4,"rx":2,"ry":1}})",
       "LayerEnd { blur: None, opacity: None, blend: Normal, mask: Some(Ellipse { cx: 4.0, cy: "
       "4.0, rx: 2.0, ry: 1.0 }) }"},
      {R"(["layer_end",2,1,"add",["rect",0,0,8,8],0])",
       "invalid length 5, expected 4 elements in sequence"},
      {R"(["noise",0,0,64,64,8.0])",
       "invalid length 5, expected struct variant Op::Noise with 9 elements"},
      {R"(["noise",0,0,64,64,8.0,0.3])",
       "Noise { x: 0, y: 0, w: 64, h: 64, scale: 8.0, strength: 0.3, seed: 0, color: None, "
       "blend: Normal }"},
      {R"(["noise",0,0,64,64,8.0,0.3,null])", "invalid type: null, expected u32"},
      {R"({"op":"noise","x":0,"y":0,"w":64,"h":64,"scale":8,"strength":0.3,"color":3})",
       "invalid type: integer `3`, expected a string"},
      {R"({"op":"noise","x":0,"y":0,"w":64,"h":64,"scale":8,"strength":0.3,"seed":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"noise","x":0,"y":0,"w":-5,"h":64,"scale":-1,"strength":9,"color":"nope"})",
       "Noise { x: 0, y: 0, w: -5, h: 64, scale: -1.0, strength: 9.0, seed: 0, color: "
       "Some(\"nope\"), blend: Normal }"},
  });
}

// Shows that a shape type may be a variant index inside an operation. 0 picks Rect, and 4 is out
// of range for the four Shape variants; -1 and 1.0 are not identifiers at all. The array form of
// paint takes at most five values. Blend also accepts a single-key object such as {"add":{}}. A
// gradient must list colors, its angle defaults to 90.0, and a path shape needs a width.
TEST(OpJson, PaintFields) {
  check({
      {R"({"op":"paint","shape":{"type":"rect","x":0,"y":0,"w":8,"h":8}})",
       "Paint { shape: Rect { x: 0.0, y: 0.0, w: 8.0, h: 8.0 }, color: None, gradient: None, "
       "opacity: None, blend: Normal }"},
      {R"(["paint",["rect",0,0,8,8],"#ff000080"])",
       "Paint { shape: Rect { x: 0.0, y: 0.0, w: 8.0, h: 8.0 }, color: Some(\"#ff000080\"), "
       "gradient: None, opacity: None, blend: Normal }"},
      {R"({"op":"paint","shape":{"type":0,"x":0,"y":0,"w":4,"h":4}})",
       "Paint { shape: Rect { x: 0.0, y: 0.0, w: 4.0, h: 4.0 }, color: None, gradient: None, "
       "opacity: None, blend: Normal }"},
      {R"({"op":"paint","shape":{"type":4,"x":0,"y":0,"w":4,"h":4}})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"op":"paint","shape":{"type":-1}})",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"({"op":"paint","shape":{"type":1.0}})",
       "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"op":"paint","color":"#fff"})", "missing field `shape`"},
      {R"(["paint"])", "invalid length 0, expected struct variant Op::Paint with 5 elements"},
      {R"(["paint",["rect",0,0,8,8],null,null,null,"add",1])",
       "invalid length 6, expected 5 elements in sequence"},
      {R"({"op":"paint","shape":["rect",0,0,8,8],"color":3})",
       "invalid type: integer `3`, expected a string"},
      {R"({"op":"paint","shape":["rect",0,0,8,8],"blend":null})",
       "invalid type: null, expected string or map"},
      {R"({"op":"paint","shape":["rect",0,0,8,8],"blend":{"add":{}},"opacity":null})",
       "Paint { shape: Rect { x: 0.0, y: 0.0, w: 8.0, h: 8.0 }, color: None, gradient: None, "
       "opacity: None, blend: Add }"},
      {R"({"op":"paint","shape":["rect",0,0,8,8],"blend":"Add"})",
       "unknown variant `Add`, expected one of `normal`, `add`, `multiply`"},
      {R"({"op":"paint","shape":["rect",0,0,8,8],"gradient":{"kind":"radial"}})",
       "missing field `colors`"},
      {R"({"op":"paint","shape":["path",[[0,0],[1,1,1]],2]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"paint","shape":{"type":"path","points":[[0,0],[10,0]]},"gradient":5})",
       "invalid type: integer `5`, expected struct GradSpec"},
      {R"({"op":"paint","shape":{"type":"path","points":[[0,0],[10,0]]}})",
       "missing field `width`"},
      {R"({"op":"paint","shape":"rect"})",
       R"(invalid type: string "rect", expected internally tagged enum Shape)"},
      {R"(["paint",["polygon",[]],null,[["#000000","#ffffff"],"radial"],0.5,"multiply"])",
       "Paint { shape: Polygon { points: [] }, color: None, gradient: Some(GradSpec { colors: "
       "[\"#000000\", \"#ffffff\"], kind: Radial, angle: 90.0, center: None, radius: None }), "
       "opacity: Some(0.5), blend: Multiply }"},
  });
  // Polygon takes a single value after its tag, so an extra value is refused.
  EXPECT_EQ(outcome(R"(["paint",["polygon",[],1]])"),
            "invalid length 2, expected 1 element in sequence");
  // Lists all 40 variant names in declaration order. This same order fixes the oneOf positions
  // checked in PublishedForms, so inserting a variant shifts those indices.
  EXPECT_EQ(outcome(R"({"op":"nope"})"),
            "unknown variant `nope`, expected one of `clear`, `pixel`, `line`, `polyline`, `rect`, "
            "`ellipse`, `circle`, `polygon`, `curve`, `fill`, `gradient`, `airbrush`, "
            "`set_palette`, `stamp`, `cut_brush`, `builtin_brush`, `brush_transform`, "
            "`set_draw_mode`, `set_fill`, `set_range`, `set_colors`, `set_cycles`, "
            "`set_symmetry`, `set_stencil`, `set_translucency`, `set_grid`, `text`, "
            "`brush_rotate`, `brush_shear`, `brush_perspective`, `perspective_floor`, "
            "`add_frames`, `goto_frame`, `delete_frame`, `set_fps`, `layer_begin`, `layer_end`, "
            "`blur`, `noise`, `paint`");
}

// deserialize_list fails as a whole with the message of the first refused element; here the third
// stamp lacks y. An empty array gives an empty list, and a non-array is refused as a wrong type.
TEST(OpJson, ListsEndAtTheFirstRefusedElement) {
  auto ops = deserialize_list(*json::parse(R"([{"op":"stamp","x":1,"y":2},["layer_begin"]])"));
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 2u);
  // Ops compare by value, and one can be built directly from a variant struct such as Stamp.
  EXPECT_EQ((*ops)[0], Op(Stamp{1, 2}));
  // A bare ["layer_begin"] reads because layer_begin needs no fields.
  EXPECT_TRUE((*ops)[1].get_if<LayerBegin>());
  auto bad = deserialize_list(*json::parse(R"([["stamp",1,2],["stamp",1,2],["stamp",1]])"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "invalid length 1, expected struct variant Op::Stamp with 2 elements");
  EXPECT_TRUE(deserialize_list(json::Value::array())->empty());
  EXPECT_EQ(deserialize_list(json::Value(5)).error().message,
            "invalid type: integer `5`, expected a sequence");
}

// Shows that an unknown record key ("zzz") is ignored and preview takes its default. When both
// preview and ops are wrong, the ops error is the one reported. Element errors surface unchanged
// through the record.
TEST(OpJson, InsideAToolParameterRecord) {
  auto ok = json::read<DrawParams>(*json::parse(R"({"ops":[["stamp",1,2]],"zzz":1})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(json::debug(*ok), "DrawParams { ops: [Stamp { x: 1, y: 2 }], preview: false }");
  EXPECT_EQ(json::read<DrawParams>(*json::parse(R"({"preview":"x","ops":5})")).error().message,
            "invalid type: integer `5`, expected a sequence");
  EXPECT_EQ(json::read<DrawParams>(*json::parse(R"({"ops":[{"op":"stamp"}]})")).error().message,
            "missing field `x`");
  // The record's schema refers to the shared Op definition rather than inlining it, and nested
  // types such as CycleRange are also gathered into $defs.
  json::Value doc = json::schema_document<DrawParams>();
  EXPECT_EQ(
      json::dump(doc["properties"]["ops"]),
      R"({"description":"Liste d'opérations.","items":{"$ref":"#/$defs/Op"},"type":"array"})");
  EXPECT_TRUE(doc["$defs"].contains("Op") && doc["$defs"].contains("CycleRange"));
}

// Shows that the Op definition has no top-level type, only a oneOf of object variants ordered as
// in the unknown-variant list: 2 is line, 10 gradient, 11 airbrush, 12 set_palette, 29
// brush_perspective, 30 perspective_floor, 32 goto_frame and 33 delete_frame. An optional field
// becomes a nullable type with a null default, a u32 field gets minimum 0, and a defaulted field
// carries its default without null. "required" lists op followed by the fields that have no
// default.
TEST(OpSchema, PublishedForms) {
  json::SchemaGen gen;
  json::Value op = json::definition<Op>(gen);
  EXPECT_FALSE(op.contains("type"));
  EXPECT_EQ(
      op["description"],
      "Opération de dessin, sérialisable : le langage commun de l'IA (MCP), de l'interface et\n"
      "du pont Amiga. Les champs facultatifs reprennent l'état courant (brosse, mode, "
      "remplissage).");
  const json::Value& one_of = op["oneOf"];
  EXPECT_EQ(
      json::dump(one_of[2]),
      R"({"description":"Segment tracé avec la brosse ; `size` = brosse ronde temporaire.",)"
      R"("properties":{"color":{"$ref":"#/$defs/ColorSpec"},"op":{"const":"line","type":"string"},)"
      R"("size":{"default":null,"format":"uint32","minimum":0,"type":["integer","null"]},)"
      R"("x1":{"format":"int32","type":"integer"},"x2":{"format":"int32","type":"integer"},)"
      R"("y1":{"format":"int32","type":"integer"},"y2":{"format":"int32","type":"integer"}},)"
      R"("required":["op","x1","y1","x2","y2","color"],"type":"object"})");
  EXPECT_EQ(json::dump(one_of[10]["properties"]["kind"]),
            R"({"$ref":"#/$defs/GradientKind","default":"vertical"})");
  EXPECT_EQ(
      json::dump(one_of[30]["properties"]["checker"]),
      R"({"default":false,"description":"Damier 1er plan / fond quelle que soit la brosse courante.","type":"boolean"})");
  EXPECT_EQ(json::dump(one_of[29]["properties"]["ax"]),
            R"({"default":0.0,"format":"float","type":"number"})");
  EXPECT_EQ(json::dump(one_of[29]["required"]), R"(["op"])");
  EXPECT_EQ(json::dump(one_of[32]["properties"]["index"]),
            R"({"format":"uint","minimum":0,"type":"integer"})");
  EXPECT_EQ(json::dump(one_of[11]["properties"]["seed"]),
            R"({"default":0,"format":"uint64","minimum":0,"type":"integer"})");
  EXPECT_EQ(
      json::dump(one_of[33]),
      R"({"description":"Animation : supprime l'image courante.","properties":{"op":{"const":"delete_frame",)"
      R"("type":"string"}},"required":["op"],"type":"object"})");
  EXPECT_EQ(json::dump(one_of[12]["properties"]["color"]), R"({"type":"string"})");
  std::vector<std::string> names;
  // Collects definition keys in stored order. The expected list is alphabetical and lacks Op,
  // because definition<Op> registers only the types Op refers to.
  for (auto it = gen.definitions().begin(); it != gen.definitions().end(); ++it)
    names.push_back(it.key());
  EXPECT_EQ(names, (std::vector<std::string>{"Blend", "BrushTransform", "ColorSpec", "CycleRange",
                                             "DrawMode", "FillKind", "GradKind", "GradSpec",
                                             "GradientKind", "Shape"}));
  // A list of operations as a tool declares it.
  json::SchemaGen tool;
  // A tool's list of operations refers to $defs/Op, and generating it also registers the nested
  // types such as ColorSpec.
  EXPECT_EQ(json::dump(json::schema<std::vector<Op>>(tool)),
            R"({"items":{"$ref":"#/$defs/Op"},"type":"array"})");
  EXPECT_TRUE(tool.definitions().contains("ColorSpec"));
}

// One sample of every operation, in object form and in array form.
TEST(OpJson, EveryOperationInBothForms) {
  // Each fixture entry is a pair: an object form and an array form of the same operation.
  auto samples = json::parse(fixture("op_samples.json"));
  ASSERT_TRUE(samples) << samples.error().message;
  // Sized from the variant itself, so a newly added alternative without a sample makes the final
  // check fail.
  std::vector<bool> seen(std::variant_size_v<Variant>);
  for (const auto& pair : *samples) {
    auto object = deserialize(pair[0]);
    auto array = deserialize(pair[1]);
    ASSERT_TRUE(object) << json::dump(pair[0]) << ": " << object.error().message;
    ASSERT_TRUE(array) << json::dump(pair[1]) << ": " << array.error().message;
    // The two forms must read to equal values, not merely both succeed.
    EXPECT_EQ(*object, *array) << debug_text(*object) << " / " << debug_text(*array);
    seen[object->value.index()] = true;
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
}

// The fixture is the document dumped with two-space indentation plus a trailing newline, compared
// byte for byte.
TEST(OpSchema, WholeLanguageAsPublished) {
  EXPECT_EQ(json::schema_document<Op>().dump(2) + "\n", fixture("op_schema.json"));
}

// The published schema is a valid draft 2020-12 schema; it takes the object form of every sample
// operation (the array form is the readers' alone) and refuses what the readers refuse.
TEST(OpSchema, PassesTheValidatorOfDraft202012) {
  // Writes the compact schema to a temporary file for the external validator.
  const std::string path = ::testing::TempDir() + "/op_schema.json";
  std::ofstream(path) << json::dump(json::schema_document<Op>());
  // The script sits inside shell single quotes, so it must contain no single quote; JSON strings
  // use escaped double quotes and None is Python null. It checks the schema itself, requires every
  // object sample to be valid and every array sample to be invalid, and accepts a minimal
  // layer_end and a paint with a null color. It then refuses the listed cases: an unknown op,
  // missing or out-of-range fields, a path with no width, a numeric noise color, and a capitalised
  // blend.
  const std::string cmd =
      "python3 -c 'import json,sys\n"
      "from jsonschema import Draft202012Validator as V\n"
      "d=json.load(open(sys.argv[1])); V.check_schema(d); v=V(d)\n"
      "samples=json.load(open(sys.argv[2]))\n"
      "bad=[e for o,a in samples for e in v.iter_errors(o)]\n"
      "assert not bad, bad[:1]\n"
      "assert not any(v.is_valid(a) for o,a in samples)\n"
      "assert v.is_valid({\"op\":\"layer_end\"}) and v.is_valid({\"op\":\"paint\",\"shape\":"
      "{\"type\":\"rect\",\"x\":0,\"y\":0,\"w\":8,\"h\":8},\"color\":None})\n"
      "nope=[{\"op\":\"nope\"},{\"op\":\"line\",\"x1\":0},{\"op\":\"set_palette\",\"index\":300,"
      "\"color\":\"#fff\"},{\"op\":\"paint\"},{\"op\":\"paint\",\"shape\":{\"type\":\"path\","
      "\"points\":[]}},{\"op\":\"noise\",\"x\":0,\"y\":0,\"w\":1,\"h\":1,\"scale\":1,"
      "\"strength\":1,\"color\":3},{\"op\":\"layer_end\",\"blend\":\"Add\"}]\n"
      "assert not any(v.is_valid(b) for b in nope)\n"
      "' " +
      path + " " + PIXORIA_SOURCE_DIR + "/tests/fixtures/op_samples.json";
  // Any nonzero status fails the test, including python3 or the jsonschema module being
  // unavailable.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace pixoria::op
