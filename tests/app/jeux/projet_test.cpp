// The two game project files: defaults, held keys, the writer's exact text (judged by diff and
// jq), and every refusal with its position.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/jeux/combat_projet.hpp"
#include "app/jeux/shmup_projet.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"

namespace pixoria::jeux {
namespace {

// The path ends with a slash so that fixture file names can be appended directly.
const std::string kProjectFixtures = std::string(PIXORIA_SOURCE_DIR) + "/tests/fixtures/jeux/";

// Runs a writer function into a fresh Ecrivain and returns the text it built.
template <class D, class Write>
std::string texte(const D& d, Write write) {
  Ecrivain w;
  write(d, w);
  return w.texte();
}

std::string shmup_texte(const shmup::Donnees& d) { return texte(d, shmup::ecrire_donnees); }
std::string combat_texte(const combat::Donnees& d) { return texte(d, combat::ecrire_donnees); }

// Writes `text` to a file and runs an outside command on it ("{}" stands for the file).
std::string on_file(const std::string& text, const std::string& command) {
  test::TempDir dir("pixoria-projet");
  const std::string path = dir.file("p.json");
  // Binary mode writes the text byte for byte, with no newline translation.
  std::ofstream(path, std::ios::binary) << text;
  std::string line = command;
  // Only the first "{}" is replaced, by the path in single quotes for the shell. A command without
  // "{}" makes find return npos, and replace then throws std::out_of_range.
  line.replace(line.find("{}"), 2, "'" + path + "'");
  // The captured output includes the command's trailing newline, which is why every expected
  // output ends in "\n".
  return test::capture(line);
}

struct Refusal {
  std::string text;
  std::string message;
};

// An empty object is accepted, and every field takes its default.
TEST(ProjetShmup, EmptyObjectTakesTheDefaultsAndWritesTheSample) {
  auto d = shmup::donnees_from_str("{}");
  ASSERT_TRUE(d) << d.error();
  // The ship height is optional and stays unset when absent.
  EXPECT_FALSE(d->hauteur_vaisseau);
  EXPECT_EQ(d->ciel[0], "#101040");
  EXPECT_EQ(d->boss_vie, 60u);
  // diff prints nothing and succeeds only on identical files, so "same" is the whole output only
  // when the written text matches the fixture.
  EXPECT_EQ(
      on_file(shmup_texte(*d), "diff {} " + kProjectFixtures + "shmup-vide.json && echo same"),
      "same\n");
}

TEST(ProjetShmup, OptionalMembersAndHeldKeys) {
  const std::string text = R"({"vies": 4294967295, "hauteur_vaisseau": 14, "boss": "b.png",
    "ciel": ["rouge", "x y"], "version": 2, "b": {"z": 1, "a": [1.5, null]}, "A": true,
    "version": "deux", "vi\u0065s2": 1})";
  auto d = shmup::donnees_from_str(text);
  ASSERT_TRUE(d) << d.error();
  // 4294967295, which is 2^32 − 1, still fits a u32; one more is refused below.
  EXPECT_EQ(d->vies, 4294967295u);
  EXPECT_EQ(d->ciel[1], "x y");
  const std::string out = shmup_texte(*d);
  // Known fields are written in their fixed order, then the unknown keys in byte order ("A", "b",
  // "version", "vies2"), whatever order they were read in.
  EXPECT_EQ(on_file(out, "jq -c keys_unsorted {}"),
            R"(["titre","niveau","vaisseau","hauteur_vaisseau","ennemis","boss","boss_vie",)"
            R"("module","vitesse","ciel","intervalle_vagues","cadence_tir","vies","A","b",)"
            R"("version","vies2"])"
            "\n");
  // For the repeated unknown key, the last value ("deux") is kept. The keys of a nested unknown
  // object are also written in byte order.
  EXPECT_EQ(on_file(out, "jq -c '[.hauteur_vaisseau, .boss, .version, .b]' {}"),
            R"([14,"b.png","deux",{"a":[1.5,null],"z":1}])"
            "\n");
  // Read back, the text is the same; null height and an empty boss vanish on the next save.
  auto again = shmup::donnees_from_str(out);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *d);
  // A null height and an empty boss write the same text as the defaults.
  auto plain = shmup::donnees_from_str(R"({"hauteur_vaisseau": null, "boss": ""})");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(shmup_texte(*plain), shmup_texte(shmup::Donnees{}));
}

