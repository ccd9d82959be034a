#include "core/ops/paint_values.hpp"

namespace pixoria::json {
namespace {

// Messages and schemas list the words and tags in table order, which must be the index order.
template <class E>
constexpr bool in_index_order() {
  const auto& words = Enum<E>::words;
  for (size_t i = 0; i < words.size(); ++i)
    if (static_cast<size_t>(words[i].value) != i) return false;
  return true;
}

static_assert(in_index_order<paint::Blend>());
static_assert(in_index_order<paint::GradKind>());
static_assert(
    std::is_same_v<std::variant_alternative_t<0, Tagged<paint::Shape>::variant>, paint::Rect> &&
    std::is_same_v<std::variant_alternative_t<3, Tagged<paint::Shape>::variant>, paint::Path>);

}  // namespace
}  // namespace pixoria::json
