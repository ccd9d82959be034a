// Entry point of the studio. For now it knows its command line and its usage text; the window,
// the MCP server and the crash report are added as their parts land.
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "app/cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv, argv + argc);
  if (pixoria::cli::asks_for_help(args)) {
    std::fputs(pixoria::cli::usage_text().data(), stdout);
    std::fflush(stdout);
    return 0;
  }
  // Until the window and the MCP server exist, starting the program only shows what it is.
  std::fputs(pixoria::cli::usage_text().data(), stdout);
  return 0;
}