TEST(ProjetShmup, RefusalsNameTheFaultAndItsPosition) {
  const Refusal cases[] = {
      {"[]", "invalid type: sequence, expected struct Donnees at line 1 column 0"},
      {R"({"vitesse": 1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 15"},
      {R"({"vies": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"vies": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {"{\"vies\": 3,\n \"vies\": 4}", "duplicate field `vies` at line 2 column 7"},
      {R"({"vi\u0065s": 3, "vies": 4})", "duplicate field `vies` at line 1 column 23"},
      {R"({"ciel": ["a"]})", "invalid length 1, expected an array of length 2 at line 1 column 14"},
      {R"({"ciel": ["a", "b", "c"]})", "trailing characters at line 1 column 21"},
      {R"({"niveau": null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"niveau": ["a", 3]})",
       "invalid type: integer `3`, expected a string at line 1 column 18"},
      {R"({"titre": [1]})", "invalid type: sequence, expected a string at line 1 column 10"},
      {R"({"hauteur_vaisseau": "14"})",
       "invalid type: string \"14\", expected u32 at line 1 column 25"},
      {R"({"vies": 3 "boss": ""})", "expected `,` or `}` at line 1 column 12"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"titre\": \"\xff\"}", "stream did not contain valid UTF-8"},
      {R"({"titre": "a)", "EOF while parsing a string at line 1 column 12"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto d = shmup::donnees_from_str(c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error(), c.message) << c.text;
  }
  // Whitespace after the object, such as a final newline, is not a trailing-characters error.
  EXPECT_TRUE(shmup::donnees_from_str("{}\n"));
}

TEST(ProjetJson, NestingDepthIsCappedAt128) {
  // The depth is one object plus the given number of nested arrays.
  auto nested = [](size_t arrays) {
    return "{\"x\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  // The object plus 126 arrays is accepted.
  EXPECT_TRUE(shmup::donnees_from_str(nested(126)));
  auto deep = shmup::donnees_from_str(nested(127));
  ASSERT_FALSE(deep);
  // The 127th "[" follows the five characters of {"x":, so it sits at column 5 + 127 = 132. There
  // the depth would reach 128, and it is refused.
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 132");
}

TEST(ProjetJson, StringsAreEscapedOnlyWhereJsonNeedsIt) {
  shmup::Donnees d;
  // The title mixes characters that JSON must escape (quote, backslash, newline, tab, 0x01) with
  // others it need not escape: 0x7f, accented letters and an emoji.
  d.titre = "Caverne d'été \"1/2\"\\\n\t\x01\x7f 🚀";
  const std::string out = shmup_texte(d);
  EXPECT_NE(out.find(R"("titre": "Caverne d'été \"1/2\"\\\n\t\u0001)"
                     "\x7f 🚀\""),
            std::string::npos)
      << out;
  auto back = shmup::donnees_from_str(out);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->titre, d.titre);
  // Surrogate pairs decode to the character; a lone one is refused.
  auto pair = shmup::donnees_from_str(R"({"titre": "\ud83d\ude80"})");
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->titre, "🚀");
  // A high surrogate with no low surrogate after it is refused.
  EXPECT_FALSE(shmup::donnees_from_str(R"({"titre": "\ud83d"})"));
}

// The smallest accepted combat project gives the three fields it names, with only the image set
// inside decor.
const std::string kCombatMin = R"({"decor": {"image": ""}, "personnages": [], "sequence": []})";

TEST(ProjetCombat, SmallestProjectTakesTheDefaultsAndWritesTheSample) {
  auto d = combat::donnees_from_str(kCombatMin);
  ASSERT_TRUE(d) << d.error();
  // The defaults are compared exactly, since they are stored from the same float literals.
  EXPECT_EQ(d->decor.ligne_sol, 0.735f);
  EXPECT_EQ(d->vitesse_sol[1], 1.7f);
  EXPECT_EQ(
      on_file(combat_texte(*d), "diff {} " + kProjectFixtures + "combat-minimal.json && echo same"),
      "same\n");
}

TEST(ProjetCombat, RecordsHeldStepsAndFloats) {
  // This input uses the array forms: a one-element decor, a personnage given as a list and a pose
  // given as a list. It also repeats a pose key and a step key, and includes unknown keys.
  const std::string text = R"({"decor": ["fond.png"], "vitesse_avant": 2,
    "personnages": [["gobelin", "Gobelin", true, {"garde": ["g.png", 90], "coup": {"image": "c.png",
      "hauteur": 80, "x": 1}, "garde": {"hauteur": 91, "image": "g2.png"}}]],
    "sequence": [{"texte": "FIGHT", "images": 60, "gobelin": ["garde", [10, 20]], "images": 90}],
    "version": 1, "b": 1, "A": 0.1, "vitesse_sol": [0.1, 3e2]})";
  auto d = combat::donnees_from_str(text);
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->personnages.size(), 1u);
  const auto& p = d->personnages[0];
  EXPECT_TRUE(p.detourage_fort);
  // Inside the poses map, a repeated key keeps its last value. A repeated field in a struct is
  // refused instead, as the refusals below show.
  EXPECT_EQ(p.poses.at("garde"), (combat::Pose{"g2.png", 91}));
  const std::string out = combat_texte(*d);
  // The known fields keep their fixed order, and the unknown keys follow in byte order.
  EXPECT_EQ(on_file(out, "jq -c keys_unsorted {}"),
            R"(["titre","decor","horizon","pieds","vitesse_sol","vitesse_avant","piliers",)"
            R"("personnages","sequence","habillage","vies","module","A","b","version"])"
            "\n");
  // A decor read from a one-element array is written back as an object with all four keys. The
  // keys of the pose map and the step map are written in byte order, and the repeated "images"
  // keeps 90.
  EXPECT_EQ(on_file(out,
                    "jq -c '[(.decor|keys_unsorted), (.personnages[0].poses|keys_unsorted), "
                    "(.sequence[0]|keys_unsorted), .sequence[0].images]' {}"),
            R"([["image","miroir","ligne_sol","retouches"],["coup","garde"],)"
            R"(["gobelin","images","texte"],90])"
            "\n");
  // Integer input for a float field is written back with a ".0".
  EXPECT_NE(out.find("\"vitesse_avant\": 2.0,"), std::string::npos) << out;
  // Array items are written one per line, indented by four spaces, and 3e2 comes out as 300.0.
  EXPECT_NE(out.find("    0.1,\n    300.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"A\": 0.1,"), std::string::npos) << out;
  auto again = combat::donnees_from_str(out);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *d);
}

