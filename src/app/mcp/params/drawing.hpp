/*
 * Declares the argument records of the draw, dpaint and set_palette tools with their json::Record
 * descriptions, each mapping a JSON key to a member along with a caller-facing text. The ops list
 * uses the same op::Op type as amiga_draw, so both tools take one operation format.
 */
#pragma once
// Records of the drawing tools: draw, dpaint and set_palette.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/record.hpp"
#include "core/ops/op.hpp"

namespace pixoria::mcp {

// The field text says the ops run in order as one undo step. Colours in them are "#rrggbb",
// translucent "#rrggbbaa", "p<n>" or a plain integer palette register.
struct DrawParams {
  std::vector<op::Op> ops;
  // Matches the defaulted false given in the record below; keep the two in step.
  bool preview = false;
  bool operator==(const DrawParams&) const = default;
};

struct ScriptParams {
  // One multi-line string, one Deluxe Paint V command per line, with the ARexx conventions: RECT l
  // t w h covers w+1 by h+1, so RECT 0 0 9 9 fills 10x10.
  std::string script;
  bool preview = false;
  bool operator==(const ScriptParams&) const = default;
};

struct PaletteParams {
  // A uint8_t covers exactly the 0-255 registers. Colours are written upward from here, so start
  // 16 with three colours sets registers 16, 17 and 18.
  uint8_t start = 0;
  std::vector<std::string> colors;
  bool operator==(const PaletteParams&) const = default;
};

}  // namespace pixoria::mcp

template <>
struct pixoria::json::Record<pixoria::mcp::DrawParams> {
  using R = mcp::DrawParams;
  static constexpr std::string_view name = "DrawParams";
  static constexpr std::string_view id = "pixoria::mcp::DrawParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("ops", &R::ops,
               "Opérations appliquées dans l'ordre, en une seule étape d'annulation.\n"
               "Couleurs : \"#rrggbb\", \"#rrggbbaa\" (translucide), \"p<n>\" ou entier = registre "
               "de palette."),
      defaulted("preview", &R::preview, false,
                "Renvoie un aperçu PNG après dessin (défaut : false)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::ScriptParams> {
  using R = mcp::ScriptParams;
  static constexpr std::string_view name = "ScriptParams";
  static constexpr std::string_view id = "pixoria::mcp::ScriptParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required(
          "script", &R::script,
          "Commandes Deluxe Paint V, une par ligne, mêmes conventions que l'ARexx d'origine\n"
          "(RECT l t w h couvre w+1 x h+1 ; ELLIPSE cx cy x y = centre puis point de bord ;\n"
          "SETRGB, SETFGCOLOR, CIRCLE, LINE, POLY, CURVE, FILL, MOVETO, LEFTMOUSE DOWN/UP/CLICK,\n"
          "BRUSH, FLIPBRUSHX, MATTE, CYCLE, SETFILL VERT RANGE n, SWAPPICTOSPARE, GETRGB...)."),
      defaulted("preview", &R::preview, false, "Renvoie un aperçu PNG après exécution."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::PaletteParams> {
  using R = mcp::PaletteParams;
  static constexpr std::string_view name = "PaletteParams";
  static constexpr std::string_view id = "pixoria::mcp::PaletteParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("start", &R::start, "Premier registre à modifier (0-255)."),
      required("colors", &R::colors, "Couleurs \"#rrggbb\" à écrire à partir de `start`."),
  };
};
