/*
 * Instantiates the four enum tables from cycling_values.hpp and stops the build if
 * words_in_index_order rejects the word order of any of them.
 */
#include "core/ops/cycling_values.hpp"

namespace pixoria::json {
namespace {

static_assert(words_in_index_order<cycling::Effect>());
static_assert(words_in_index_order<cycling::Detect>());
static_assert(words_in_index_order<era::Era>());
static_assert(words_in_index_order<jeu::Cible>());

}  // namespace
}  // namespace pixoria::json
