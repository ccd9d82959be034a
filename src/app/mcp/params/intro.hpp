/*
 * Declares the arguments of intro_disk, which by its texts writes a self-booting 880 KB Amiga .adf
 * with a scrolling text, a logo or an animated scene, and a music module. EtapeIntro is one step
 * of that scene. The Record specializations map each JSON key to a member with a caller-facing
 * text. Only path and text, and in a step image and duration, are declared required. Every other
 * field is nullable on an optional member, and the defaults its text quotes are not set here.
 */
#pragma once
// Records of the intro disk tool: intro_disk and the steps of its animated scene.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/record.hpp"

namespace pixoria::mcp {

// One step of the looped scene: an image shown for duration fiftieths of a second. For example, 50
// is one second, and the uint16_t tops out at 65535, about 1311 seconds. flash adds a white flash
// on the Copper bars.
struct EtapeIntro {
  std::string image;
  uint16_t duration = 0;
  std::optional<bool> flash;
  bool operator==(const EtapeIntro&) const = default;
};

struct IntroDiskParams {
  std::string path;
  std::string text;
  std::optional<std::string> image;
  // Stored as uint64_t but read through the explicit json::Opt<json::Usize> type given below
  // rather than one deduced from the member. The text allows 2 to 32 colours, 16 by default.
  std::optional<uint64_t> colors;
  std::optional<std::string> module;
  std::optional<std::string> font;
  std::optional<uint32_t> speed;
  std::optional<std::string> name;
  std::optional<bool> winuae;
  // When given, replaces the logo. The images must share one size and are converted into a common
  // palette, and each distinct image takes Chip memory.
  std::optional<std::vector<EtapeIntro>> frames;
  // Its field text gives a default of 176 pixels and a limit of 200; the uint32_t itself bounds
  // nothing.
  std::optional<uint32_t> height;
  // palette_from images only weigh on the palette computation. keep_colors are "#rrggbb" entries
  // placed unchanged in the last registers.
  std::optional<std::vector<std::string>> palette_from;
  std::optional<std::vector<std::string>> keep_colors;
  bool operator==(const IntroDiskParams&) const = default;
};

}  // namespace pixoria::mcp

template <>
struct pixoria::json::Record<pixoria::mcp::EtapeIntro> {
  using R = mcp::EtapeIntro;
  static constexpr std::string_view name = "EtapeIntro";
  static constexpr std::string_view id = "pixoria::mcp::EtapeIntro";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("image", &R::image, "Image de l'étape (la même image peut revenir plusieurs fois)."),
      required("duration", &R::duration, "Durée en 1/50 s."),
      nullable("flash", &R::flash, "Éclair blanc sur les barres Copper (un coup qui porte)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::IntroDiskParams> {
  using R = mcp::IntroDiskParams;
  static constexpr std::string_view name = "IntroDiskParams";
  static constexpr std::string_view id = "pixoria::mcp::IntroDiskParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("path", &R::path,
               "Fichier .adf à écrire (disquette Amiga 880 Ko qui démarre seule)."),
      required(
          "text", &R::text,
          "Texte qui défile en bas de l'écran (une ligne ; quelques centaines de caractères)."),
      nullable("image", &R::image,
               "Image du logo (PNG, JPEG, IFF...) ; défaut : la page en cours."),
      nullable<json::Opt<json::Usize>>(
          "colors", &R::colors,
          "Couleurs du logo : 2 à 32 (défaut 16 ; palette 12 bits OCS/ECS, A500 compris)."),
      nullable("module", &R::module,
               "Module .mod joué pendant l'intro ; défaut : le module en cours (mod_*), s'il a des "
               "motifs."),
      nullable("font", &R::font,
               "Police TrueType du texte (nom Windows ou chemin ; défaut Arial gras)."),
      nullable("speed", &R::speed, "Vitesse du texte en pixels par image (1 à 8, défaut 2)."),
      nullable("name", &R::name, "Nom de la disquette (défaut « ORV Studio »)."),
      nullable("winuae", &R::winuae, "true : lance WinUAE sur la disquette pour la voir démarrer."),
      nullable(
          "frames", &R::frames,
          "Dessin animé à la place du logo : étapes jouées en boucle (images toutes de même "
          "taille,\n"
          "converties dans UNE palette commune ; chaque image distincte occupe la mémoire Chip)."),
      nullable("height", &R::height, "Hauteur de la scène en pixels (défaut 176, au plus 200)."),
      nullable(
          "palette_from", &R::palette_from,
          "Images qui pèsent seulement dans le calcul de la palette (ex. planche des personnages,\n"
          "pour qu'un petit sprite garde ses couleurs face à un grand décor). Même taille que la "
          "scène."),
      nullable(
          "keep_colors", &R::keep_colors,
          "Couleurs gardées telles quelles dans la palette (#rrggbb), rangées dans les derniers\n"
          "registres : les teintes d'un personnage que le décor ne doit pas absorber."),
  };
};
