/*
 * Emits the compiled bodies of params::read and params::read_text for the seven music records.
 * Translation units that see only the declarations in params.hpp can then call these functions and
 * link against the copies made here.
 */
#include "app/mcp/params/music.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

// Each record needs both its read and read_text line. The template body exists only in
// reading.hpp, so dropping either line leaves callers of that reader for that record with an
// undefined symbol at link time.
template std::expected<ModNewParams, std::string> read<ModNewParams>(const nlohmann::json&);
template std::expected<ModNewParams, std::string> read_text<ModNewParams>(std::string_view);
template std::expected<ModSampleParams, std::string> read<ModSampleParams>(const nlohmann::json&);
template std::expected<ModSampleParams, std::string> read_text<ModSampleParams>(std::string_view);
template std::expected<ModPatternParams, std::string> read<ModPatternParams>(const nlohmann::json&);
template std::expected<ModPatternParams, std::string> read_text<ModPatternParams>(std::string_view);
template std::expected<ModOrderParams, std::string> read<ModOrderParams>(const nlohmann::json&);
template std::expected<ModOrderParams, std::string> read_text<ModOrderParams>(std::string_view);
template std::expected<ModShowParams, std::string> read<ModShowParams>(const nlohmann::json&);
template std::expected<ModShowParams, std::string> read_text<ModShowParams>(std::string_view);
template std::expected<ModSaveParams, std::string> read<ModSaveParams>(const nlohmann::json&);
template std::expected<ModSaveParams, std::string> read_text<ModSaveParams>(std::string_view);
template std::expected<ModAmigaParams, std::string> read<ModAmigaParams>(const nlohmann::json&);
template std::expected<ModAmigaParams, std::string> read_text<ModAmigaParams>(std::string_view);

}  // namespace pixoria::mcp::params
