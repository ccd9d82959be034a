#include "app/mcp/params/drawing.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<DrawParams, std::string> read<DrawParams>(const nlohmann::json&);
template std::expected<ScriptParams, std::string> read<ScriptParams>(const nlohmann::json&);
template std::expected<PaletteParams, std::string> read<PaletteParams>(const nlohmann::json&);

}  // namespace pixoria::mcp::params
