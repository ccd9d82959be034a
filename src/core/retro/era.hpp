#pragma once
// The periods of picture making that a page can be reduced to or remastered towards. Its JSON
// table is in core/ops/cycling_values.hpp.
#include <cstdint>
#include <string_view>

namespace pixoria::era {

// Ranked in this order: a later era ranks above the earlier ones.
enum class Era : uint8_t { Ocs1985, Aga1993, Today };

// The era as named in messages.
constexpr std::string_view label(Era e) {
  switch (e) {
    case Era::Ocs1985:
      return "1985 · OCS 32 couleurs";
    case Era::Aga1993:
      return "1993 · AGA 256 couleurs";
    case Era::Today:
      return "2026 · peinture";
  }
  return "";
}

}  // namespace pixoria::era

namespace pixoria {
using era::Era;
}  // namespace pixoria
