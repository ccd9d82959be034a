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
#include "app/gui/dialog_seam.hpp"
#include "app/gui/window.hpp"
#include "app/mcp/server.hpp"
#include "app/state.hpp"
#include "platform/dialogs.hpp"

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

// Opens the drawing window; when it cannot open, says why on standard error and in a message
// box (which fails quietly with no display at all). The box is this process's own: one shown by
// a child would outlive the program with the MCP streams, and its host would never see them end.
void run_window(std::shared_ptr<pixoria::SharedState> state) {
  auto shown = pixoria::gui::run_window(std::move(state));
  if (shown) return;
  const std::string line = "fenêtre : " + shown.error() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  const std::string text = pixoria::gui::window_failure_text(shown.error());
  pixoria::platform::dialogs::show_error(pixoria::gui::kWindowTitle, text);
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
  pixoria::gui::install_dialog_seam();
  pixoria::gui::install_question_seam();
#endif
  // A client that goes away must not kill the process in the middle of a write.
  ::signal(SIGPIPE, SIG_IGN);
  // Under a file-size limit (ulimit -f) a save past it must fail with its error, not end the
  // process and its unsaved page.
  ::signal(SIGXFSZ, SIG_IGN);

  auto state =
      pixoria::SharedState::create(pixoria::Document(pixoria::ScreenMode::PalLores, 320, 256));

  const bool serve = pixoria::cli::has(args, "--mcp-stdio");
  if (serve) {
    std::thread server(run_mcp_server, state);
    if (pixoria::cli::has(args, "--headless")) {
      server.join();
      return 0;
    }
    // Joining would hang on a blocked read of standard input: the server ends the process.
    server.detach();
  }
  run_window(std::move(state));
  if (serve) {
    // The detached server thread may still be serving: ending through exit() would run the
    // static destructors under it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  return 0;
}
