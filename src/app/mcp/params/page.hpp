/*
 * Declares the parameter structs of the view, new_canvas, save and load tools with a json::Record
 * table for each. The tables bind JSON keys to members and supply the help text of each tool's
 * schema. convert and ilbm24 are the only keys bound with defaulted, and their false matches the
 * member initializer, so a default-built struct and a read of an empty object agree on them.
 */
#pragma once
// Records of the page and file tools: view, new_canvas, save and load.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/document/document.hpp"
#include "core/json/record.hpp"
#include "core/ops/values.hpp"

namespace pixoria::mcp {

// max_side is optional, and the 1024 default named in its help text is not set anywhere in this
// struct or its table.
struct ViewParams {
  std::optional<uint32_t> max_side;
  bool operator==(const ViewParams&) const = default;
};

// mode is the one required key and is read into document::ScreenMode. width and height are
// optional because only the pc mode uses them.
struct NewCanvasParams {
  document::ScreenMode mode{};
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  bool convert = false;
  bool operator==(const NewCanvasParams&) const = default;
};

// resize is a fixed pair ordered width then height, kept apart from the integer scale factor.
// ilbm24 is a plain bool because its key is defaulted rather than nullable.
struct SaveParams {
  std::string path;
  bool ilbm24 = false;
  std::optional<uint32_t> scale;
  std::optional<std::array<uint32_t, 2>> resize;
  bool operator==(const SaveParams&) const = default;
};

struct LoadParams {
  std::string path;
  bool operator==(const LoadParams&) const = default;
};

}  // namespace pixoria::mcp

template <>
struct pixoria::json::Record<pixoria::mcp::ViewParams> {
  using R = mcp::ViewParams;
  static constexpr std::string_view name = "ViewParams";
  static constexpr std::string_view id = "pixoria::mcp::ViewParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      nullable("max_side", &R::max_side,
               "Plus grand côté de l'aperçu en pixels (défaut 1024) ; les petites pages sont "
               "agrandies sans flou."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::NewCanvasParams> {
  using R = mcp::NewCanvasParams;
  static constexpr std::string_view name = "NewCanvasParams";
  static constexpr std::string_view id = "pixoria::mcp::NewCanvasParams";
  static constexpr std::string_view description = "";
  // defaulted passes false explicitly, so an absent convert reads as false instead of failing the
  // way a missing required key does.
  static inline const auto fields = std::tuple{
      required(
          "mode", &R::mode,
          "Format : pal_lores (320x256 Amiga AGA), pal_lores_laced, pal_hires, pal_hires_laced,\n"
          "ntsc_lores, ntsc_hires_laced, super_hires (pages indexées 256 registres), ou pc "
          "(couleurs libres)."),
      nullable("width", &R::width, "Largeur en mode pc (1-16384), ignorée pour les modes Amiga."),
      nullable("height", &R::height, "Hauteur en mode pc (1-16384)."),
      defaulted("convert", &R::convert, false,
                "true : convertit la page actuelle au lieu d'en créer une vierge."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::SaveParams> {
  using R = mcp::SaveParams;
  static constexpr std::string_view name = "SaveParams";
  static constexpr std::string_view id = "pixoria::mcp::SaveParams";
  static constexpr std::string_view description = "";
  // path is required, and per its help text its extension picks the output format. ilbm24 only
  // affects the IFF formats.
  static inline const auto fields = std::tuple{
      required(
          "path", &R::path,
          "Chemin Windows. Extension = format : .png .jpg .webp .bmp .gif .tif .qoi .tga .ico,\n"
          "ou .iff/.ilbm/.lbm (IFF ILBM Amiga, 256 couleurs indexées)."),
      defaulted("ilbm24", &R::ilbm24, false, "IFF en 24 bits au lieu de 8 plans indexés."),
      nullable("scale", &R::scale,
               "Agrandissement entier sans flou (1-16), pratique pour exporter du pixel art."),
      nullable("resize", &R::resize,
               "Exporter redimensionné en haute qualité (Lanczos) : [largeur, hauteur]. Peignez en "
               "2x puis\n"
               "réduisez pour un anticrénelage parfait."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::LoadParams> {
  using R = mcp::LoadParams;
  static constexpr std::string_view name = "LoadParams";
  static constexpr std::string_view id = "pixoria::mcp::LoadParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("path", &R::path,
               "Image à ouvrir (PNG, JPEG, WebP, BMP, GIF, TIFF, QOI, TGA, ICO ou IFF ILBM/PBM "
               "Amiga, y compris HAM et EHB)."),
  };
};
