/*
 * Declares the arguments of the five AI painting jobs with json::Record descriptions mapping each
 * JSON key to a member and a caller-facing text. Four structs are defined here. SpritePoseParams
 * is the job's own request type, pulled in by a using-declaration and described by a Record here,
 * so tool arguments land straight in the type the job takes. Optional members start empty, and the
 * defaults in the texts are not set by these records; seed is the only defaulted field.
 */
#pragma once
// Records of the AI painting jobs: paint_from_reference, walk_cycle, generative_fill, speedpaint
// and sprite_pose.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/jobs/sprite_pose.hpp"
#include "core/json/record.hpp"
#include "core/ops/paint_values.hpp"

namespace pixoria::mcp {

struct PainterlyParams {
  std::string path;
  // Brush radii from largest to finest in page pixels; when empty, the text says they are fitted
  // to the size.
  std::optional<std::vector<float>> radii;
  // Colour distance under which an area is left alone. The range 0 to 441 matches the RGB distance
  // from black to white, sqrt(3·255²) ≈ 441.7.
  std::optional<float> threshold;
  // The text caps the pause between batches of strokes at 10000 ms; a longer value counts as 10 s.
  std::optional<uint64_t> delay_ms;
  // Plain uint64_t, not optional: the record's defaulted 0 matches this initializer.
  uint64_t seed = 0;
  bool operator==(const PainterlyParams&) const = default;
};

struct WalkParams {
  // Required and without an initializer. The values are x, y, width and height in page pixels, so
  // {40, 32, 64, 96} is a 64x96 character at (40, 32).
  std::array<int32_t, 4> region;
  // 2 to 8 poses by its text. The default 8 is four phases (contact, down, passing, push) times
  // two legs.
  std::optional<uint32_t> frames;
  std::optional<std::string> direction;
  // Pixels moved per frame; 0 walks in place. When empty, the text says 7 % of the character's
  // size, about 6.7 for a 96-pixel character.
  std::optional<float> advance;
  std::optional<std::string> description;
  std::optional<float> dither;
  std::optional<std::string> gif;
  bool operator==(const WalkParams&) const = default;
};

struct GenFillParams {
  // The area to repaint, given as a tagged object: "rect" with x, y, w and h, "ellipse", or
  // "polygon" with a points list. The member is value-initialized.
  paint::Shape shape{};
  std::string prompt;
  // margin is a fraction of context kept around the shape, 0.35 by default. dither is the palette
  // dithering in Amiga mode, 0.45 by default.
  std::optional<float> margin;
  std::optional<float> dither;
  bool operator==(const GenFillParams&) const = default;
};

struct SpeedpaintParams {
  std::string path;
  std::string output;
  std::optional<float> seconds;
  // width and height set the working page, 3840x2160 by default, while the video comes out at
  // 1280x720. Only width carries a field text.
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  bool operator==(const SpeedpaintParams&) const = default;
};

// The sprite-pose job's own request, read as it stands.
using jobs::SpritePoseParams;

}  // namespace pixoria::mcp

