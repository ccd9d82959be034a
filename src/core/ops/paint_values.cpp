/*
 * Compile-time checks that the paint tables of paint_values.hpp keep the engine's enum and variant
 * orders.
 */
#include "core/ops/paint_values.hpp"

namespace pixoria::json {
namespace {

static_assert(words_in_index_order<paint::Blend>());
static_assert(words_in_index_order<paint::GradKind>());
// The shape names in paint_values.hpp are listed in this order of alternatives.
static_assert(
    std::is_same_v<std::variant_alternative_t<0, Tagged<paint::Shape>::variant>, paint::Rect> &&
    std::is_same_v<std::variant_alternative_t<3, Tagged<paint::Shape>::variant>, paint::Path>);

}  // namespace
}  // namespace pixoria::json
