#pragma once
// The game machines a conversion aims at, and what each fixes. Apart from jeu.hpp so that the
// operation tables and the window can name a target without the conversion's headers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pixoria::jeu {

enum class Cible : uint8_t { Ecs, Aga, AtariSt, AtariSte };

// What a target fixes: its register count, the bits of each colour component, its name in
// reports and the screen box the game conversion job fits pictures into.
struct TargetFacts {
  size_t max_registers;
  uint8_t bits;
  std::string_view label;
  uint32_t screen_width, screen_height;
};

inline constexpr std::array<TargetFacts, 4> kTargets = {{
    {32, 4, "Amiga OCS/ECS", 320, 256},
    {256, 8, "Amiga AGA", 320, 256},
    {16, 3, "Atari ST", 320, 200},
    {16, 4, "Atari STE", 320, 200},
}};

constexpr const TargetFacts& facts(Cible c) { return kTargets[size_t(c)]; }
// The target as named in reports.
constexpr std::string_view label(Cible c) { return facts(c).label; }

}  // namespace pixoria::jeu

namespace pixoria {
using jeu::Cible;
}  // namespace pixoria
