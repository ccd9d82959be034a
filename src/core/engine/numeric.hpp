#pragma once
// The one saturating conversion of the engine: every float-to-integer and every narrowing of an
// integer computed from outside numbers goes through it.
#include <cmath>
#include <concepts>
#include <limits>

namespace pixoria::numeric {

// v in To's range: out-of-range values give the nearest end; a float is truncated toward zero
// and NaN gives 0.
template <std::integral To, class From>
requires std::is_arithmetic_v<From>
constexpr To saturate(From v) {
  using L = std::numeric_limits<To>;
  if constexpr (std::is_floating_point_v<From>) {
    if (v != v) return 0;
    if (v <= static_cast<From>(L::min())) return L::min();
    if (v >= static_cast<From>(L::max())) return L::max();
    return static_cast<To>(v);
  } else if constexpr (std::is_signed_v<From> == std::is_signed_v<To>) {
    if (v < L::min()) return L::min();
    if (v > L::max()) return L::max();
    return static_cast<To>(v);
  } else if constexpr (std::is_signed_v<From>) {
    if (v < 0) return 0;
    if (static_cast<std::make_unsigned_t<From>>(v) > L::max()) return L::max();
    return static_cast<To>(v);
  } else {
    if (v > static_cast<std::make_unsigned_t<To>>(L::max())) return L::max();
    return static_cast<To>(v);
  }
}

// Floor, and nearest with halves away from zero, then saturated as above.
template <std::integral To, std::floating_point From>
To floor_to(From v) {
  return saturate<To>(std::floor(v));
}
template <std::integral To, std::floating_point From>
To round_to(From v) {
  return saturate<To>(std::round(v));
}

}  // namespace pixoria::numeric