template <>
struct pixoria::json::Record<pixoria::mcp::PainterlyParams> {
  using R = mcp::PainterlyParams;
  static constexpr std::string_view name = "PainterlyParams";
  static constexpr std::string_view id = "pixoria::mcp::PainterlyParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("path", &R::path,
               "Image de référence (PNG, JPEG...) : elle est repeinte en touches de pinceau sur la "
               "page actuelle."),
      nullable("radii", &R::radii,
               "Rayons des pinceaux, du plus gros au plus fin, en pixels de la page (défaut : "
               "adapté à la taille)."),
      nullable("threshold", &R::threshold,
               "Seuil d'écart de couleur (0-441) sous lequel une zone est laissée telle quelle "
               "(défaut 22)."),
      nullable("delay_ms", &R::delay_ms,
               "Pause entre deux paquets de touches (ms) pour regarder la peinture se faire "
               "(défaut 0, au plus 10000 : une pause plus longue compte pour 10 s)."),
      defaulted("seed", &R::seed, uint64_t{0}),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::WalkParams> {
  using R = mcp::WalkParams;
  static constexpr std::string_view name = "WalkParams";
  static constexpr std::string_view id = "pixoria::mcp::WalkParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("region", &R::region,
               "Zone [x, y, largeur, hauteur] qui contient le personnage (pixels de page)."),
      nullable("frames", &R::frames,
               "Nombre de poses (2 à 8, défaut 8 : contact, appui, passage, poussée pour chaque "
               "jambe)."),
      nullable("direction", &R::direction, "\"right\" (défaut) ou \"left\"."),
      nullable("advance", &R::advance,
               "Avancée en pixels par image (défaut : 7 % de la taille du personnage ; 0 = marche "
               "sur place)."),
      nullable("description", &R::description,
               "Précision sur le personnage pour l'IA (ex. « goblin with a sword »)."),
      nullable("dither", &R::dither,
               "Tramage de la conversion dans la palette (mode Amiga), défaut 0.25."),
      nullable("gif", &R::gif, "Exporter aussi un GIF animé ici."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::GenFillParams> {
  using R = mcp::GenFillParams;
  static constexpr std::string_view name = "GenFillParams";
  static constexpr std::string_view id = "pixoria::mcp::GenFillParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("shape", &R::shape,
               "Zone à repeindre, en pixels de la page : "
               "{\"type\":\"rect\",\"x\":..,\"y\":..,\"w\":..,\"h\":..},\n"
               "{\"type\":\"ellipse\",...} ou {\"type\":\"polygon\",\"points\":[[x,y],...]}."),
      required("prompt", &R::prompt,
               "Ce qu'il faut peindre dans la zone (en anglais de préférence pour le modèle)."),
      nullable("margin", &R::margin,
               "Marge de contexte autour de la zone (fraction, défaut 0.35)."),
      nullable("dither", &R::dither,
               "Tramage de la conversion dans la palette (mode Amiga), défaut 0.45."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::SpeedpaintParams> {
  using R = mcp::SpeedpaintParams;
  static constexpr std::string_view name = "SpeedpaintParams";
  static constexpr std::string_view id = "pixoria::mcp::SpeedpaintParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("path", &R::path, "Image à « repeindre » en vidéo."),
      required("output", &R::output, "Vidéo MP4 de sortie (chemin Windows)."),
      nullable("seconds", &R::seconds, "Durée de la vidéo en secondes (défaut 24)."),
      nullable("width", &R::width,
               "Taille de la page de travail (défaut 3840x2160 ; la vidéo sort en 1280x720)."),
      nullable("height", &R::height),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::SpritePoseParams> {
  using R = mcp::SpritePoseParams;
  static constexpr std::string_view name = "SpritePoseParams";
  static constexpr std::string_view id = "pixoria::mcp::SpritePoseParams";
  static constexpr std::string_view description = "";
  // These keys name members of the jobs type itself. With source, prompt describes a new pose of
  // the same creature; without it, the whole character. strong_key suits only characters with no
  // green.
  static inline const auto fields = std::tuple{
      required("path", &R::path, "PNG détouré à écrire (fond transparent, rogné au personnage)."),
      required(
          "prompt", &R::prompt,
          "Ce que fait le personnage (« lunges forward stabbing with the dagger »). Avec `source` "
          ":\n"
          "la même créature, même style, dans cette pose ; sans `source` : description complète."),
      nullable(
          "source", &R::source,
          "Sprite de référence (sur fond uni) : le personnage reste le même d'une pose à l'autre."),
      nullable("height", &R::height,
               "Hauteur finale en pixels (ex. 96 pour une scène Amiga 320x192) ; défaut : taille "
               "générée."),
      nullable("flip", &R::flip, "Retourne le sprite (le faire regarder de l'autre côté)."),
      nullable("strong_key", &R::strong_key,
               "Détourage fort de l'écran vert (ombres vertes au sol comprises) : seulement si le\n"
               "personnage n'a pas de vert (squelette, chevalier) — jamais pour un gobelin."),
  };
};
