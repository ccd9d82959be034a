/*
 * Maps a font file stem to a fontconfig pattern through a fixed table, then asks fontconfig for
 * the font file matching that pattern; resolve chains the two and gives nothing when either step
 * fails. match_pattern owns both the parsed pattern and the match, and destroys them before it
 * returns.
 */
#include "core/engine/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <array>
#include <utility>

#include "core/engine/ascii.hpp"

namespace pixoria::fonts {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kStems{{
    {"arial", "Liberation Sans"},
    {"arialbd", "Liberation Sans:bold"},
    {"times", "Liberation Serif"},
    {"consola", "monospace"},
    {"segoeui", "sans-serif"},
    {"seguisb", "sans-serif:semibold"},
    {"georgia", "serif"},
    {"verdana", "DejaVu Sans"},
    {"impact", "sans-serif:bold"},
    {"comic", "sans-serif"},
    {"trebuc", "sans-serif"},
}};

}  // namespace

std::optional<std::string_view> pattern_for_stem(std::string_view name) {
  // The size test leaves a bare ".ttf" whole, so it matches no stem, while "Arial.TTF" becomes
  // "Arial" and finds "Liberation Sans".
  if (name.size() > 4 && ascii::equal_ignoring_case(name.substr(name.size() - 4), ".ttf")) {
    name.remove_suffix(4);
  }
  for (const auto& [stem, pattern] : kStems) {
    if (ascii::equal_ignoring_case(stem, name)) return pattern;
  }
  return std::nullopt;
}

std::optional<std::string> match_pattern(std::string_view pattern) {
  const std::string text(pattern);
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(text.c_str()));
  if (pat == nullptr) return std::nullopt;
  std::optional<std::string> file;
  // The config and default substitutions fill in unset properties before matching; if substitution
  // fails, the result is nothing, but the pattern is still destroyed.
  if (FcConfigSubstitute(nullptr, pat, FcMatchPattern)) {
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pat, &result)) {
      FcChar8* path = nullptr;
      // The path points into the match, so it is copied before the match is destroyed.
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
        file = std::string(reinterpret_cast<const char*>(path));
      }
      FcPatternDestroy(match);
    }
  }
  FcPatternDestroy(pat);
  return file;
}

std::optional<std::string> resolve(std::string_view name) {
  const auto pattern = pattern_for_stem(name);
  if (!pattern) return std::nullopt;
  return match_pattern(*pattern);
}

}  // namespace pixoria::fonts
