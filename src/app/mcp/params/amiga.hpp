/*
 * Declares the argument records of the Amiga link tools and describes each one to the json::Record
 * machinery, which maps JSON keys onto members. Each Record specialization gives a type name, a
 * qualified id, an empty description and a tuple of fields. Each field pairs a JSON key with a
 * member pointer and a text for the caller. Nullable fields sit on std::optional members that
 * start empty, and the defaults quoted in the texts are not written in by these records.
 */
#pragma once
// Records of the Amiga link tools: amiga_send, amiga_live, amiga_command and amiga_draw.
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

struct AmigaSendParams {
  std::optional<std::string> path;
  std::optional<std::string> target;
  // Held as uint32_t, so 38400 or any faster serial rate fits; the type itself sets no bound.
  std::optional<uint32_t> baud;
  bool operator==(const AmigaSendParams&) const = default;
};

struct AmigaLiveParams {
  // Free text rather than an enum: "start", "stop" and "status" are only named in its field text.
  std::optional<std::string> action;
  std::optional<std::string> target;
  std::optional<uint32_t> baud;
  bool operator==(const AmigaLiveParams&) const = default;
};

struct AmigaCommandParams {
  // Required and not optional: one DeluxePaint V ARexx command per element, and a leading "="
  // marks a line for ARexx to evaluate.
  std::vector<std::string> lines;
  bool operator==(const AmigaCommandParams&) const = default;
};

struct AmigaDrawParams {
  std::vector<op::Op> ops;
  // Its field text makes an empty value stand for true, so only an explicit false leaves the local
  // canvas untouched.
  std::optional<bool> mirror;
  bool operator==(const AmigaDrawParams&) const = default;
};

}  // namespace pixoria::mcp

template <>
struct pixoria::json::Record<pixoria::mcp::AmigaSendParams> {
  using R = mcp::AmigaSendParams;
  static constexpr std::string_view name = "AmigaSendParams";
  static constexpr std::string_view id = "pixoria::mcp::AmigaSendParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      nullable("path", &R::path,
               "Fichier IFF à envoyer tel quel (ex. un décor converti avec son Copper) ; défaut : "
               "la page."),
      nullable("target", &R::target,
               "\"COM3\" (vrai Amiga sur câble null-modem) ou \"hôte:port\" (WinUAE, port série en "
               "TCP). Défaut 127.0.0.1:1234."),
      nullable("baud", &R::baud,
               "Débit du port COM (défaut 38400, le même que `VUVezi <bauds>` sur l'Amiga)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::AmigaLiveParams> {
  using R = mcp::AmigaLiveParams;
  static constexpr std::string_view name = "AmigaLiveParams";
  static constexpr std::string_view id = "pixoria::mcp::AmigaLiveParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      nullable("action", &R::action, "\"start\" (défaut), \"stop\" ou \"status\"."),
      nullable("target", &R::target,
               "Comme amiga_send : \"COM3\" ou \"hôte:port\" (défaut 127.0.0.1:1234, WinUAE)."),
      nullable("baud", &R::baud, "Débit du port COM (défaut 38400)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::AmigaCommandParams> {
  using R = mcp::AmigaCommandParams;
  static constexpr std::string_view name = "AmigaCommandParams";
  static constexpr std::string_view id = "pixoria::mcp::AmigaCommandParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("lines", &R::lines,
               "Commandes ARexx de DeluxePaint V, une par élément (ex. \"SETRGB 1 255 0 0\", "
               "\"RECT 10 10 50 20 FILL\").\n"
               "Préfixe \"=\" : ligne évaluée par ARexx. LINE, POLY et SAVEPIC sont refusées "
               "(elles figent DPaint sous AROS)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::AmigaDrawParams> {
  using R = mcp::AmigaDrawParams;
  static constexpr std::string_view name = "AmigaDrawParams";
  static constexpr std::string_view id = "pixoria::mcp::AmigaDrawParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("ops", &R::ops,
               "Mêmes opérations que `draw`, traduites en commandes DeluxePaint V (page 320x256, "
               "256 couleurs)."),
      nullable("mirror", &R::mirror,
               "Dessine aussi sur la toile locale pour l'aperçu (défaut : true)."),
  };
};
