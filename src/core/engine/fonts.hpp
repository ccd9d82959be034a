#pragma once
// The one font resolver of the system (text operation, intro builder, window): Windows font file
// stems such as "arial" or "consola" are not known to fontconfig, so a table of ours maps them to
// fontconfig patterns, and fontconfig picks the file installed for the pattern.
#include <optional>
#include <string>
#include <string_view>

namespace pixoria::fonts {

// The fontconfig pattern that stands in for a Windows font file stem ("arial" → "Liberation
// Sans"); ASCII case and a trailing ".ttf" are ignored, as Windows does for its font files.
std::optional<std::string_view> pattern_for_stem(std::string_view name);

// The file fontconfig matches to a pattern ("Liberation Sans:bold"), if it matches any.
std::optional<std::string> match_pattern(std::string_view pattern);

// A Windows font name mapped to a font file of this machine; nothing for a name outside the table.
std::optional<std::string> resolve(std::string_view name);

}  // namespace pixoria::fonts
