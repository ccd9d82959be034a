/*
 * Declares the plain parameter structs of the mod_ tools and a json::Record specialization for
 * each. Each specialization's fields tuple binds every JSON key to a member pointer and carries
 * its help text. params::read walks that tuple to fill a struct from a call's arguments, and the
 * same table supplies the tool's input schema, so a key renamed here changes both at once. Every
 * key bound with nullable maps to a std::optional member, which leaves the tool code to choose the
 * value when it is empty. Required keys map to plain members whose initializers stand only until
 * the reader fills them.
 */
#pragma once
// Records of the music tools, mod_new to mod_amiga.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/record.hpp"

namespace pixoria::mcp {

// Equality is defaulted and compares member by member, so an empty optional counts as different
// from any value, including an empty string.
struct ModNewParams {
  std::optional<std::string> title;
  std::optional<std::string> path;
  bool operator==(const ModNewParams&) const = default;
};

// slot is the only required member of the sample call. Every other member is optional and falls to
// the tool's own default when omitted, such as the volume 64 named in the help text.
struct ModSampleParams {
  uint8_t slot = 0;
  std::optional<std::string> kind;
  std::optional<std::string> wav;
  std::optional<std::string> name;
  std::optional<uint8_t> volume;
  std::optional<float> duration;
  std::optional<float> duty;
  std::optional<uint8_t> finetune;
  bool operator==(const ModSampleParams&) const = default;
};

// index is uint64_t because its key is read through json::Usize, the size reader, even though the
// help text limits patterns to 0-63. rows holds the raw tracker text, one row per line, for the
// tool to parse.
struct ModPatternParams {
  uint64_t index = 0;
  std::string rows;
  std::optional<bool> clear;
  bool operator==(const ModPatternParams&) const = default;
};

// Order entries are uint8_t, unlike the uint64_t pattern index of ModPatternParams and
// ModShowParams.
struct ModOrderParams {
  std::vector<uint8_t> order;
  bool operator==(const ModOrderParams&) const = default;
};

struct ModShowParams {
  std::optional<uint64_t> pattern;
  bool operator==(const ModShowParams&) const = default;
};

struct ModSaveParams {
  std::string path;
  std::optional<float> max_seconds;
  bool operator==(const ModSaveParams&) const = default;
};

struct ModAmigaParams {
  std::optional<std::string> name;
  std::optional<bool> stop;
  bool operator==(const ModAmigaParams&) const = default;
};

}  // namespace pixoria::mcp

