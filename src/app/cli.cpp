/*
 * Answers the command line's questions: the usage text, and whether an argument matches a word
 * whole, so "--helpx" or "-hv" does not count as asking for help.
 */
#include "app/cli.hpp"

#include <algorithm>

namespace pixoria::cli {

std::string_view usage_text() {
  return "orvanel-studio 0.1.0\n"
         "  (sans option)        fenêtre de dessin\n"
         "  --mcp-stdio          serveur MCP + fenêtre\n"
         "  --mcp-stdio --headless  serveur MCP seul\n";
}

bool has(std::span<const std::string_view> args, std::string_view word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

bool asks_for_help(std::span<const std::string_view> args) {
  return has(args, "--help") || has(args, "-h");
}

}  // namespace pixoria::cli
