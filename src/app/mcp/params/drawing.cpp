/*
 * Emits the drawing tool records' readers in this unit, both from parsed JSON and straight from
 * argument text, for DrawParams, ScriptParams and PaletteParams.
 */
#include "app/mcp/params/drawing.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<DrawParams, std::string> read<DrawParams>(const nlohmann::json&);
template std::expected<DrawParams, std::string> read_text<DrawParams>(std::string_view);
template std::expected<ScriptParams, std::string> read<ScriptParams>(const nlohmann::json&);
template std::expected<ScriptParams, std::string> read_text<ScriptParams>(std::string_view);
template std::expected<PaletteParams, std::string> read<PaletteParams>(const nlohmann::json&);
template std::expected<PaletteParams, std::string> read_text<PaletteParams>(std::string_view);

}  // namespace pixoria::mcp::params
