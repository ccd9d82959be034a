#include "core/ops/values.hpp"

namespace pixoria::values {
namespace {

// Messages and schemas list the words in table order, which must be the index order.
template <class E>
constexpr bool in_index_order() {
  const auto& words = json::Enum<E>::words;
  for (size_t i = 0; i < words.size(); ++i)
    if (static_cast<size_t>(words[i].value) != i) return false;
  return true;
}

static_assert(in_index_order<document::ScreenMode>());
static_assert(in_index_order<surface::DrawMode>());
static_assert(in_index_order<surface::FillKind>());
static_assert(in_index_order<gradient::GradientKind>());
static_assert(in_index_order<brush::BrushTransform>());

}  // namespace
}  // namespace pixoria::values
