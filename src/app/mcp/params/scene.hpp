/*
 * Plain parameter structs nest as SceneAnimationParams, its looped SceneEtape steps, their
 * SceneActeur actors, and an optional SceneDisque. Each struct has a json::Record specialization
 * giving a short name, a qualified id, an empty description and a fields tuple that binds each
 * JSON key to a member with a description text. Keys bound with nullable pair with std::optional
 * members, and keys bound with required pair with plain ones. The defaulted operator== compares
 * every member, so two records match only when each optional agrees on presence as well as value.
 */
#pragma once
// Records of the scene animation tool: the scene, its steps, their actors and the floppy settings.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/record.hpp"

namespace pixoria::mcp {

// One character placed in a step. x is signed, so a sprite centre may lie left of the scene. y and
// name stay nullopt when absent, and nothing in this header fills them with the floor or the
// sprite file that their descriptions name as defaults.
struct SceneActeur {
  std::string sprite;
  int32_t x = 0;
  std::optional<int32_t> y;
  std::optional<std::string> name;
  bool operator==(const SceneActeur&) const = default;
};

struct SceneEtape {
  std::vector<SceneActeur> actors;
  // In fiftieths of a second by its description, so 50 is one second and the uint16_t caps a step
  // at 65535/50, about 1311 seconds.
  uint16_t duration = 0;
  std::optional<bool> flash;
  bool operator==(const SceneEtape&) const = default;
};

struct SceneDisque {
  std::string path;
  std::string text;
  std::optional<std::string> module;
  std::optional<uint64_t> colors;
  std::optional<std::string> name;
  std::optional<bool> winuae;
  bool operator==(const SceneDisque&) const = default;
};

// The root record: steps keeps its play order, and width, height and floor stay empty when absent.
// The floor description gives height minus 10 as its default, for example 182 for the 192-row
// default height.
struct SceneAnimationParams {
  std::string background;
  std::string out_dir;
  std::vector<SceneEtape> steps;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  std::optional<int32_t> floor;
  std::optional<SceneDisque> disk;
  bool operator==(const SceneAnimationParams&) const = default;
};

}  // namespace pixoria::mcp

template <>
struct pixoria::json::Record<pixoria::mcp::SceneActeur> {
  using R = mcp::SceneActeur;
  static constexpr std::string_view name = "SceneActeur";
  static constexpr std::string_view id = "pixoria::mcp::SceneActeur";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("sprite", &R::sprite, "Sprite détouré (PNG de sprite_pose)."),
      required("x", &R::x, "Centre horizontal du personnage, en pixels de la scène."),
      nullable("y", &R::y, "Ligne des pieds (défaut : `floor` de la scène)."),
      nullable("name", &R::name,
               "Nom du personnage (ses couleurs sont réservées ensemble) ; défaut : le fichier du "
               "sprite."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::SceneEtape> {
  using R = mcp::SceneEtape;
  static constexpr std::string_view name = "SceneEtape";
  static constexpr std::string_view id = "pixoria::mcp::SceneEtape";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("actors", &R::actors, "Personnages de cette étape, du fond vers l'avant."),
      required("duration", &R::duration, "Durée en 1/50 s."),
      nullable("flash", &R::flash, "Éclair blanc sur les barres Copper (un coup qui porte)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::SceneDisque> {
  using R = mcp::SceneDisque;
  static constexpr std::string_view name = "SceneDisque";
  static constexpr std::string_view id = "pixoria::mcp::SceneDisque";
  static constexpr std::string_view description = "";
  // colors names its reader type, json::Opt<json::Usize>, explicitly instead of letting it follow
  // from the std::optional<uint64_t> member.
  static inline const auto fields = std::tuple{
      required("path", &R::path, "Fichier .adf à écrire."),
      required("text", &R::text, "Texte défilant."),
      nullable("module", &R::module, "Module .mod ; défaut : le module en cours."),
      nullable<json::Opt<json::Usize>>("colors", &R::colors, "Couleurs (défaut 32)."),
      nullable("name", &R::name, "Nom de la disquette."),
      nullable("winuae", &R::winuae, "Lance WinUAE sur la disquette."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::SceneAnimationParams> {
  using R = mcp::SceneAnimationParams;
  static constexpr std::string_view name = "SceneAnimationParams";
  static constexpr std::string_view id = "pixoria::mcp::SceneAnimationParams";
  static constexpr std::string_view description = "";
  // height is the only field of this record with no description; the size text sits on width.
  static inline const auto fields = std::tuple{
      required("background", &R::background, "Décor (le bas de l'image est gardé : le sol)."),
      required("out_dir", &R::out_dir, "Dossier où écrire les images des étapes et la planche."),
      required("steps", &R::steps, "Étapes jouées en boucle."),
      nullable("width", &R::width, "Taille de la scène (défaut 320x192 : une disquette Amiga)."),
      nullable("height", &R::height),
      nullable("floor", &R::floor, "Ligne des pieds (défaut : hauteur - 10)."),
      nullable("disk", &R::disk,
               "Si donné : la scène devient une disquette d'intro (intro_disk) avec couleurs des "
               "personnages réservées."),
  };
};
