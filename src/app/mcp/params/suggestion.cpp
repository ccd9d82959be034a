#include "app/mcp/params/suggestion.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<SuggestParams, std::string> read<SuggestParams>(const nlohmann::json&);
template std::expected<AcceptParams, std::string> read<AcceptParams>(const nlohmann::json&);
template std::expected<SuggestAiParams, std::string> read<SuggestAiParams>(const nlohmann::json&);

}  // namespace pixoria::mcp::params
