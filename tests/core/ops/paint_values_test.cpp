/*
 * Tests JSON reading, writing and schema generation for the paint values Shape, Blend, GradKind
 * and GradSpec. It uses the shared helpers from the support headers. check_buffered reads each row
 * through a chosen Route and compares the debug text or refusal message, so one table can run
 * through both the buffered and the direct reader. The routes differ on variant indices for Shape:
 * the buffered reader accepts them and the direct reader refuses them. The remaining tests check
 * written output against exact strings, read written values back, and compare the schemas with a
 * fixture and a validator.
 */
#include "core/ops/paint_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "support/jsonschema.hpp"
#include "support/read_table.hpp"

namespace pixoria::json {
namespace {

using paint::Blend;
using paint::GradKind;
using paint::GradSpec;
using paint::Shape;

using test::outcome;
using test::Row;

using test::check_buffered;

// Both routes must agree on every row. Unknown keys (radius, note) are ignored, 10.0 is accepted
// for an f32, and an untagged object or an empty array both report the missing type. Array lengths
// count the values after the tag.
TEST(ShapeJson, BothFormsAndTheirMessages) {
  constexpr const char* kRect = "Rect { x: 0.0, y: 0.0, w: 10.0, h: 10.0 }";
  for (Route route : {Route::Buffered, Route::Direct}) {
    check_buffered<Shape>(
        {
            {R"({"type":"rect","x":0,"y":0,"w":10,"h":10})", kRect},
            {R"({"y":0,"h":10,"x":0,"radius":4,"w":10,"type":"rect"})", kRect},
            {R"(["rect",0,0,10,10.0])", kRect},
            {R"(["ellipse",50,40,10,5])", "Ellipse { cx: 50.0, cy: 40.0, rx: 10.0, ry: 5.0 }"},
            {R"({"type":"polygon","points":[],"note":"x"})", "Polygon { points: [] }"},
            {R"(["path",[[0,0],[2.5,1]],3])",
             "Path { points: [[0.0, 0.0], [2.5, 1.0]], width: 3.0 }"},
            {R"({"type":"path","points":[[0,0],[10,0]]})", "missing field `width`"},
            {R"({"x":0,"y":0,"w":10,"h":10})", "missing field `type`"},
            {"[]", "missing field `type`"},
            {R"({"type":"Rect","x":0,"y":0,"w":10,"h":10})",
             "unknown variant `Rect`, expected one of `rect`, `ellipse`, `polygon`, `path`"},
            {R"(["rect",1,2,3])",
             "invalid length 3, expected struct variant Shape::Rect with 4 elements"},
            {R"(["ellipse"])",
             "invalid length 0, expected struct variant Shape::Ellipse with 4 elements"},
            {R"(["polygon"])",
             "invalid length 0, expected struct variant Shape::Polygon with 1 element"},
            {R"(["path",[]])",
             "invalid length 1, expected struct variant Shape::Path with 2 elements"},
            {R"(["polygon",[[0,0],[5,5]],7])", "invalid length 2, expected 1 element in sequence"},
            {R"(["rect",0,0,1,1,1])", "invalid length 5, expected 4 elements in sequence"},
            {R"(["path",[[0,0]],2,3])", "invalid length 3, expected 2 elements in sequence"},
            {R"({"type":"polygon","points":[[1,2,3]]})",
             "invalid length 3, expected 2 elements in sequence"},
            {R"({"type":"polygon","points":[[1]]})",
             "invalid length 1, expected an array of length 2"},
            {R"({"type":"polygon","points":[3]})",
             "invalid type: integer `3`, expected an array of length 2"},
            {R"({"type":"polygon","points":{}})", "invalid type: map, expected a sequence"},
            {R"({"type":"rect","x":"0","y":0,"w":10,"h":10})",
             R"(invalid type: string "0", expected f32)"},
            {R"("rect")", R"(invalid type: string "rect", expected internally tagged enum Shape)"},
            {"null", "invalid type: null, expected internally tagged enum Shape"},
            {R"({"type":null})", "invalid type: null, expected variant identifier"},
        },
        route);
  }
  // Only a shape inside an operation may name its variant by index.
  check_buffered<Shape>({
      {R"({"type":0,"x":0,"y":0,"w":4,"h":4})", "Rect { x: 0.0, y: 0.0, w: 4.0, h: 4.0 }"},
      {R"([3,[[1,1]],0.5])", "Path { points: [[1.0, 1.0]], width: 0.5 }"},
      {R"({"type":4,"x":0,"y":0,"w":4,"h":4})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":0.0})", "invalid type: floating point `0.0`, expected variant identifier"},
  });
  // The direct route refuses an integer tag that the buffered route maps to Rect.
  check_buffered<Shape>({{R"({"type":0,"x":0,"y":0,"w":4,"h":4})",
                          "invalid type: integer `0`, expected variant identifier"}},
                        Route::Direct);
  // An optional shape reads null as None and anything else as a normal Shape.
  check_buffered<std::optional<Shape>>(
      {{"null", "None"}, {R"(["rect",1,2,3,4])", "Some(Rect { x: 1.0, y: 2.0, w: 3.0, h: 4.0 })"}});
}

// Shows that a blend is either a word or an object with exactly one key, whose value must be null
// or an empty object. Any other value is refused as "expected unit", and zero or two keys are
// refused as well. Words are case sensitive.
TEST(BlendAndGradKindJson, WordsAndSingleKeyObjects) {
  check_buffered<Blend>({
      {R"("add")", "Add"},
      {R"({"add":null})", "Add"},
      {R"({"add":{}})", "Add"},
      {R"("normal")", "Normal"},
      {R"("Add")", "unknown variant `Add`, expected one of `normal`, `add`, `multiply`"},
      {R"({"add":1})", "invalid type: integer `1`, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"add":null,"multiply":null})", "invalid value: map, expected map with a single key"},
      {"null", "invalid type: null, expected string or map"},
      {"1", "invalid type: integer `1`, expected string or map"},
  });
  // With only two variants, the message reads "expected `linear` or `radial`" instead of a "one
  // of" list.
  check_buffered<GradKind>({
      {R"("radial")", "Radial"},
      {R"({"linear":{}})", "Linear"},
      {R"("x")", "unknown variant `x`, expected `linear` or `radial`"},
  });
}

// Shows that kind defaults to Linear and angle to 90.0. The array form has five positions, of
// which only colors is required. Kind and angle refuse null, while center and radius accept it as
// None. Center must hold exactly two numbers, and a bare string is refused as a wrong type.
TEST(GradSpecJson, ObjectAndArrayForms) {
  check_buffered<GradSpec>({
      {R"({"colors":["#ff0000","#0000ff"]})",
       R"(GradSpec { colors: ["#ff0000", "#0000ff"], kind: Linear, angle: 90.0, center: None, radius: None })"},
      {R"([["#000000","#ffffff"],"radial"])",
       R"(GradSpec { colors: ["#000000", "#ffffff"], kind: Radial, angle: 90.0, center: None, radius: None })"},
      {R"([["#000000"],"radial",0,[0.5,0.25],2])",
       R"(GradSpec { colors: ["#000000"], kind: Radial, angle: 0.0, center: Some([0.5, 0.25]), radius: Some(2.0) })"},
      {R"({"colors":[],"center":null,"radius":null,"angle":-45,"extra":1})",
       "GradSpec { colors: [], kind: Linear, angle: -45.0, center: None, radius: None }"},
      {R"([["#000000"],null])", "invalid type: null, expected string or map"},
      {R"([["#000000"],"linear",null])", "invalid type: null, expected f32"},
      {R"({"kind":"radial"})", "missing field `colors`"},
      {"[]", "invalid length 0, expected struct GradSpec with 5 elements"},
      {R"([[],"linear",90,null,null,1])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"colors":[3]})", "invalid type: integer `3`, expected a string"},
      {R"({"colors":[],"center":[0.5]})", "invalid length 1, expected an array of length 2"},
      {R"({"colors":[],"center":[0.5,0.5,0.5]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"("#ff0000")", R"(invalid type: string "#ff0000", expected struct GradSpec)"},
  });
}

// Shows that object keys are written in sorted order and that f32 values are widened to doubles:
// 0.1f prints as 0.10000000149011612 and 4 as 4.0. An empty optional is written as null.
TEST(PaintValuesWriter, KeysSortedFloatsWidened) {
  EXPECT_EQ(dump(write(Shape{paint::Rect{1, 2, 3, 4}})),
            R"({"h":4.0,"type":"rect","w":3.0,"x":1.0,"y":2.0})");
  EXPECT_EQ(dump(write(Shape{paint::Path{{{0.1f, 2}}, 1.5f}})),
            R"({"points":[[0.10000000149011612,2.0]],"type":"path","width":1.5})");
  EXPECT_EQ(dump(write(std::optional<Shape>())), "null");
  EXPECT_EQ(dump(write(std::optional<GradSpec>())), "null");
  GradSpec g{{"#ff0000", "#0000ff80"},
             GradKind::Radial,
             90.0f,
             paint::FPoint{0.5f, 0.25f},
             std::numeric_limits<float>::infinity()};
  EXPECT_EQ(dump(write(std::optional<GradSpec>(g))),
            R"({"angle":90.0,"center":[0.5,0.25],"colors":["#ff0000","#0000ff80"],)"
            R"("kind":"radial","radius":null})");
  // What is written reads back as the same value.
  Shape polygon{paint::Polygon{{{1, 2}, {3.25f, -4}}}};
  // Reads back the value just written and expects it equal to the original.
  EXPECT_EQ(read<Shape>(write(polygon)), polygon);
  // A finite radius is set first because the null written for infinity would read back as None and
  // break equality.
  g.radius = 0.75f;
  EXPECT_EQ(read<GradSpec>(write(g), Route::Buffered), g);
}

// An optional GradSpec becomes anyOf a reference and null. Exactly two definitions are registered,
// GradSpec and the GradKind it refers to. Center is published as a nullable array of exactly two
// floats.
TEST(PaintValueSchemas, ReferencesAndValidator) {
  SchemaGen gen;
  EXPECT_EQ(dump(schema<std::optional<GradSpec>>(gen)),
            R"({"anyOf":[{"$ref":"#/$defs/GradSpec"},{"type":"null"}]})");
  const Value& defs = gen.definitions();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(dump(defs["GradSpec"]["properties"]["kind"]),
            R"({"$ref":"#/$defs/GradKind","default":"linear"})");
  EXPECT_EQ(dump(defs["GradSpec"]["properties"]["center"]),
            R"({"default":null,"description":"Radial : centre relatif à la boîte (0..1), défaut )"
            R"([0.5, 0.5].","items":{"format":"float","type":"number"},"maxItems":2,"minItems":2,)"
            R"("type":["array","null"]})");
  Value docs = Value::object();
  docs["Shape"] = schema_document<Shape>();
  docs["Blend"] = schema_document<Blend>();
  docs["GradSpec"] = schema_document<GradSpec>();
  // The three documents are checked against the named fixture, and each assertion line runs
  // through the validator helper, where ok(name, value) tests a value against that named schema. A
  // result of 0 means every assertion held.
  EXPECT_EQ(
      test::check_named_schemas(
          docs, "paint_schemas.json",
          "assert ok(\"Shape\",{\"type\":\"rect\",\"x\":0,\"y\":0,\"w\":1.5,\"h\":1})\n"
          "assert ok(\"Shape\",{\"type\":\"path\",\"points\":[[0,0],[1,1]],\"width\":2})\n"
          "assert not ok(\"Shape\",{\"type\":\"path\",\"points\":[[0,0]]})\n"
          "assert not ok(\"Shape\",{\"type\":\"polygon\",\"points\":[[0,0,0]]})\n"
          "assert not ok(\"Shape\",{\"type\":\"Rect\",\"x\":0,\"y\":0,\"w\":1,\"h\":1})\n"
          "assert ok(\"Blend\",\"normal\") and ok(\"Blend\",\"multiply\") and not "
          "ok(\"Blend\",\"Add\")\n"
          "assert ok(\"GradSpec\",{\"colors\":[],\"center\":None}) and not ok(\"GradSpec\",{})\n"
          "assert not ok(\"GradSpec\",{\"colors\":[\"#000\"],\"center\":[1]})\n"),
      0);
}

}  // namespace
}  // namespace pixoria::json
