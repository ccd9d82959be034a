/*
 * Three parameter structs with their json::Record specializations. SuggestParams carries a list of
 * op::Op values and a note, AcceptParams an optional array of three integers, and SuggestAiParams
 * an optional prompt and float. Each Record gives a name, a qualified id and an empty description,
 * and its fields tuple binds JSON keys to members. Every key is nullable, pairing with a
 * std::optional member, except the two of SuggestParams.
 */
#pragma once
// Records of the suggestion tools: suggest, suggest_ai and accept_suggestion.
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

struct SuggestParams {
  std::vector<op::Op> ops;
  std::string note;
  bool operator==(const SuggestParams&) const = default;
};

struct AcceptParams {
  // Three page-pixel integers, which the description reads as the x, y and radius of a disc. They
  // are signed, so a centre may lie off the page, and an absent disc means accept everything.
  std::optional<std::array<int32_t, 3>> disc;
  bool operator==(const AcceptParams&) const = default;
};

struct SuggestAiParams {
  std::optional<std::string> prompt;
  std::optional<float> dither;
  bool operator==(const SuggestAiParams&) const = default;
};

}  // namespace pixoria::mcp

template <>
struct pixoria::json::Record<pixoria::mcp::SuggestParams> {
  using R = mcp::SuggestParams;
  static constexpr std::string_view name = "SuggestParams";
  static constexpr std::string_view id = "pixoria::mcp::SuggestParams";
  static constexpr std::string_view description = "";
  // ops reuses op::Op, the operation type of draw by its description, and its description says
  // they are played on a ghost layer rather than straight on the page.
  static inline const auto fields = std::tuple{
      required(
          "ops", &R::ops,
          "Corrections proposées (mêmes opérations que `draw`), jouées sur un calque fantôme."),
      required("note", &R::note, "Explication pour l'artiste (pourquoi cette correction)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::AcceptParams> {
  using R = mcp::AcceptParams;
  static constexpr std::string_view name = "AcceptParams";
  static constexpr std::string_view id = "pixoria::mcp::AcceptParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      nullable("disc", &R::disc,
               "Accepter seulement dans un disque [x, y, rayon] (pixels de page) ; absent = tout "
               "accepter."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::SuggestAiParams> {
  using R = mcp::SuggestAiParams;
  static constexpr std::string_view name = "SuggestAiParams";
  static constexpr std::string_view id = "pixoria::mcp::SuggestAiParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      nullable("prompt", &R::prompt,
               "Consigne d'amélioration (défaut : lumière, volumes, anatomie, lisibilité, sans "
               "changer le sujet)."),
      nullable("dither", &R::dither,
               "Tramage de la conversion dans la palette (mode Amiga), défaut 0.4."),
  };
};
