#include "app/mcp/params/page.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<ViewParams, std::string> read<ViewParams>(const nlohmann::json&);
template std::expected<NewCanvasParams, std::string> read<NewCanvasParams>(const nlohmann::json&);
template std::expected<SaveParams, std::string> read<SaveParams>(const nlohmann::json&);
template std::expected<LoadParams, std::string> read<LoadParams>(const nlohmann::json&);

}  // namespace pixoria::mcp::params
