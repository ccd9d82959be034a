/*
 * Compiles the readers of the four Amiga link tool records in this one unit. read takes an already
 * parsed JSON value, and read_text reads the record straight from argument text such as
 * Message::arguments_text. Each explicit instantiation emits that reader's code here for callers
 * to link to.
 */
#include "app/mcp/params/amiga.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<AmigaSendParams, std::string> read<AmigaSendParams>(const nlohmann::json&);
template std::expected<AmigaSendParams, std::string> read_text<AmigaSendParams>(std::string_view);
template std::expected<AmigaLiveParams, std::string> read<AmigaLiveParams>(const nlohmann::json&);
template std::expected<AmigaLiveParams, std::string> read_text<AmigaLiveParams>(std::string_view);
template std::expected<AmigaCommandParams, std::string> read<AmigaCommandParams>(
    const nlohmann::json&);
template std::expected<AmigaCommandParams, std::string> read_text<AmigaCommandParams>(std::string_view);
template std::expected<AmigaDrawParams, std::string> read<AmigaDrawParams>(const nlohmann::json&);
template std::expected<AmigaDrawParams, std::string> read_text<AmigaDrawParams>(std::string_view);

}  // namespace pixoria::mcp::params
