#pragma once
// The gradient operation: a rectangle painted through a list of key colours.
#include <cstdint>

namespace pixoria::gradient {

enum class GradientKind : uint8_t { Vertical, Horizontal, Radial };

}  // namespace pixoria::gradient

namespace pixoria {
using gradient::GradientKind;
}  // namespace pixoria
