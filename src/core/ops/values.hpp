/*
 * Specialises the JSON record templates for the engine's small value types, so that the generic
 * code of record.hpp can read them, print them and build their schemas from these tables. A colour
 * is Untagged, with no tag key, the two alternatives of its variant named Index and Text. A cycle
 * range is a Record of member-pointer fields with defaults for reverse and active. The five enums
 * are Enum tables pairing each value with its word and, where given, a description. The word order
 * of every enum table is checked against its enum in values.cpp.
 */
#pragma once
// The JSON tables of the engine's small value types: colours as clients write them, cycle
// ranges, screen modes, draw modes, fill kinds, gradient kinds and brush transforms. Reading,
// writing, debug text and schemas all come from these tables (core/json/record.hpp):
// json::read<ScreenMode>(v) reads a tool parameter, json::read<DrawMode>(v, Route::Buffered) a
// field of an operation, json::read<std::vector<ColorSpec>>(v) a colour list.
#include <array>
#include <string_view>
#include <tuple>

#include "core/engine/brush.hpp"
#include "core/engine/color.hpp"
#include "core/engine/gradient.hpp"
#include "core/engine/screen.hpp"
#include "core/engine/surface.hpp"
#include "core/json/record.hpp"

// ColorSpec carries no tag key; its description accepts both integers and strings, and get and
// make move between the colour and its bare variant.
template <>
struct pixoria::json::Untagged<pixoria::color::ColorSpec> {
  static constexpr std::string_view name = "ColorSpec";
  static constexpr std::string_view id = "pixoria_core::color::ColorSpec";
  static constexpr std::string_view description =
      "Couleur telle qu'une IA la donne : \"#rrggbb\", \"#rrggbbaa\", \"p12\" (registre de "
      "palette)\nou un entier 0-255 (registre de palette, façon DPaint).";
  using variant = decltype(color::ColorSpec::value);
  // The names of the variant's alternatives, in the variant's own order.
  static constexpr std::array<std::string_view, 2> alternatives = {"Index", "Text"};
  static const variant& get(const color::ColorSpec& c) { return c.value; }
  static color::ColorSpec make(variant v) { return {std::move(v)}; }
};

template <>
struct pixoria::json::Record<pixoria::screen::CycleRange> {
  using CycleRange = screen::CycleRange;
  static constexpr std::string_view name = "CycleRange";
  static constexpr std::string_view id = "pixoria_core::document::CycleRange";
  static constexpr std::string_view description =
      "Plage de cycle de couleurs (le « Cycle » de Deluxe Paint, chunk CRNG des IFF).";
  // Only low, high and rate are required: {"low": 16, "high": 31, "rate": 30} reads as a forward,
  // active range, since reverse defaults to false and active to true.
  static inline const auto fields = std::tuple{
      required("low", &CycleRange::low),
      required("high", &CycleRange::high),
      required("rate", &CycleRange::rate, "Pas par seconde (DPaint : 0 à 60)."),
      defaulted("reverse", &CycleRange::reverse, false),
      defaulted("active", &CycleRange::active, true),
  };
};

template <>
struct pixoria::json::Enum<pixoria::screen::ScreenMode> {
  using E = screen::ScreenMode;
  static constexpr std::string_view name = "ScreenMode";
  static constexpr std::string_view id = "pixoria_core::document::ScreenMode";
  static constexpr std::string_view description =
      "Formats d'écran : modes Amiga (pixels indexés, rapport d'aspect des pixels) ou PC.";
  // Eight words in enum order; each Amiga mode's description gives its page size, and pc is the
  // one page in free RGBA colours.
  static constexpr std::array<Word<E>, 8> words = {{
      {E::PalLores, "pal_lores", "PAL Lowres 320x256 (le mode « jeux » de l'A1200)"},
      {E::PalLoresLaced, "pal_lores_laced", "PAL Lowres entrelacé 320x512"},
      {E::PalHires, "pal_hires", "PAL Hires 640x256 (pixels hauts)"},
      {E::PalHiresLaced, "pal_hires_laced", "PAL Hires entrelacé 640x512"},
      {E::NtscLores, "ntsc_lores", "NTSC Lowres 320x200"},
      {E::NtscHiresLaced, "ntsc_hires_laced", "NTSC Hires entrelacé 640x400"},
      {E::SuperHires, "super_hires", "Super-Hires AGA 1280x256"},
      {E::Pc, "pc", "Page PC en couleurs libres (RVBA), taille au choix"},
  }};
};

template <>
struct pixoria::json::Enum<pixoria::surface::DrawMode> {
  using E = surface::DrawMode;
  static constexpr std::string_view name = "DrawMode";
  static constexpr std::string_view id = "pixoria_core::surface::DrawMode";
  static constexpr std::string_view description = "";
  // Seven draw modes, in enum order; by their descriptions cycle and shade step through the colour
  // range on Amiga pages, while shade on PC pages brightens by 12 % instead.
  static constexpr std::array<Word<E>, 7> words = {{
      {E::Color, "color", "Couleur de premier plan (forme de la brosse)."},
      {E::Matte, "matte", "Couleurs de la brosse, fond transparent."},
      {E::Replace, "replace", "Couleurs de la brosse, fond compris."},
      {E::Cycle, "cycle", "Avance le registre dans la gamme (mode Amiga) : effet « Cycle »."},
      {E::Shade, "shade", "Éclaircit d'un cran dans la gamme (mode Amiga) ou de 12 % (PC)."},
      {E::Smooth, "smooth", "Moyenne 3x3 : adoucit les contours."},
      {E::Blend, "blend", "Mélange 50 % avec la couleur de premier plan."},
  }};
};

template <>
struct pixoria::json::Enum<pixoria::surface::FillKind> {
  using E = surface::FillKind;
  static constexpr std::string_view name = "FillKind";
  static constexpr std::string_view id = "pixoria_core::surface::FillKind";
  static constexpr std::string_view description = "";
  // The kinds a SetFill operation selects; solid is the only one without a description.
  static constexpr std::array<Word<E>, 5> words = {{
      {E::Solid, "solid"},
      {E::Vertical, "vertical", "Dégradé vertical sur la gamme de couleurs."},
      {E::Horizontal, "horizontal", "Dégradé horizontal sur la gamme de couleurs."},
      {E::Radial, "radial", "Dégradé depuis le centre de la forme."},
      {E::Pattern, "pattern", "Motif de la brosse courante, répété."},
  }};
};

template <>
struct pixoria::json::Enum<pixoria::gradient::GradientKind> {
  using E = gradient::GradientKind;
  static constexpr std::string_view name = "GradientKind";
  static constexpr std::string_view id = "pixoria_core::gradient::GradientKind";
  static constexpr std::string_view description = "";
  // Words for a Gradient operation's kind, whose field in op.hpp defaults to vertical.
  static constexpr std::array<Word<E>, 3> words = {{
      {E::Vertical, "vertical"},
      {E::Horizontal, "horizontal"},
      {E::Radial, "radial"},
  }};
};

template <>
struct pixoria::json::Enum<pixoria::brush::BrushTransform> {
  using E = brush::BrushTransform;
  static constexpr std::string_view name = "BrushTransform";
  static constexpr std::string_view id = "pixoria_core::document::BrushTransform";
  static constexpr std::string_view description = "";
  // Words of BrushTransform operations; flip_x matches the default of that operation's field.
  static constexpr std::array<Word<E>, 5> words = {{
      {E::FlipX, "flip_x"},
      {E::FlipY, "flip_y"},
      {E::Rot90, "rot90"},
      {E::Half, "half"},
      {E::Double, "double"},
  }};
};
