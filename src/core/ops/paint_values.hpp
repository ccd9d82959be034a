/*
 * Specialises the JSON record templates for the paint engine's shapes, blend modes, gradient kinds
 * and gradients, so that the generic code of record.hpp can read, describe and build schemas for
 * them from these tables alone. Each Record binds JSON keys to member pointers through a tuple of
 * required, defaulted or optional entries. Tagged<Shape> names each alternative of the shape's
 * variant and moves between Shape and that variant through get and make. Each Enum pairs values
 * with their JSON words. The order of the variant and word arrays is checked against the engine
 * types in paint_values.cpp.
 */
#pragma once
// The JSON tables of the high-definition paint values: shapes (tagged by "type"), blend modes,
// gradient kinds and gradients. Inside an operation they are read from its set-aside body
// (Route::Buffered: a shape's tag may then be a variant index); a colour-cycling zone reads its
// shape straight from the parameter (Route::Direct: the tag must be a word).
#include <array>
#include <string_view>
#include <tuple>

#include "core/engine/paint.hpp"
#include "core/json/record.hpp"

namespace pixoria::json {

template <>
struct Record<paint::Rect> {
  using R = paint::Rect;
  // All four rectangle fields are required; none has a default.
  static inline const auto fields = std::tuple{required("x", &R::x), required("y", &R::y),
                                               required("w", &R::w), required("h", &R::h)};
};
template <>
struct Record<paint::Ellipse> {
  using R = paint::Ellipse;
  static inline const auto fields = std::tuple{required("cx", &R::cx), required("cy", &R::cy),
                                               required("rx", &R::rx), required("ry", &R::ry)};
};
template <>
struct Record<paint::Polygon> {
  static inline const auto fields = std::tuple{required("points", &paint::Polygon::points)};
};
template <>
struct Record<paint::Path> {
  using R = paint::Path;
  static inline const auto fields =
      std::tuple{required("points", &R::points), required("width", &R::width)};
};

template <>
struct Tagged<paint::Shape> {
  static constexpr std::string_view name = "Shape";
  static constexpr std::string_view id = "pixoria_core::paint::Shape";
  static constexpr std::string_view description = "";
  // The key whose value names the shape's kind, as in {"type": "rect", "x": 0, "y": 0, "w": 8,
  // "h": 8}.
  static constexpr std::string_view tag_key = "type";
  using variant = decltype(paint::Shape::value);
  // Names follow the order of Shape's variant alternatives, so in a buffered body an index tag of
  // 2 means polygon; only polygon and path carry a description.
  static constexpr std::array<Variant, 4> variants = {{
      {"rect"},
      {"ellipse"},
      {"polygon", "Polygone quelconque (règle pair-impair)."},
      {"path", "Trait épais à bouts ronds le long d'une ligne brisée (cheveux, bâton, rayons...)."},
  }};
  // get and make convert between Shape and its bare variant, so the tagged reader works on the
  // variant alone.
  static const variant& get(const paint::Shape& s) { return s.value; }
  static paint::Shape make(variant v) { return {std::move(v)}; }
};

template <>
struct Enum<paint::Blend> {
  using E = paint::Blend;
  static constexpr std::string_view name = "Blend";
  static constexpr std::string_view id = "pixoria_core::paint::Blend";
  static constexpr std::string_view description = "";
  // Words follow Blend's enum order, checked in paint_values.cpp; normal has no description.
  static constexpr std::array<Word<E>, 3> words = {{
      {E::Normal, "normal"},
      {E::Add, "add", "Addition : lumières, halos, braises."},
      {E::Multiply, "multiply", "Multiplication : ombres, glacis sombres."},
  }};
};

template <>
struct Enum<paint::GradKind> {
  using E = paint::GradKind;
  static constexpr std::string_view name = "GradKind";
  static constexpr std::string_view id = "pixoria_core::paint::GradKind";
  static constexpr std::string_view description = "";
  static constexpr std::array<Word<E>, 2> words = {{
      {E::Linear, "linear"},
      {E::Radial, "radial"},
  }};
};

template <>
struct Record<paint::GradSpec> {
  using R = paint::GradSpec;
  static constexpr std::string_view name = "GradSpec";
  static constexpr std::string_view id = "pixoria_core::paint::GradSpec";
  static constexpr std::string_view description =
      "Dégradé calculé sur la boîte englobante de la forme.";
  // Only colors is required: {"colors": ["#000000", "#ffffff"]} reads as a linear gradient at
  // angle 90, with center and radius left empty.
  static inline const auto fields = std::tuple{
      required("colors", &R::colors,
               "Couleurs clés \"#rrggbb\" ou \"#rrggbbaa\", réparties régulièrement."),
      defaulted("kind", &R::kind, paint::GradKind::Linear),
      defaulted("angle", &R::angle, 90.0f,
                "Linéaire : angle en degrés (0 = gauche→droite, 90 = haut→bas)."),
      optional("center", &R::center,
               "Radial : centre relatif à la boîte (0..1), défaut [0.5, 0.5]."),
      optional("radius", &R::radius,
               "Radial : rayon relatif à la demi-diagonale de la boîte, défaut 1."),
  };
};

}  // namespace pixoria::json
