#pragma once
// The conversion of a game's pictures for an Amiga or Atari target, as a job: the pictures are
// read, converted together onto one palette (jeu::convert_for_target), each written as the
// target's picture files with a 3x preview, the optional Copper list and tile level beside them,
// and the sprite sheet of them all replaces the page (one undo step).
//
//   jeu::ConvertOptions o;                 // an OCS/ECS game
//   o.tiles = 16;                          // visual 0 also becomes a tile level
//   auto report = game_convert(state, {"foret-1.png", "heros.png"}, {0, 48}, o, std::nullopt,
//                              "sortie");
//
// No outside program runs; the document is locked only to put the sheet in place. Files written
// before a failure stay.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "core/engine/color.hpp"
#include "core/engine/surface.hpp"
#include "core/retro/copper.hpp"
#include "core/retro/jeu.hpp"

namespace pixoria::jobs {

// The options a target starts from: all its registers and its screen as the fitting box.
jeu::ConvertOptions convert_defaults(Cible target);

// The report, or the French error of the first step that failed.
std::expected<std::string, std::string> game_convert(SharedState& state,
                                                     std::span<const std::string> paths,
                                                     std::span<const uint32_t> heights,
                                                     jeu::ConvertOptions options,
                                                     const std::optional<std::string>& palette_from,
                                                     const std::string& output_dir);

// One converted picture's files in `folder`: "<name>.iff" (with its per-line colours in a CPRL
// chunk and "<name>-copper.s" when it has Copper lines), "<name>.pi1" and "<name>.neo" for the
// Atari targets, and the preview "<name>-x3.png".
std::expected<void, std::string> game_convert_write(const std::filesystem::path& folder,
                                                    Cible target, const Palette& palette,
                                                    uint8_t planes, const std::string& name,
                                                    const Surface& picture,
                                                    const jeu::CopperLines* copper);

// The registers start..end-1 of the palette (end held to 256) as imposed entries.
std::vector<jeu::FixedEntry> palette_entries_indexed(const Palette& palette, uint32_t start,
                                                     uint32_t end);

// The text with every byte `from` made `to`.
std::string replace_char(std::string_view text, char from, char to);

// The bit planes a palette of `colors` registers needs: at least 1.
uint8_t plane_count(size_t colors);

}  // namespace pixoria::jobs
