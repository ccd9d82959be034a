#pragma once
// Records of the suggestion and era tools: suggest, accept_suggestion, suggest_ai, era and
// remaster.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/record.hpp"
#include "core/ops/cycling_values.hpp"
#include "core/ops/op.hpp"

namespace pixoria::mcp {

struct SuggestParams {
  std::vector<op::Op> ops;
  std::string note;
  bool operator==(const SuggestParams&) const = default;
};

struct AcceptParams {
  std::optional<std::array<int32_t, 3>> disc;
  bool operator==(const AcceptParams&) const = default;
};

struct SuggestAiParams {
  std::optional<std::string> prompt;
  std::optional<float> dither;
  bool operator==(const SuggestAiParams&) const = default;
};

struct EraParams {
  era::Era era{};
  std::optional<float> dither;
  bool operator==(const EraParams&) const = default;
};

struct RemasterParams {
  era::Era era{};
  std::optional<std::string> description;
  std::optional<float> dither;
  bool operator==(const RemasterParams&) const = default;
};

}  // namespace pixoria::mcp

template <>
struct pixoria::json::Record<pixoria::mcp::SuggestParams> {
  using R = mcp::SuggestParams;
  static constexpr std::string_view name = "SuggestParams";
  static constexpr std::string_view id = "pixoria::mcp::SuggestParams";
  static constexpr std::string_view description = "";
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
  static inline const auto fields = std::tuple{
      required("era", &R::era, "Époque visée, plus récente que la page : aga1993 ou today."),
      nullable("description", &R::description, "Précision pour l'IA (sujet, style voulu)."),
      nullable("dither", &R::dither, "Tramage 0..1 (défaut 0.25)."),
  };
};
