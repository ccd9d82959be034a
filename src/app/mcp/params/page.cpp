/*
 * Instantiates params::read and params::read_text for the four page and file records. Callers that
 * include only params.hpp link against these definitions.
 */
#include "app/mcp/params/page.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

// A record declared in page.hpp without its two lines here compiles at the call site but fails to
// link.
template std::expected<ViewParams, std::string> read<ViewParams>(const nlohmann::json&);
template std::expected<ViewParams, std::string> read_text<ViewParams>(std::string_view);
template std::expected<NewCanvasParams, std::string> read<NewCanvasParams>(const nlohmann::json&);
template std::expected<NewCanvasParams, std::string> read_text<NewCanvasParams>(std::string_view);
template std::expected<SaveParams, std::string> read<SaveParams>(const nlohmann::json&);
template std::expected<SaveParams, std::string> read_text<SaveParams>(std::string_view);
template std::expected<LoadParams, std::string> read<LoadParams>(const nlohmann::json&);
template std::expected<LoadParams, std::string> read_text<LoadParams>(std::string_view);

}  // namespace pixoria::mcp::params
