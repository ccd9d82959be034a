/*
 * Explicitly instantiates the read and read_text templates from reading.hpp for the three
 * suggestion records, so other files can call them without the template bodies in view.
 */
#include "app/mcp/params/suggestion.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<SuggestParams, std::string> read<SuggestParams>(const nlohmann::json&);
template std::expected<SuggestParams, std::string> read_text<SuggestParams>(std::string_view);
template std::expected<AcceptParams, std::string> read<AcceptParams>(const nlohmann::json&);
template std::expected<AcceptParams, std::string> read_text<AcceptParams>(std::string_view);
template std::expected<SuggestAiParams, std::string> read<SuggestAiParams>(const nlohmann::json&);
template std::expected<SuggestAiParams, std::string> read_text<SuggestAiParams>(std::string_view);

}  // namespace pixoria::mcp::params
