/*
 * Declares the parameter structs of the era, remaster, auto_cycle, amiga_import and game_convert
 * tools, plus the json::Record table that binds each JSON key to a member and its help text. The
 * enumerated inputs era::Era, document::ScreenMode and jeu::Cible, and the zone type
 * cycling::Zone, come from the included core headers. Counts and indices such as colors, copper,
 * max_tiles and the visual indices are uint64_t members read through json::Opt<json::Usize>. Pixel
 * values such as crop and heights stay uint32_t. Defaults quoted in the help texts are not stored
 * in these tables, except for the empty zones list.
 */
#pragma once
// Records of the era, conversion and cycling tools: era, remaster, auto_cycle, amiga_import and
// game_convert.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/document/document.hpp"
#include "core/json/record.hpp"
#include "core/ops/cycling_values.hpp"
#include "core/ops/values.hpp"

namespace pixoria::mcp {

// era is required, and dither is left empty when omitted; the help text gives 0.35 as the tool's
// default.
struct EraParams {
  era::Era era{};
  std::optional<float> dither;
  bool operator==(const EraParams&) const = default;
};

// RemasterParams shares era and dither with EraParams, but its help text gives a 0.25 dither
// default instead of 0.35. Each tool therefore resolves its own empty dither.
struct RemasterParams {
  era::Era era{};
  std::optional<std::string> description;
  std::optional<float> dither;
  bool operator==(const RemasterParams&) const = default;
};

// zones is a plain vector defaulted to empty rather than an optional. An absent key and an
// explicit [] therefore reach the same state, which the help text describes as automatic fire,
// water and lights detection. colors is a size read through json::Opt<json::Usize>.
struct AutoCycleParams {
  std::string path;
  std::vector<cycling::Zone> zones;
  std::optional<document::ScreenMode> mode;
  std::optional<uint64_t> colors;
  std::optional<float> dither;
  std::optional<std::string> gif;
  std::optional<float> gif_seconds;
  bool operator==(const AutoCycleParams&) const = default;
};

// crop holds four uint32_t values ordered x, y, width, height, in source-image pixels.
struct AmigaImportParams {
  std::string path;
  std::optional<document::ScreenMode> mode;
  std::optional<std::array<uint32_t, 4>> crop;
  std::optional<uint64_t> colors;
  std::optional<float> dither;
  bool operator==(const AmigaImportParams&) const = default;
};

// paths is the list the other fields refer to: heights is matched to it by position, and
// copper_visual and tiles_visual are indices into it. For example, three paths with heights [0,
// 64, 64] keep the first image at the common scale and size the other two to 64 Amiga pixels high.
// copper_visual 0 then targets that first image.
struct GameConvertParams {
  std::vector<std::string> paths;
  std::string output_dir;
  std::optional<jeu::Cible> target;
  std::optional<uint64_t> colors;
  std::optional<float> scale;
  std::optional<bool> transparent;
  std::optional<bool> width16;
  std::optional<float> dither;
  std::optional<std::string> palette_from;
  std::optional<std::vector<uint32_t>> heights;
  std::optional<bool> crop;
  std::optional<uint64_t> copper;
  std::optional<uint64_t> copper_visual;
  std::optional<uint32_t> tiles;
  std::optional<float> tile_tolerance;
  std::optional<uint64_t> max_tiles;
  std::optional<uint64_t> tiles_visual;
  bool operator==(const GameConvertParams&) const = default;
};

}  // namespace pixoria::mcp

