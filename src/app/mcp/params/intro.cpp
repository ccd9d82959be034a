/*
 * Emits the JSON and text readers of IntroDiskParams here; EtapeIntro gets no reader of its own.
 */
#include "app/mcp/params/intro.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<IntroDiskParams, std::string> read<IntroDiskParams>(const nlohmann::json&);
template std::expected<IntroDiskParams, std::string> read_text<IntroDiskParams>(std::string_view);

}  // namespace pixoria::mcp::params
