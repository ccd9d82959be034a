#pragma once
// Game targets: the machines whose screens and colour depths game assets are converted for. Its
// JSON table is in core/ops/cycling_values.hpp.
#include <cstdint>
#include <string_view>

namespace pixoria::jeu {

enum class Cible : uint8_t { Ecs, Aga, AtariSt, AtariSte };

// The target as named in reports.
constexpr std::string_view label(Cible c) {
  switch (c) {
    case Cible::Ecs:
      return "Amiga OCS/ECS";
    case Cible::Aga:
      return "Amiga AGA";
    case Cible::AtariSt:
      return "Atari ST";
    case Cible::AtariSte:
      return "Atari STE";
  }
  return "";
}

}  // namespace pixoria::jeu

namespace pixoria {
using jeu::Cible;
}  // namespace pixoria
