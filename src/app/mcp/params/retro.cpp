/*
 * Instantiates params::read and params::read_text for the five era, conversion and cycling
 * records. This gives the linker the definitions that params.hpp only declares.
 */
#include "app/mcp/params/retro.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<EraParams, std::string> read<EraParams>(const nlohmann::json&);
template std::expected<EraParams, std::string> read_text<EraParams>(std::string_view);
template std::expected<RemasterParams, std::string> read<RemasterParams>(const nlohmann::json&);
template std::expected<RemasterParams, std::string> read_text<RemasterParams>(std::string_view);
template std::expected<AutoCycleParams, std::string> read<AutoCycleParams>(const nlohmann::json&);
template std::expected<AutoCycleParams, std::string> read_text<AutoCycleParams>(std::string_view);
// The wrapped lines are layout only: each still names one record and one reader. A record added to
// retro.hpp needs both lines here, or its callers fail to link.
template std::expected<AmigaImportParams, std::string> read<AmigaImportParams>(
    const nlohmann::json&);
template std::expected<AmigaImportParams, std::string> read_text<AmigaImportParams>(std::string_view);
template std::expected<GameConvertParams, std::string> read<GameConvertParams>(
    const nlohmann::json&);
template std::expected<GameConvertParams, std::string> read_text<GameConvertParams>(std::string_view);

}  // namespace pixoria::mcp::params
