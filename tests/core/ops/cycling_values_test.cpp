/*
 * Tests JSON reading, writing and schema generation for the cycling Zone type and for the Effect,
 * Detect, era::Era and jeu::Cible enums. Each table given to check pairs a JSON input with either
 * the expected debug text of the parsed value or the exact error message, so error wording is part
 * of what is tested. Zone is read from an object in which only effect is required, or from a
 * positional array of up to nine elements. Writing emits every key in sorted order, with null for
 * absent options. The schema tests compare exact bodies, then run the schemas through named
 * assertions.
 */
#include "core/ops/cycling_values.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>

#include "support/jsonschema.hpp"
#include "support/read_table.hpp"

namespace pixoria::json {
namespace {

using cycling::Detect;
using cycling::Effect;
using cycling::Zone;

// Tool parameters are read straight from the parsed value.
using test::check;
using test::outcome;

// Debug text of a Zone whose only set field is effect Flow. Several inputs must collapse to it,
// including one with an unknown "colour" key and explicit nulls, so unknown keys are ignored and a
// null reads the same as an absent field.
constexpr const char* kFlow =
    "Zone { effect: Flow, shape: None, detect: None, direction: None, speed: None, band: None, "
    "levels: None, phases: None, strength: None }";

// The positional form follows field order: effect, shape, detect, direction, speed, band, levels,
// phases, strength. The nine-element Twinkle case shows this order. Trailing elements may be left
// out, but zero or ten elements fail with length errors.
TEST(ZoneJson, ObjectAndArrayForms) {
  // levels and phases are u8, so 300, -1 and 4.0 are rejected rather than clamped or truncated. In
  // the eight-element array, 300 lands in phases. effect also accepts the map form {"pulse":null}
  // but rejects a map payload, and variant names are case-sensitive.
  check<Zone>({
      {R"({"effect":"flow"})", kFlow},
      {R"({"effect":"flow","colour":"x","shape":null,"detect":null,"levels":null})", kFlow},
      {R"(["flow"])", kFlow},
      {R"(["fire",null,"fire"])",
       "Zone { effect: Fire, shape: None, detect: Some(Fire), direction: None, speed: None, band: "
       "None, levels: None, phases: None, strength: None }"},
      {R"(["flow",null,"water",45])",
       "Zone { effect: Flow, shape: None, detect: Some(Water), direction: Some(45.0), speed: "
       "None, band: None, levels: None, phases: None, strength: None }"},
      {R"(["twinkle",["rect",0,0,8,8],null,-90,12,0.5,9,300])",
       "invalid value: integer `300`, expected u8"},
      {R"(["twinkle",["rect",0,0,8,8],null,-90,12,0.5,9,16,1])",
       "Zone { effect: Twinkle, shape: Some(Rect { x: 0.0, y: 0.0, w: 8.0, h: 8.0 }), detect: "
       "None, direction: Some(-90.0), speed: Some(12.0), band: Some(0.5), levels: Some(9), "
       "phases: Some(16), strength: Some(1.0) }"},
      {R"({"shape":{"type":"rect","x":0,"y":0,"w":8,"h":8}})", "missing field `effect`"},
      {"[]", "invalid length 0, expected struct Zone with 9 elements"},
      {R"(["flow",null,null,null,null,null,null,null,null,null])",
       "invalid length 10, expected fewer elements in array"},
      {R"({"effect":"pulse","levels":300})", "invalid value: integer `300`, expected u8"},
      {R"({"effect":"pulse","levels":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"effect":"pulse","levels":4.0})", "invalid type: floating point `4.0`, expected u8"},
      {R"({"effect":"flow","speed":"3"})", R"(invalid type: string "3", expected f32)"},
      {R"({"effect":{"pulse":null},"speed":12})",
       "Zone { effect: Pulse, shape: None, detect: None, direction: None, speed: Some(12.0), "
       "band: None, levels: None, phases: None, strength: None }"},
      {R"({"effect":{"pulse":{}}})", "invalid type: map, expected unit"},
      {R"({"effect":"Flow"})",
       "unknown variant `Flow`, expected one of `flow`, `fire`, `twinkle`, `pulse`"},
      {R"({"effect":null})", "invalid type: null, expected string or map"},
      {R"({"effect":"fire","detect":"flow"})",
       "unknown variant `flow`, expected one of `fire`, `water`, `lights`"},
      {R"({"effect":"fire","shape":{"type":0,"x":0,"y":0,"w":4,"h":4}})",
       "invalid type: integer `0`, expected variant identifier"},
      {R"({"effect":"fire","shape":{"type":"path","points":[]}})", "missing field `width`"},
      {R"("flow")", R"(invalid type: string "flow", expected struct Zone)"},
  });
  // A list fails as a whole on its first bad element, here the third one. A lone object is not
  // taken as a one-element list.
  check<std::vector<Zone>>({
      {R"([{"effect":"flow"},["fire"],{"effect":"glow"}])",
       "unknown variant `glow`, expected one of `flow`, `fire`, `twinkle`, `pulse`"},
      {R"({"effect":"flow"})", "invalid type: map, expected a sequence"},
  });
}

TEST(ZoneJson, WrittenWithEveryKey) {
  // A default Zone writes effect flow and null for every option. Keys come out sorted
  // alphabetically, not in declaration order.
  EXPECT_EQ(dump(write(Zone{})),
            R"({"band":null,"detect":null,"direction":null,"effect":"flow","levels":null,)"
            R"("phases":null,"shape":null,"speed":null,"strength":null})");
  // Aggregate initialisation uses the same field order as the positional array. So 0.1f is
  // direction, the NaN is speed, 10 is band, 4 is levels and 6 is phases.
  Zone z{Effect::Twinkle,
         paint::Shape{paint::Rect{1, 2, 3, 4}},
         Detect::Lights,
         0.1f,
         std::numeric_limits<float>::quiet_NaN(),
         10,
         4,
         6,
         std::nullopt};
  // direction 0.1f is widened to double when written, giving 0.10000000149011612. The NaN speed is
  // written as null, the same as an unset option.
  EXPECT_EQ(dump(write(z)),
            R"({"band":10.0,"detect":"lights","direction":0.10000000149011612,"effect":"twinkle",)"
            R"("levels":4,"phases":6,"shape":{"h":4.0,"type":"rect","w":3.0,"x":1.0,"y":2.0},)"
            R"("speed":null,"strength":null})");
  EXPECT_EQ(dump(write(std::vector<Zone>{})), "[]");
  // speed is set before the round trip because the NaN would be written as null and read back as
  // nullopt, so the values would no longer compare equal.
  z.speed = 5;
  EXPECT_EQ(read<Zone>(write(z)), z);
}

// Unit-like enums accept a bare string or a single-key map whose value is null. A map holding an
// object, a map with two keys, or a number fail with distinct messages.
TEST(EraAndCibleJson, WordsRead) {
  check<era::Era>({
      {R"("today")", "Today"},
      {R"({"today":null})", "Today"},
      {R"("ocs1985")", "Ocs1985"},
      {R"({"today":{}})", "invalid type: map, expected unit"},
      {R"({"today":null,"ocs1985":null})", "invalid value: map, expected map with a single key"},
      {"1985", "invalid type: integer `1985`, expected string or map"},
      {R"("OCS1985")", "unknown variant `OCS1985`, expected one of `ocs1985`, `aga1993`, `today`"},
  });
  check<jeu::Cible>({
      {R"("atari_ste")", "AtariSte"},
      {R"({"ecs":null})", "Ecs"},
      {R"("atari-st")",
       "unknown variant `atari-st`, expected one of `ecs`, `aga`, `atari_st`, `atari_ste`"},
      {"null", "invalid type: null, expected string or map"},
  });
  check<Detect>(
      {{R"({"water":null})", "Water"}, {"[]", "invalid type: sequence, expected string or map"}});
  // Written enums use the bare lowercase string, never the map form.
  EXPECT_EQ(dump(write(Detect::Fire)), R"("fire")");
  // Labels are display strings and are compared verbatim.
  EXPECT_EQ(era::label(Era::Aga1993), "1993 · AGA 256 couleurs");
  EXPECT_EQ(jeu::label(Cible::AtariSte), "Atari STE");
}

// Each call gets its own SchemaGen, so definitions registered for one type never leak into another
// type's body.
template <class T>
std::string schema_body() {
  SchemaGen gen;
  return dump(definition<T>(gen));
}

TEST(CyclingAndEraSchemas, ExactBodies) {
  EXPECT_EQ(
      schema_body<Effect>(),
      R"~({"oneOf":[{"const":"flow","description":"Eau qui coule / vagues : une lumière qui voyage dans la direction `direction`.","type":"string"},)~"
      R"~({"const":"fire","description":"Feu : les flammes montent, avec des langues découpées par du bruit.","type":"string"},)~"
      R"~({"const":"twinkle","description":"Scintillement : étoiles, reflets, braises (phases aléatoires).","type":"string"},)~"
      R"~({"const":"pulse","description":"Pulsation : toute la zone respire d'un même mouvement (cristal, lave, néon).","type":"string"}]})~");
  EXPECT_EQ(
      schema_body<Detect>(),
      R"~({"oneOf":[{"const":"fire","description":"Teintes rouge-orange-jaune saturées et lumineuses.","type":"string"},)~"
      R"~({"const":"water","description":"Teintes cyan-bleu.","type":"string"},)~"
      R"~({"const":"lights","description":"Points très lumineux isolés dans le sombre.","type":"string"}]})~");
  EXPECT_EQ(
      schema_body<era::Era>(),
      R"~({"oneOf":[{"const":"ocs1985","description":"Amiga OCS 1985 : 32 couleurs parmi 4096 (12 bits)","type":"string"},)~"
      R"~({"const":"aga1993","description":"Amiga AGA 1993 : 256 couleurs parmi 16,7 millions","type":"string"},)~"
      R"~({"const":"today","description":"Peinture 2026 : couleurs libres","type":"string"}]})~");
  EXPECT_EQ(
      schema_body<jeu::Cible>(),
      R"~({"oneOf":[{"const":"ecs","description":"OCS/ECS : 32 registres au plus, palette 4096 couleurs (12 bits)","type":"string"},)~"
      R"~({"const":"aga","description":"AGA : 256 registres au plus, 16,7 millions de couleurs","type":"string"},)~"
      R"~({"const":"atari_st","description":"Atari ST : 16 registres, 512 couleurs (3 bits par composante), écran 320x200","type":"string"},)~"
      R"~({"const":"atari_ste","description":"Atari STE : 16 registres, 4096 couleurs (4 bits), écran 320x200","type":"string"}]})~");
  // This SchemaGen is kept after the call so the definitions it collects while building Zone can
  // be inspected below.
  SchemaGen gen;
  // Nested types appear as $ref into #/$defs rather than inline. Each optional field allows null
  // with default null, and only effect is listed as required.
  EXPECT_EQ(
      dump(definition<Zone>(gen)),
      R"~({"description":"Une zone animée : par forme (en pixels de la page) ou par détection automatique.",)~"
      R"~("properties":{"band":{"default":null,"description":"Longueur d'une vague en pixels de page (défaut 10).","format":"float","type":["number","null"]},)~"
      R"~("detect":{"anyOf":[{"$ref":"#/$defs/Detect"},{"type":"null"}],"default":null},)~"
      R"~("direction":{"default":null,"description":"Flow : direction du mouvement en degrés (90 = vers le bas, 0 = vers la droite).","format":"float","type":["number","null"]},)~"
      R"~("effect":{"$ref":"#/$defs/Effect"},)~"
      R"~("levels":{"default":null,"description":"Niveaux de luminosité (2-8, défaut 4) et phases par niveau (4-16, défaut 8).","format":"uint8","maximum":255,"minimum":0,"type":["integer","null"]},)~"
      R"~("phases":{"default":null,"format":"uint8","maximum":255,"minimum":0,"type":["integer","null"]},)~"
      R"~("shape":{"anyOf":[{"$ref":"#/$defs/Shape"},{"type":"null"}],"default":null},)~"
      R"~("speed":{"default":null,"description":"Pas de cycle par seconde (défaut selon l'effet).","format":"float","type":["number","null"]},)~"
      R"~("strength":{"default":null,"description":"Intensité de l'effet 0..1 (défaut 0.6) : faible = reflets discrets, fort = contraste marqué.","format":"float","type":["number","null"]}},)~"
      R"~("required":["effect"],"type":"object"})~");
  // The loop checks that building Zone registered exactly Detect, Effect and Shape, listed in
  // sorted key order.
  std::vector<std::string> names;
  for (auto it = gen.definitions().begin(); it != gen.definitions().end(); ++it)
    names.push_back(it.key());
  EXPECT_EQ(names, (std::vector<std::string>{"Detect", "Effect", "Shape"}));
}

// Builds one document with four named schemas and passes it to test::check_named_schemas, which
// must return 0 for every assertion line to hold.
TEST(CyclingAndEraSchemas, PassTheValidatorOfDraft202012) {
  Value docs = Value::object();
  docs["Zone"] = schema_document<Zone>();
  SchemaGen gen;
  // The list schema is built by hand, unlike the others built with schema_document. Its items
  // refer to definitions held in gen, so they have to be copied into its $defs for those
  // references to resolve.
  Value& zones = docs["Zones"] = schema<std::vector<Zone>>(gen);
  // This must come after the schema call, because gen holds Zone's definitions only once that call
  // has run.
  zones["$defs"] = gen.definitions();
  docs["Era"] = schema_document<era::Era>();
  docs["Cible"] = schema_document<jeu::Cible>();
  // The assertions mirror the parsing tables. The schemas must reject what the reader rejects: a
  // missing effect, levels 300, a wrong-case variant, flow given as detect, a number given as an
  // Era, and a hyphenated Cible.
  EXPECT_EQ(
      test::check_named_schemas(
          docs, "cycling_schemas.json",
          "assert ok(\"Zone\",{\"effect\":\"pulse\"}) and not ok(\"Zone\",{\"detect\":\"fire\"})\n"
          "assert ok(\"Zone\",{\"effect\":\"fire\",\"detect\":\"fire\",\"levels\":9,\"speed\":3,"
          "\"shape\":{\"type\":\"ellipse\",\"cx\":1,\"cy\":1,\"rx\":1,\"ry\":1}})\n"
          "assert not ok(\"Zone\",{\"effect\":\"flow\",\"levels\":300})\n"
          "assert not ok(\"Zone\",{\"effect\":\"Fire\"}) and not ok(\"Zone\",{\"effect\":\"flow\","
          "\"detect\":\"flow\"})\n"
          "assert ok(\"Zones\",[]) and ok(\"Zones\",[{\"effect\":\"flow\",\"shape\":None}])\n"
          "assert ok(\"Era\",\"today\") and not ok(\"Era\",1985)\n"
          "assert ok(\"Cible\",\"atari_ste\") and not ok(\"Cible\",\"atari-st\")\n"),
      0);
}

}  // namespace
}  // namespace pixoria::json