// The tables are independent, so era is declared once per record, each time with its own help text
// listing the eras that tool accepts.
template <>
struct pixoria::json::Record<pixoria::mcp::EraParams> {
  using R = mcp::EraParams;
  static constexpr std::string_view name = "EraParams";
  static constexpr std::string_view id = "pixoria::mcp::EraParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("era", &R::era, "Époque visée : ocs1985, aga1993 ou today."),
      nullable("dither", &R::dither, "Tramage 0..1 (défaut 0.35)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::RemasterParams> {
  using R = mcp::RemasterParams;
  static constexpr std::string_view name = "RemasterParams";
  static constexpr std::string_view id = "pixoria::mcp::RemasterParams";
  static constexpr std::string_view description = "";
  // RemasterParams adds only the free-text description, passed on as guidance for the AI per its
  // help text.
  static inline const auto fields = std::tuple{
      required("era", &R::era, "Époque visée, plus récente que la page : aga1993 ou today."),
      nullable("description", &R::description, "Précision pour l'IA (sujet, style voulu)."),
      nullable("dither", &R::dither, "Tramage 0..1 (défaut 0.25)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::AutoCycleParams> {
  using R = mcp::AutoCycleParams;
  static constexpr std::string_view name = "AutoCycleParams";
  static constexpr std::string_view id = "pixoria::mcp::AutoCycleParams";
  static constexpr std::string_view description = "";
  // zones is the only defaulted key here and gets an empty vector. gif_seconds has no help text of
  // its own, so the gif entry's wording covers the duration.
  static inline const auto fields = std::tuple{
      required("path", &R::path, "Image source (PNG, JPEG...)."),
      defaulted(
          "zones", &R::zones, std::vector<cycling::Zone>{},
          "Zones animées. Chaque zone : `effect` (flow, fire, twinkle, pulse) et `shape` (forme "
          "en\n"
          "pixels de la PAGE, ex. {\"type\":\"polygon\",\"points\":[[x,y],...]}) et/ou `detect` "
          "(fire,\n"
          "water, lights) ; options `direction` (degrés, 90 = vers le bas), `speed` (pas/s),\n"
          "`band` (longueur de vague en px), `levels`, `phases`. Vide = détection automatique feu "
          "+ eau + lumières."),
      nullable("mode", &R::mode, "Format Amiga (défaut pal_lores)."),
      nullable<json::Opt<json::Usize>>("colors", &R::colors, "Registres au total (défaut 256)."),
      nullable("dither", &R::dither, "Tramage du décor fixe (0..1, défaut 0.4)."),
      nullable("gif", &R::gif,
               "Si fourni : exporte aussi un GIF animé du cycle (durée en secondes)."),
      nullable("gif_seconds", &R::gif_seconds),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::AmigaImportParams> {
  using R = mcp::AmigaImportParams;
  static constexpr std::string_view name = "AmigaImportParams";
  static constexpr std::string_view id = "pixoria::mcp::AmigaImportParams";
  static constexpr std::string_view description = "";
  // colors is read as an optional size. The 2-256 range and the 256, 32 and 16 register counts per
  // chipset live only in its help text.
  static inline const auto fields = std::tuple{
      required("path", &R::path, "Image source (PNG, JPEG...)."),
      nullable("mode", &R::mode, "Format Amiga visé (défaut pal_lores 320x256)."),
      nullable("crop", &R::crop, "Recadrage dans l'image source : [x, y, largeur, hauteur]."),
      nullable<json::Opt<json::Usize>>(
          "colors", &R::colors,
          "Nombre de registres (2-256, défaut 256 = AGA ; 32 = ECS ; 16 = OCS)."),
      nullable("dither", &R::dither,
               "Tramage Floyd-Steinberg 0 (aplats) à 1 (grain fort), défaut 0.5."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::GameConvertParams> {
  using R = mcp::GameConvertParams;
  static constexpr std::string_view name = "GameConvertParams";
  static constexpr std::string_view id = "pixoria::mcp::GameConvertParams";
  static constexpr std::string_view description = "";
  // Only paths and output_dir are required. The help text makes the colors default depend on
  // target: 32 for ECS and 256 for AGA. max_tiles lets the tool raise tile_tolerance until the
  // tile count fits, and tiles_visual, which has no help text of its own, picks the image to cut
  // into tiles, the tiles entry naming 0 as its default.
  static inline const auto fields = std::tuple{
      required("paths", &R::paths,
               "Visuels modernes à convertir ensemble (PNG avec transparence pour les sprites, "
               "JPEG, WebP...)."),
      required("output_dir", &R::output_dir,
               "Dossier de sortie : un IFF ILBM + un aperçu PNG x3 par visuel, planche.iff, "
               "planche-x3.png."),
      nullable("target", &R::target,
               "\"ecs\" (Amiga OCS/ECS, 32 registres 12 bits ; défaut), \"aga\" (256 registres 24 "
               "bits),\n"
               "\"atari_st\" (16 registres, 512 couleurs, 320x200 : écrit aussi .PI1 Degas et "
               ".NEO) ou \"atari_ste\" (4096 couleurs)."),
      nullable<json::Opt<json::Usize>>("colors", &R::colors,
                                       "Registres de la palette commune (défaut : 32 en ECS, 256 "
                                       "en AGA ; 16 pour un double champ de jeu)."),
      nullable(
          "scale", &R::scale,
          "Échelle commune (0.25 = un quart). Défaut : le plus grand visuel tient en 320x256."),
      nullable("transparent", &R::transparent,
               "Registre 0 transparent (pixels alpha < 50 %). Défaut true."),
      nullable("width16", &R::width16,
               "Largeur complétée au multiple de 16 (BOB, tuiles). Défaut false."),
      nullable("dither", &R::dither, "Tramage 0 (aplats, pixel art) à 1. Défaut 0.25."),
      nullable("palette_from", &R::palette_from,
               "IFF dont la palette est imposée (ex. jeu ECS d'origine converti en AGA : ses "
               "registres restent à leur numéro)."),
      nullable("heights", &R::heights,
               "Hauteur voulue en pixels Amiga pour chaque visuel, dans l'ordre de `paths` (0 = "
               "échelle commune,\n"
               "pour les décors). Ex. [0, 64, 64] : décor à l'échelle de l'écran, deux sprites de "
               "64 px de haut."),
      nullable("crop", &R::crop, "Rogne les marges transparentes (défaut true)."),
      nullable<json::Opt<json::Usize>>("copper", &R::copper,
                                       "Registres Copper (ECS) : recalculés à chaque ligne du "
                                       "décor, façon Elfmania (ex. 4). Défaut 0."),
      nullable<json::Opt<json::Usize>>(
          "copper_visual", &R::copper_visual,
          "Visuel qui reçoit le Copper (indice dans `paths`, défaut 0 = le décor)."),
      nullable(
          "tiles", &R::tiles,
          "Découpe le niveau (visuel `tiles_visual`, défaut 0) en tuiles de N px (16 d'ordinaire) "
          ":\n"
          "jeu de tuiles IFF + carte .bin/.s + niveau recomposé. Donner au décor une hauteur dans\n"
          "`heights` (ex. 256) garde sa largeur : niveau à défilement."),
      nullable("tile_tolerance", &R::tile_tolerance,
               "Écart RVB moyen par pixel sous lequel deux tuiles fusionnent (défaut 0 = "
               "identiques seulement)."),
      nullable<json::Opt<json::Usize>>(
          "max_tiles", &R::max_tiles,
          "Nombre maximal de tuiles : la tolérance monte jusqu'à tenir dedans (ex. 256)."),
      nullable<json::Opt<json::Usize>>("tiles_visual", &R::tiles_visual),
  };
};
