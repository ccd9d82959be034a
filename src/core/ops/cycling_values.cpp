#include "core/ops/cycling_values.hpp"

namespace pixoria::json {
namespace {

// Messages and schemas list the words in table order, which must be the index order.
template <class E>
constexpr bool in_index_order() {
  const auto& words = Enum<E>::words;
  for (size_t i = 0; i < words.size(); ++i)
    if (static_cast<size_t>(words[i].value) != i) return false;
  return true;
}

static_assert(in_index_order<cycling::Effect>());
static_assert(in_index_order<cycling::Detect>());
static_assert(in_index_order<era::Era>());
static_assert(in_index_order<jeu::Cible>());

}  // namespace
}  // namespace pixoria::json
