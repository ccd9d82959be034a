/*
 * Compile-time checks that each enum word table of values.hpp lists its words in the enum's own
 * index order.
 */
#include "core/ops/values.hpp"

namespace pixoria::values {
namespace {

static_assert(json::words_in_index_order<screen::ScreenMode>());
static_assert(json::words_in_index_order<surface::DrawMode>());
static_assert(json::words_in_index_order<surface::FillKind>());
static_assert(json::words_in_index_order<gradient::GradientKind>());
static_assert(json::words_in_index_order<brush::BrushTransform>());

}  // namespace
}  // namespace pixoria::values
