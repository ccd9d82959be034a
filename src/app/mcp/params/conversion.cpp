/*
 * Compiles only the readers from parsed JSON for the three conversion records; no text reader is
 * instantiated for them here.
 */
#include "app/mcp/params/conversion.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<AutoCycleParams, std::string> read<AutoCycleParams>(const nlohmann::json&);
template std::expected<AmigaImportParams, std::string> read<AmigaImportParams>(
    const nlohmann::json&);
template std::expected<GameConvertParams, std::string> read<GameConvertParams>(
    const nlohmann::json&);

}  // namespace pixoria::mcp::params
