/*
 * Specializes json::Enum for four enums and json::Record for cycling::Zone as compile-time tables:
 * a name, a schema id, a description, and then either word entries or field descriptors. Each Enum
 * table pairs an enumerator with its JSON spelling and a French help text. The Zone record pairs
 * JSON keys with Zone member pointers, marked required or optional, and some carry their own
 * French text. The generic json machinery reads these tables, and cycling_values.cpp checks the
 * word order of all four enum tables at compile time.
 */
#pragma once
// The JSON tables of the values that tool parameters carry for colour cycling, picture eras and
// game targets: zones with their effects and detections, eras and targets. They are read straight
// from a parameter (Route::Direct): json::read<cycling::Zone>(v), json::read<era::Era>(v); a zone
// is written with json::write(zone), and json::definition<T>(gen) gives each published body.
#include <array>
#include <string_view>
#include <tuple>

#include "core/anim/cycling.hpp"
#include "core/json/record.hpp"
#include "core/ops/paint_values.hpp"
#include "core/retro/era.hpp"
#include "core/retro/target.hpp"

namespace pixoria::json {

// The four Effect words are checked by a static_assert in cycling_values.cpp, so a new enumerator
// needs its word inserted at the position matching its index, not appended at random.
template <>
struct Enum<cycling::Effect> {
  using E = cycling::Effect;
  static constexpr std::string_view name = "Effect";
  static constexpr std::string_view id = "pixoria_core::cycling::Effect";
  static constexpr std::string_view description = "";
  static constexpr std::array<Word<E>, 4> words = {{
      {E::Flow, "flow",
       "Eau qui coule / vagues : une lumière qui voyage dans la direction `direction`."},
      {E::Fire, "fire", "Feu : les flammes montent, avec des langues découpées par du bruit."},
      {E::Twinkle, "twinkle", "Scintillement : étoiles, reflets, braises (phases aléatoires)."},
      {E::Pulse, "pulse",
       "Pulsation : toute la zone respire d'un même mouvement (cristal, lave, néon)."},
  }};
};

// Detect names the colour classes an automatic zone can pick out; its "fire" word belongs to a
// separate enum from Effect::Fire even though the spelling is the same.
template <>
struct Enum<cycling::Detect> {
  using E = cycling::Detect;
  static constexpr std::string_view name = "Detect";
  static constexpr std::string_view id = "pixoria_core::cycling::Detect";
  static constexpr std::string_view description = "";
  static constexpr std::array<Word<E>, 3> words = {{
      {E::Fire, "fire", "Teintes rouge-orange-jaune saturées et lumineuses."},
      {E::Water, "water", "Teintes cyan-bleu."},
      {E::Lights, "lights", "Points très lumineux isolés dans le sombre."},
  }};
};

// Only effect is required; shape and detect are both optional, so this table alone does not make a
// zone carry either of them.
template <>
struct Record<cycling::Zone> {
  using R = cycling::Zone;
  static constexpr std::string_view name = "Zone";
  static constexpr std::string_view id = "pixoria_core::cycling::Zone";
  static constexpr std::string_view description =
      "Une zone animée : par forme (en pixels de la page) ou par détection automatique.";
  // The text attached to levels also describes phases, which has no text of its own; both ranges
  // (2-8 and 4-16) are stated only in that help text.
  static inline const auto fields = std::tuple{
      required("effect", &R::effect),
      optional("shape", &R::shape),
      optional("detect", &R::detect),
      optional("direction", &R::direction,
               "Flow : direction du mouvement en degrés (90 = vers le bas, 0 = vers la droite)."),
      optional("speed", &R::speed, "Pas de cycle par seconde (défaut selon l'effet)."),
      optional("band", &R::band, "Longueur d'une vague en pixels de page (défaut 10)."),
      optional("levels", &R::levels,
               "Niveaux de luminosité (2-8, défaut 4) et phases par niveau (4-16, défaut 8)."),
      optional("phases", &R::phases),
      optional("strength", &R::strength,
               "Intensité de l'effet 0..1 (défaut 0.6) : faible = reflets discrets, fort = "
               "contraste marqué."),
  };
};

// Era words are subject to the same compile-time order check as the other enum tables.
template <>
struct Enum<era::Era> {
  using E = era::Era;
  static constexpr std::string_view name = "Era";
  static constexpr std::string_view id = "pixoria_core::era::Era";
  static constexpr std::string_view description = "";
  static constexpr std::array<Word<E>, 3> words = {{
      {E::Ocs1985, "ocs1985", "Amiga OCS 1985 : 32 couleurs parmi 4096 (12 bits)"},
      {E::Aga1993, "aga1993", "Amiga AGA 1993 : 256 couleurs parmi 16,7 millions"},
      {E::Today, "today", "Peinture 2026 : couleurs libres"},
  }};
};

// Cible words mix a hardware family ("ecs", "aga") with machine models ("atari_st", "atari_ste");
// their order is checked against jeu::Cible's index order.
template <>
struct Enum<jeu::Cible> {
  using E = jeu::Cible;
  static constexpr std::string_view name = "Cible";
  static constexpr std::string_view id = "pixoria_core::jeu::Cible";
  static constexpr std::string_view description = "";
  static constexpr std::array<Word<E>, 4> words = {{
      {E::Ecs, "ecs", "OCS/ECS : 32 registres au plus, palette 4096 couleurs (12 bits)"},
      {E::Aga, "aga", "AGA : 256 registres au plus, 16,7 millions de couleurs"},
      {E::AtariSt, "atari_st",
       "Atari ST : 16 registres, 512 couleurs (3 bits par composante), écran 320x200"},
      {E::AtariSte, "atari_ste", "Atari STE : 16 registres, 4096 couleurs (4 bits), écran 320x200"},
  }};
};

}  // namespace pixoria::json
