#pragma once
// The fighting game's project file: the records, their JSON forms and defaults, the reader's
// messages and the text the writer produces.
//
//   auto d = combat::donnees_from_str(text);   // or "<fault> at line <l> column <c>"
//   Ecrivain w;  combat::ecrire_donnees(*d, w);  w.texte();
//   auto place = combat::lire_place(step["gobelin"]);   // a fighter's place in one step
//
// `decor`, `personnages` and `sequence` are required; the background, a fighter and a pose are
// also read from the array of their fields, and always written as objects. Steps and the
// undeclared top-level keys are held as read (keys in byte order, the last duplicate kept);
// undeclared keys inside the records are dropped.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/jeux/flux_json.hpp"
#include "core/json/record.hpp"

namespace pixoria::jeux::combat {

struct Decor {
  std::string image;
  bool miroir = true;
  float ligne_sol = 0.735f;
  std::vector<std::array<int32_t, 6>> retouches;
  bool operator==(const Decor&) const = default;
};

struct Pose {
  std::string image;
  uint32_t hauteur = 0;
  bool operator==(const Pose&) const = default;
};

struct Personnage {
  std::string nom;
  std::string titre;
  bool detourage_fort = false;
  std::map<std::string, Pose> poses;
  bool operator==(const Personnage&) const = default;
};

// One pose name (a JSON string) or several that follow one another (an array of strings).
struct Poses {
  using Une = std::string;
  using Liste = std::vector<std::string>;
  std::variant<Une, Liste> valeur;
  bool operator==(const Poses&) const = default;
};

// A fighter's pose and position (from, to) during one step.
struct Place {
  Poses pose;
  std::array<int32_t, 2> x{};
  bool operator==(const Place&) const = default;
};

struct Donnees {
  std::string titre;
  Decor decor;
  int32_t horizon = 150;
  int32_t pieds = 214;
  std::array<float, 2> vitesse_sol = {1.0f, 1.7f};
  float vitesse_avant = 1.5f;
  bool piliers = true;
  std::vector<Personnage> personnages;
  std::vector<json::Value> sequence;  // each an object
  bool habillage = true;
  uint32_t vies = 3;
  std::string module;
  Autres autres;
  bool operator==(const Donnees&) const = default;
};

LuT<Donnees> donnees_from_str(std::string_view text);
void ecrire_donnees(const Donnees& d, Ecrivain& w);

LuT<Place> lire_place(const json::Value& v);
LuT<Poses> lire_poses(const json::Value& v);

}  // namespace pixoria::jeux::combat

namespace pixoria::json {

template <>
struct Untagged<jeux::combat::Poses> {
  static constexpr std::string_view name = "Poses";
  static constexpr std::string_view id = "pixoria::jeux::combat::Poses";
  static constexpr std::string_view description = "";
  using variant = std::variant<std::string, std::vector<std::string>>;
  static constexpr std::array<std::string_view, 2> alternatives = {"Une", "Liste"};
  static const variant& get(const jeux::combat::Poses& p) { return p.valeur; }
  static jeux::combat::Poses make(variant v) { return {std::move(v)}; }
};

template <>
struct Record<jeux::combat::Place> {
  using R = jeux::combat::Place;
  static constexpr std::string_view name = "Place";
  static constexpr std::string_view id = "pixoria::jeux::combat::Place";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{required("pose", &R::pose), required("x", &R::x)};
};

}  // namespace pixoria::json
