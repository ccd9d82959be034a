// Entry point of the studio: crash handler, command line, start document and shared state, the
// MCP server thread, then the drawing window.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cli.hpp"
#include "app/crash.hpp"
#include "app/mcp/server.hpp"
#include "app/state.hpp"

namespace {

// The body of the MCP server thread: serves until the input ends, then ends the whole process.
[[noreturn]] void run_mcp_server(std::shared_ptr<pixoria::SharedState> state) {
  pixoria::crash::prepare_thread();
  auto served = pixoria::mcp::serve_stdio(std::move(state));
  if (!served) {
    const std::string line = "MCP : " + served.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  pixoria::crash::install();
  const std::vector<std::string_view> args(argv, argv + argc);
  if (pixoria::cli::asks_for_help(args)) {
    std::fputs(pixoria::cli::usage_text().data(), stdout);
    std::fflush(stdout);
    return 0;
  }
#if PIXORIA_TEST_SEAMS
  pixoria::crash::test_seam();
#endif
  // A client that goes away must not kill the process in the middle of a write.
  ::signal(SIGPIPE, SIG_IGN);

  auto state =
      pixoria::SharedState::create(pixoria::Document(pixoria::ScreenMode::PalLores, 320, 256));

  const bool serve = pixoria::cli::has(args, "--mcp-stdio");
  if (serve) {
    std::thread server(run_mcp_server, state);
    if (pixoria::cli::has(args, "--headless")) {
      server.join();
      return 0;
    }
    // The drawing window will run here beside the server; until then the server thread alone
    // keeps the process.
    server.join();
    return 0;
  }
  // Until the drawing window exists, starting without the server shows what the program is.
  std::fputs(pixoria::cli::usage_text().data(), stdout);
  return 0;
}
