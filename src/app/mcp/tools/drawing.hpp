#pragma once
// The draw, set_palette and get_palette tools: a list of operations applied to the shared page as
// one undo step, palette registers written from a start register, and the palette read back.
#include <cstdint>
#include <string>
#include <vector>

#include "app/mcp/params/drawing.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"
#include "core/engine/color.hpp"
#include "core/ops/op.hpp"

namespace pixoria::mcp {

// Applies the whole list as one undo step and reports in French; with `preview`, the page
// picture follows the text.
ToolResult apply_ops(SharedState& state, std::vector<op::Op> ops, bool preview);
// One set_palette operation per colour from register `start`; colours past 255 are dropped.
std::vector<op::Op> palette_ops(uint8_t start, const std::vector<std::string>& colors);
// The 256 registers as "#rrggbb" in lower case.
std::vector<std::string> palette_hex(const Palette& palette);

ToolResult draw(SharedState& state, DrawParams params);
ToolResult set_palette(SharedState& state, const PaletteParams& params);
// The palette as one compact JSON array of 256 strings.
ToolResult get_palette(SharedState& state);

}  // namespace pixoria::mcp
