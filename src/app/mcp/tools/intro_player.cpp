#include "app/mcp/tools/intro.hpp"

namespace pixoria::mcp {

namespace {

// amiga/intro/ORVIntro, the assembled player, as the build embeds it.
constexpr uint8_t kPlayer[] = {
#include "orvintro.inc"
};

}  // namespace

std::span<const uint8_t> builtin_player() { return kPlayer; }

}  // namespace pixoria::mcp
