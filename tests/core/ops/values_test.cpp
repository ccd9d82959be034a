/*
 * Tests how the value types of drawing operations (ColorSpec, CycleRange, DrawMode, FillKind,
 * GradientKind, BrushTransform, ScreenMode) are read from JSON, written back, printed for error
 * messages and described as JSON Schema. Each reading test gives check_buffered a table that pairs
 * JSON text with either the debug form of the value read or the exact error message expected. The
 * schema tests compare each generated body byte for byte with a fixed text. They check that a
 * SchemaGen collects referenced bodies under $defs. They also run every body through a draft
 * 2020-12 validator, with sample values that mirror the reader cases.
 */
#include "core/ops/values.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/jsonschema.hpp"
#include "support/read_table.hpp"

namespace pixoria::json {
namespace {

using test::outcome;
using test::Row;

using test::check_buffered;

// Every rejected ColorSpec input gets this one message, whether it is out of range, negative,
// fractional, boolean, null, an array or an object, so the tables cannot tell these causes apart.
constexpr const char* kColorSpecFails = "data did not match any variant of untagged enum ColorSpec";

// Integers are tried first. 255 becomes Index, but 256 and -1 fail instead of falling through to
// Text. 12.0 and 1e2 also fail, so only integer tokens within u8 give an Index. Any string is kept
// exactly as written, even an empty one, one with a leading space or one that looks like a number.
TEST(ColorSpecJson, IndexThenAnyText) {
  check_buffered<ColorSpec>({
      {"0", "Index(0)"},
      {"255", "Index(255)"},
      {"256", kColorSpecFails},
      {"-1", kColorSpecFails},
      {"12.0", kColorSpecFails},
      {"1e2", kColorSpecFails},
      {"true", kColorSpecFails},
      {"null", kColorSpecFails},
      {"[1]", kColorSpecFails},
      {"{}", kColorSpecFails},
      {R"("12")", R"(Text("12"))"},
      {R"("")", R"(Text(""))"},
      {R"(" #ff0000")", R"(Text(" #ff0000"))"},
      {R"("P12")", R"(Text("P12"))"},
  });
  // A single bad element (300) fails the whole array with the ColorSpec message. A lone string is
  // not wrapped into a one-element sequence.
  check_buffered<std::vector<ColorSpec>>({
      {R"([3,"#102030","p7"])", R"([Index(3), Text("#102030"), Text("p7")])"},
      {"[3,300]", kColorSpecFails},
      {"[]", "[]"},
      {R"("p7")", R"(invalid type: string "p7", expected a sequence)"},
  });
}

// CycleRange reads from an object with named fields or from an array in field order low, high,
// rate, reverse, active. In both forms reverse defaults to false and active to true.
TEST(CycleRangeJson, ObjectAndArrayForms) {
  // low greater than high (40, 10) is accepted as given. Arrays shorter than three elements report
  // a length against 5, and six elements fail with a different message. Unknown keys such as name
  // are skipped whatever their content. An explicit null for active is an error, not the default.
  check_buffered<CycleRange>({
      {R"({"low":0,"high":31,"rate":10})",
       "CycleRange { low: 0, high: 31, rate: 10.0, reverse: false, active: true }"},
      {"[0,31,10]", "CycleRange { low: 0, high: 31, rate: 10.0, reverse: false, active: true }"},
      {"[0,31,10,true]",
       "CycleRange { low: 0, high: 31, rate: 10.0, reverse: true, active: true }"},
      {"[40,10,2.5,false,false]",
       "CycleRange { low: 40, high: 10, rate: 2.5, reverse: false, active: false }"},
      {"[0,31]", "invalid length 2, expected struct CycleRange with 5 elements"},
      {"[]", "invalid length 0, expected struct CycleRange with 5 elements"},
      {"[0,31,10,false,true,1]", "invalid length 6, expected 5 elements in sequence"},
      {R"({"low":0,"high":31,"rate":"10"})", R"(invalid type: string "10", expected f32)"},
      {R"({"low":0,"high":300,"rate":1})", "invalid value: integer `300`, expected u8"},
      {R"({"low":0,"rate":1})", "missing field `high`"},
      {R"({"high":5})", "missing field `low`"},
      {R"({"low":0,"high":5})", "missing field `rate`"},
      {R"({"low":0,"high":31,"rate":1,"active":null})", "invalid type: null, expected a boolean"},
      {R"({"low":0,"high":31,"rate":1,"name":[1,{}]})",
       "CycleRange { low: 0, high: 31, rate: 1.0, reverse: false, active: true }"},
      {R"("0-31")", R"(invalid type: string "0-31", expected struct CycleRange)"},
  });
  // A vector needs a JSON array; an object is not taken as a single element.
  check_buffered<std::vector<CycleRange>>(
      {{R"({"low":0})", "invalid type: map, expected a sequence"}});
  // The debug strings only show rounded text, so this check confirms that the stored f32 rate
  // equals the float literal 0.1f exactly.
  auto read_back = read<CycleRange>(*parse(R"({"low":0,"high":31,"rate":0.1})"));
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->rate, 0.1f);
}

// Unit enums read from a lowercase snake_case word or from a one-key object whose value is null or
// empty. Matching is case-sensitive, and the error lists the accepted spellings in declaration
// order.
TEST(EnumerationsJson, WordsAndSingleKeyObjects) {
  constexpr const char* kDrawModes =
      "unknown variant `Matte`, expected one of `color`, `matte`, `replace`, `cycle`, `shade`, "
      "`smooth`, `blend`";
  // Non-string, non-object inputs fail on type. Objects with zero or two keys fail on value. The
  // single key's value must be unit-like, so true or a non-empty object is refused.
  check_buffered<DrawMode>({
      {R"("matte")", "Matte"},
      {R"({"matte":null})", "Matte"},
      {R"({"matte":{}})", "Matte"},
      {R"("Matte")", kDrawModes},
      {R"({"Matte":null})", kDrawModes},
      {"1", "invalid type: integer `1`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"matte":null,"shade":null})", "invalid value: map, expected map with a single key"},
      {R"({"matte":true})", "invalid type: boolean `true`, expected unit"},
      {R"({"matte":{"a":1}})", "invalid type: map, expected unit"},
  });
  // The list of accepted words in the error includes solid even though the schema below gives
  // solid no description.
  check_buffered<FillKind>(
      {{R"("pattern")", "Pattern"},
       {R"("x")",
        "unknown variant `x`, expected one of `solid`, `vertical`, `horizontal`, "
        "`radial`, `pattern`"}});
  check_buffered<GradientKind>(
      {{R"("horizontal")", "Horizontal"},
       {R"("Radial")",
        "unknown variant `Radial`, expected one of `vertical`, `horizontal`, `radial`"}});
  // BrushTransform also accepts the one-key object form, so flip_x with null reads as FlipX.
  check_buffered<BrushTransform>(
      {{R"("rot90")", "Rot90"},
       {R"({"flip_x":null})", "FlipX"},
       {R"("rotate")",
        "unknown variant `rotate`, expected one of `flip_x`, `flip_y`, `rot90`, "
        "`half`, `double`"}});
}

// The same kinds of cases are checked under Route::Direct: the bare word, the one-key object with
// null, a refused empty-object payload, refused upper-case names and refused integers.
TEST(ScreenModeJson, ReadStraightFromAParameter) {
  check_buffered<ScreenMode>(
      {
          {R"("pc")", "Pc"},
          {R"({"pc":null})", "Pc"},
          {R"("pal_hires_laced")", "PalHiresLaced"},
          {R"({"pc":{}})", "invalid type: map, expected unit"},
          {R"("PAL_LORES")",
           "unknown variant `PAL_LORES`, expected one of `pal_lores`, `pal_lores_laced`, "
           "`pal_hires`, `pal_hires_laced`, `ntsc_lores`, `ntsc_hires_laced`, `super_hires`, `pc`"},
          {"0", "invalid type: integer `0`, expected string or map"},
      },
      Route::Direct);
  // Writing produces the lowercase word form, not the one-key object.
  EXPECT_EQ(dump(write(ScreenMode::NtscHiresLaced)), R"("ntsc_hires_laced")");
}

// The published bodies, exactly as clients receive them.
const char* const kScreenModeSchema =
    R"~({"description":"Formats d'écran : modes Amiga (pixels indexés, rapport d'aspect des pixels) ou PC.",)~"
    R"~("oneOf":[{"const":"pal_lores","description":"PAL Lowres 320x256 (le mode « jeux » de l'A1200)","type":"string"},)~"
    R"~({"const":"pal_lores_laced","description":"PAL Lowres entrelacé 320x512","type":"string"},)~"
    R"~({"const":"pal_hires","description":"PAL Hires 640x256 (pixels hauts)","type":"string"},)~"
    R"~({"const":"pal_hires_laced","description":"PAL Hires entrelacé 640x512","type":"string"},)~"
    R"~({"const":"ntsc_lores","description":"NTSC Lowres 320x200","type":"string"},)~"
    R"~({"const":"ntsc_hires_laced","description":"NTSC Hires entrelacé 640x400","type":"string"},)~"
    R"~({"const":"super_hires","description":"Super-Hires AGA 1280x256","type":"string"},)~"
    R"~({"const":"pc","description":"Page PC en couleurs libres (RVBA), taille au choix","type":"string"}]})~";

// required holds only low, high and rate, matching the missing-field errors above. reverse and
// active carry the same defaults (false, true) that the reader fills in.
const char* const kCycleRangeSchema =
    R"~({"description":"Plage de cycle de couleurs (le « Cycle » de Deluxe Paint, chunk CRNG des IFF).",)~"
    R"~("properties":{"active":{"default":true,"type":"boolean"},)~"
    R"~("high":{"format":"uint8","maximum":255,"minimum":0,"type":"integer"},)~"
    R"~("low":{"format":"uint8","maximum":255,"minimum":0,"type":"integer"},)~"
    R"~("rate":{"description":"Pas par seconde (DPaint : 0 à 60).","format":"float","type":"number"},)~"
    R"~("reverse":{"default":false,"type":"boolean"}},"required":["low","high","rate"],"type":"object"})~";

// Words without descriptions come out as a plain enum of strings, not a oneOf of consts.
const char* const kBrushTransformSchema =
    R"~({"enum":["flip_x","flip_y","rot90","half","double"],"type":"string"})~";

// The integer branch comes before the string branch, the same order the reader tries.
const char* const kColorSpecSchema =
    R"~({"anyOf":[{"format":"uint8","maximum":255,"minimum":0,"type":"integer"},{"type":"string"}],)~"
    R"~("description":"Couleur telle qu'une IA la donne : \"#rrggbb\", \"#rrggbbaa\", \"p12\" (registre de palette)\n)~"
    R"~(ou un entier 0-255 (registre de palette, façon DPaint)."})~";

const char* const kGradientKindSchema =
    R"~({"enum":["vertical","horizontal","radial"],"type":"string"})~";

const char* const kDrawModeSchema =
    R"~({"oneOf":[{"const":"color","description":"Couleur de premier plan (forme de la brosse).","type":"string"},)~"
    R"~({"const":"matte","description":"Couleurs de la brosse, fond transparent.","type":"string"},)~"
    R"~({"const":"replace","description":"Couleurs de la brosse, fond compris.","type":"string"},)~"
    R"~({"const":"cycle","description":"Avance le registre dans la gamme (mode Amiga) : effet « Cycle ».","type":"string"},)~"
    R"~({"const":"shade","description":"Éclaircit d'un cran dans la gamme (mode Amiga) ou de 12 % (PC).","type":"string"},)~"
    R"~({"const":"smooth","description":"Moyenne 3x3 : adoucit les contours.","type":"string"},)~"
    R"~({"const":"blend","description":"Mélange 50 % avec la couleur de premier plan.","type":"string"}]})~";

// solid has no description, so it appears as a one-word enum branch inside the oneOf, while the
// described words are const branches.
const char* const kFillKindSchema =
    R"~({"oneOf":[{"enum":["solid"],"type":"string"},)~"
    R"~({"const":"vertical","description":"Dégradé vertical sur la gamme de couleurs.","type":"string"},)~"
    R"~({"const":"horizontal","description":"Dégradé horizontal sur la gamme de couleurs.","type":"string"},)~"
    R"~({"const":"radial","description":"Dégradé depuis le centre de la forme.","type":"string"},)~"
    R"~({"const":"pattern","description":"Motif de la brosse courante, répété.","type":"string"}]})~";

// Builds T's own definition with a fresh SchemaGen and expects no further definitions to be
// registered, so each body is self-contained and free of $ref. Returns the compact JSON text for
// exact comparison.
template <class T>
std::string body() {
  SchemaGen gen;
  Value s = definition<T>(gen);
  EXPECT_FALSE(gen.has_definitions());
  return dump(s);
}

// The comparison is on exact text. Object keys come out in sorted order (anyOf, description;
// const, description, type), and accented letters are emitted as raw characters, so any change
// there breaks these checks.
TEST(ValueSchemas, ExactBodies) {
  EXPECT_EQ(body<ScreenMode>(), kScreenModeSchema);
  EXPECT_EQ(body<CycleRange>(), kCycleRangeSchema);
  EXPECT_EQ(body<BrushTransform>(), kBrushTransformSchema);
  EXPECT_EQ(body<ColorSpec>(), kColorSpecSchema);
  EXPECT_EQ(body<GradientKind>(), kGradientKindSchema);
  EXPECT_EQ(body<DrawMode>(), kDrawModeSchema);
  EXPECT_EQ(body<FillKind>(), kFillKindSchema);
}

// For a named type, schema<T> returns a $ref and records the body in gen. An optional wraps the
// $ref in anyOf with null, and a vector puts it under items.
TEST(ValueSchemas, ReferencesAndDefaults) {
  SchemaGen gen;
  EXPECT_EQ(dump(schema<ColorSpec>(gen)), R"({"$ref":"#/$defs/ColorSpec"})");
  EXPECT_EQ(dump(schema<std::optional<ColorSpec>>(gen)),
            R"({"anyOf":[{"$ref":"#/$defs/ColorSpec"},{"type":"null"}]})");
  EXPECT_EQ(dump(schema<std::vector<CycleRange>>(gen)),
            R"({"items":{"$ref":"#/$defs/CycleRange"},"type":"array"})");
  EXPECT_EQ(dump(schema<GradientKind>(gen)), R"({"$ref":"#/$defs/GradientKind"})");
  // Asked for in any order, each body is defined once, in byte order of the names.
  Value defs = gen.definitions();
  // Four references but only three definitions: ColorSpec is asked for twice, plainly and as an
  // optional, and stored once.
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(dump(defs["ColorSpec"]), kColorSpecSchema);
  EXPECT_EQ(defs.begin().key(), "ColorSpec");
  // The written word matches the enum entry listed in the GradientKind schema.
  EXPECT_EQ(dump(write(GradientKind::Vertical)), R"("vertical")");
}

// Every body is a valid draft 2020-12 schema, and it agrees with the readers on typical values.
TEST(ValueSchemas, PassTheValidatorOfDraft202012) {
  // The documents are keyed by type name, which is how the ok(name, value) calls in the assertion
  // script pick a schema.
  Value docs = Value::object();
  docs["ScreenMode"] = schema_document<ScreenMode>();
  docs["CycleRange"] = schema_document<CycleRange>();
  docs["BrushTransform"] = schema_document<BrushTransform>();
  docs["ColorSpec"] = schema_document<ColorSpec>();
  docs["GradientKind"] = schema_document<GradientKind>();
  docs["DrawMode"] = schema_document<DrawMode>();
  docs["FillKind"] = schema_document<FillKind>();
  // The call gets the documents, a file name and assertion lines, and the test expects it to
  // return 0. The samples mirror reader cases: "PC" is refused like "PAL_LORES", a CycleRange with
  // only low lacks required fields, and 256 is outside uint8.
  EXPECT_EQ(test::check_named_schemas(
                docs, "value_schemas.json",
                "assert ok(\"ScreenMode\",\"pc\") and not ok(\"ScreenMode\",\"PC\")\n"
                "assert ok(\"CycleRange\",{\"low\":0,\"high\":31,\"rate\":10}) and not "
                "ok(\"CycleRange\",{\"low\":0})\n"
                "assert ok(\"ColorSpec\",255) and ok(\"ColorSpec\",\"p12\") and not "
                "ok(\"ColorSpec\",256)\n"
                "assert ok(\"FillKind\",\"solid\") and ok(\"FillKind\",\"radial\") and not "
                "ok(\"FillKind\",\"x\")\n"
                "assert ok(\"DrawMode\",\"blend\") and ok(\"BrushTransform\",\"double\") and "
                "ok(\"GradientKind\",\"radial\")\n"),
            0);
}

// Text escapes an inner quote, an optional prints as Some(...), and the f32 rate prints in short
// form (0.5).
TEST(ValueDebug, AsErrorMessagesShowThem) {
  EXPECT_EQ(debug(ColorSpec::text("a\"b")), R"(Text("a\"b"))");
  EXPECT_EQ(debug(std::optional<ColorSpec>(ColorSpec::index(7))), "Some(Index(7))");
  EXPECT_EQ(debug(CycleRange{1, 2, 0.5f, true, false}),
            "CycleRange { low: 1, high: 2, rate: 0.5, reverse: true, active: false }");
  EXPECT_EQ(debug(ScreenMode::NtscLores), "NtscLores");
}

}  // namespace
}  // namespace pixoria::json
