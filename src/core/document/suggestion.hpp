#pragma once
// The ghost layer: a proposed page shown over the real one, accepted whole or by a round brush,
// or refused. The four routines are methods of Document (declared in document.hpp, defined in
// suggestion.cpp); the pixel rules they share are here.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/document/document.hpp"
#include "core/engine/color.hpp"

namespace pixoria::suggestion {

// Two pixels differ when their summed |dR| + |dG| + |dB| exceeds this; alpha is ignored.
inline constexpr uint32_t kDifferenceThreshold = 18;

// The refusals of Document::apply_suggestion.
inline constexpr std::string_view kPaletteMessage =
    "une suggestion ne change pas la palette ni les cycles : proposez avec les couleurs existantes";
inline constexpr std::string_view kFrameMessage =
    "une suggestion ne peut pas changer d'image ni de taille";
inline constexpr std::string_view kKindMessage =
    "une suggestion ne peut pas changer le type de la page (indexée ou RGBA)";
inline constexpr std::string_view kLayerMessage =
    "une suggestion ne peut pas laisser de calque ouvert ni fermer un calque déjà ouvert";

// The difference test on two RGBA words (their colour bytes only).
constexpr bool words_differ(uint32_t a, uint32_t b) {
  const auto d = [](uint8_t p, uint8_t q) { return p > q ? uint32_t(p - q) : uint32_t(q - p); };
  return d(color::red(a), color::red(b)) + d(color::green(a), color::green(b)) +
             d(color::blue(a), color::blue(b)) >
         kDifferenceThreshold;
}

// True when the document holds a suggestion made for another frame, size or pixel kind.
bool is_stale(const Document& doc);

// One tile of the page's grid with at least one marked pixel: the proposal's colours there as
// opaque RGBA words (through the palette for an indexed page), 0 at the unmarked pixels.
struct GhostTile {
  uint32_t x = 0, y = 0, w = 0, h = 0;  // in page pixels
  std::vector<uint32_t> words;          // w * h, row by row
};

// The marked pixels of the current suggestion (0 without one, or a stale one), and the tiles
// that hold them, as Document::compose_rgba shows them. Both read only the tiles where the
// proposal does not share the page's pixels, so a proposal of a few strokes on a large page
// costs only the tiles those strokes touched.
uint64_t marked_count(const Document& doc);
std::vector<GhostTile> compose_tiles(const Document& doc);

}  // namespace pixoria::suggestion