// Each Record specialization pairs the name and id labels with an empty description and the fields
// tuple. The key string, not the member name, is what must appear in the call's arguments.
template <>
struct pixoria::json::Record<pixoria::mcp::ModNewParams> {
  using R = mcp::ModNewParams;
  static constexpr std::string_view name = "ModNewParams";
  static constexpr std::string_view id = "pixoria::mcp::ModNewParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      nullable("title", &R::title, "Titre du module (20 caractères ASCII au plus)."),
      nullable("path", &R::path, "Fichier .mod existant à reprendre (sinon module vide)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::ModSampleParams> {
  using R = mcp::ModSampleParams;
  static constexpr std::string_view name = "ModSampleParams";
  static constexpr std::string_view id = "pixoria::mcp::ModSampleParams";
  static constexpr std::string_view description = "";
  // finetune is kept as a raw uint8_t. Per its help text, 0-7 are positive steps and 8-15 encode
  // -8..-1, so a stored 12 stands for 12 - 16 = -4.
  static inline const auto fields = std::tuple{
      required("slot", &R::slot,
               "Numéro d'échantillon, 1 à 31 (c'est l'instrument « 01 »..« 1F » des motifs)."),
      nullable("kind", &R::kind,
               "Son synthétisé : square, saw, triangle, sine, flute, reed (anche douce), bass, "
               "pad, pluck, kick, snare, hihat, noise.\n"
               "Les sons tenus sonnent juste en C-3 (Do) et bouclent."),
      nullable("wav", &R::wav,
               "Ou un fichier WAV (rééchantillonné pour sonner à sa hauteur en C-3)."),
      nullable("name", &R::name),
      nullable("volume", &R::volume, "Volume 0-64 (défaut 64)."),
      nullable("duration", &R::duration,
               "Durée en secondes (pluck, kick, snare, hihat, pad, noise)."),
      nullable("duty", &R::duty, "Rapport cyclique du carré (0.5 = carré, 0.125 = son nasillard)."),
      nullable("finetune", &R::finetune, "Finetune ProTracker 0-15 (8-15 = -8..-1)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::ModPatternParams> {
  using R = mcp::ModPatternParams;
  static constexpr std::string_view name = "ModPatternParams";
  static constexpr std::string_view id = "pixoria::mcp::ModPatternParams";
  static constexpr std::string_view description = "";
  // required<json::Usize> names the reader explicitly so the uint64_t index is read as a size.
  // rows is required too, so a call missing either key fails with the invalid-parameters message.
  static inline const auto fields = std::tuple{
      required<json::Usize>("index", &R::index, "Numéro du motif (0-63)."),
      required("rows", &R::rows,
               "Rangées en notation tracker, une par ligne : « 00 | C-2 01 ... | --- .. ... | E-2 "
               "03 C20 | ... ».\n"
               "Case = NOTE (C-1..B-3, --- vide) INSTRUMENT (01-1F, .. = garder) EFFET (3 chiffres "
               "hexa, ... = aucun).\n"
               "Le numéro de rangée est facultatif ; une voie vide ou absente est laissée telle "
               "quelle.\n"
               "Effets : 0xy arpège, 1xx/2xx glissé haut/bas, 3xx portamento, 4xy vibrato, 9xx "
               "décalage,\n"
               "Axy volume (x monte, y descend), Bxx saut, Cxx volume, Dxx fin de motif, ECx "
               "coupe, Fxx vitesse (<32) ou tempo."),
      nullable("clear", &R::clear, "Efface le motif avant d'écrire."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::ModOrderParams> {
  using R = mcp::ModOrderParams;
  static constexpr std::string_view name = "ModOrderParams";
  static constexpr std::string_view id = "pixoria::mcp::ModOrderParams";
  static constexpr std::string_view description = "";
  static inline const auto fields = std::tuple{
      required("order", &R::order, "Ordre de lecture des motifs (ex. [0, 0, 1, 2, 1, 3])."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::ModShowParams> {
  using R = mcp::ModShowParams;
  static constexpr std::string_view name = "ModShowParams";
  static constexpr std::string_view id = "pixoria::mcp::ModShowParams";
  static constexpr std::string_view description = "";
  // json::Opt<json::Usize> is the optional form of the size reader, matching the
  // std::optional<uint64_t> pattern member.
  static inline const auto fields = std::tuple{
      nullable<json::Opt<json::Usize>>(
          "pattern", &R::pattern,
          "Motif à afficher en entier ; sinon le résumé (échantillons, ordre, motifs)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::ModSaveParams> {
  using R = mcp::ModSaveParams;
  static constexpr std::string_view name = "ModSaveParams";
  static constexpr std::string_view id = "pixoria::mcp::ModSaveParams";
  static constexpr std::string_view description = "";
  // The table declares no default for max_seconds; the 300 seconds appears only in its help text.
  static inline const auto fields = std::tuple{
      required("path", &R::path,
               "Fichier .mod à écrire ; un .wav du même nom est rendu à côté pour écouter."),
      nullable("max_seconds", &R::max_seconds,
               "Durée maximale du rendu WAV en secondes (défaut 300)."),
  };
};

template <>
struct pixoria::json::Record<pixoria::mcp::ModAmigaParams> {
  using R = mcp::ModAmigaParams;
  static constexpr std::string_view name = "ModAmigaParams";
  static constexpr std::string_view id = "pixoria::mcp::ModAmigaParams";
  static constexpr std::string_view description = "";
  // Both keys are nullable and none is required, so a null or empty arguments object fills an
  // all-empty record.
  static inline const auto fields = std::tuple{
      nullable(
          "name", &R::name,
          "Nom du fichier sur l'Amiga (PIXORIA:musique/<nom>.mod) ; défaut : titre du module."),
      nullable("stop", &R::stop, "true = arrête seulement la musique en cours."),
  };
};