TEST(ProjetCombat, RefusalsNameTheFaultAndItsPosition) {
  // For a missing field, the column is that of the closing brace: "{}" gives column 2.
  const Refusal cases[] = {
      {"{}", "missing field `decor` at line 1 column 2"},
      {R"({"decor": ["d.png"]})", "missing field `personnages` at line 1 column 20"},
      {"[]", "invalid type: sequence, expected struct Donnees at line 1 column 0"},
      {R"({"decor": []})",
       "invalid length 0, expected struct Decor with 4 elements at line 1 column 12"},
      {R"({"decor": ["a", true, 0.5, [], 1]})", "trailing characters at line 1 column 32"},
      {R"({"decor": "a"})",
       "invalid type: string \"a\", expected struct Decor at line 1 column 13"},
      {R"({"horizon": 150.0})",
       "invalid type: floating point `150.0`, expected i32 at line 1 column 17"},
      {R"({"titre": null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"vies": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"decor": {"image": "", "retouches": [[1,2,3,4,5]]}})",
       "invalid length 5, expected an array of length 6 at line 1 column 49"},
      {R"({"decor": {"image": "", "retouches": [[1,2,3,4,5,6,7]]}})",
       "trailing characters at line 1 column 52"},
      {R"({"vitesse_avant": 1e39})",
       "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32 "
       "at line 1 column 22"},
      {R"({"vitesse_sol": [1]})",
       "invalid length 1, expected an array of length 2 at line 1 column 19"},
      {R"({"piliers": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 13"},
      {R"({"d\u0065cor": {"image": ""}, "decor": 1})",
       "duplicate field `decor` at line 1 column 37"},
      {R"({"personnages": [{"nom": "a"}]})", "missing field `poses` at line 1 column 29"},
      {R"({"personnages": [{"nom": "a", "poses": {"g": ["g.png"]}}]})",
       "invalid length 1, expected struct Pose with 2 elements at line 1 column 54"},
      {R"({"personnages": [{"nom": "a", "poses": []}]})",
       "invalid type: sequence, expected a map at line 1 column 39"},
      {R"({"sequence": [1]})", "invalid type: integer `1`, expected a map at line 1 column 15"},
      {R"({"decor": {"image": "", "image": ""}})", "duplicate field `image` at line 1 column 31"},
  };
  for (const auto& c : cases) {
    auto d = combat::donnees_from_str(c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error(), c.message) << c.text;
  }
}

TEST(ProjetCombat, PlacesAndPoses) {
  using json::Value;
  // A place reads either from the array form [pose, [x, y]] or from an object with "pose" and "x".
  // An unknown key such as "y" is ignored.
  auto place = combat::lire_place(Value::parse(R"(["garde", [10, 20]])"));
  ASSERT_TRUE(place) << place.error();
  EXPECT_EQ(*place, (combat::Place{{"garde"}, {10, 20}}));
  EXPECT_EQ(combat::lire_place(Value::parse(R"({"x": [10, 20], "pose": "garde", "y": 0})")), place);
  auto liste = combat::lire_poses(Value::parse(R"(["garde", "marche"])"));
  ASSERT_TRUE(liste);
  EXPECT_EQ(*liste, (combat::Poses{combat::Poses::Liste{"garde", "marche"}}));
  // A place is always written in object form.
  EXPECT_EQ(json::write(*place), Value::parse(R"({"pose": "garde", "x": [10, 20]})"));

  // These messages carry no position, because lire_place works on a value that was already parsed.
  const Refusal cases[] = {
      {R"({"pose": 3, "x": [0, 1]})", "data did not match any variant of untagged enum Poses"},
      {R"({"pose": ["a", 1], "x": [0, 1]})",
       "data did not match any variant of untagged enum Poses"},
      {R"({"pose": "g", "x": [1, 2, 3]})", "invalid length 3, expected fewer elements in array"},
      {R"({"pose": "g", "x": [1]})", "invalid length 1, expected an array of length 2"},
      {R"({"pose": "g"})", "missing field `x`"},
      {R"({"x": [1, 2]})", "missing field `pose`"},
      {R"(["g"])", "invalid length 1, expected struct Place with 2 elements"},
      {R"(["g", [1, 2], 3])", "invalid length 3, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Place"},
  };
  for (const auto& c : cases) {
    auto p = combat::lire_place(Value::parse(c.text));
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace pixoria::jeux
