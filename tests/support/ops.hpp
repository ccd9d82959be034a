#pragma once
// Operations that tests build often.
#include <cstdint>
#include <utility>

#include "core/ops/op.hpp"

namespace pixoria::test {

// One pixel at (x, y) in colour c.
inline op::Pixel pixel(int32_t x, int32_t y, ColorSpec c) { return op::Pixel{x, y, std::move(c)}; }

}  // namespace pixoria::test
