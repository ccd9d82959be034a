#pragma once
#include <span>
#include <string_view>

namespace pixoria::cli {

// The four lines printed for --help / -h.
std::string_view usage_text();

// True when any argument (the program's own name included) is exactly `word`.
bool has(std::span<const std::string_view> args, std::string_view word);

// True when any argument is exactly "--help" or "-h".
bool asks_for_help(std::span<const std::string_view> args);

}  // namespace pixoria::cli
