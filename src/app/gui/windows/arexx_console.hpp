#pragma once
// The floating window "Console DPaint (commandes ARexx de Deluxe Paint V)": commands typed one
// per line and run on the page by the program's own interpreter. Its logic (running the script,
// writing the report, loading a macro file) is plain functions; the window only calls them.
#include <filesystem>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "core/dpcmd/dpcmd.hpp"
#include "core/dpcmd/state.hpp"
#include "platform/dialogs.hpp"

namespace pixoria::gui {

// The script, the last report and the interpreter's state survive closing and reopening; the
// interpreter state is the console's own, apart from the MCP server's.
struct ArexxConsoleState {
  bool open = false;
  std::string script = "SETFGCOLOR 20\nRECT 20 20 60 40 FILL\nELLIPSE 160 128 200 160 FILL";
  std::string output;
  dpcmd::DpcmdState interpreter;
};

// "<line> → <reply>" for each line that answered something, in order.
std::vector<std::string> console_reply_lines(const std::vector<dpcmd::LineResult>& results);
// "rc <code> · <line> : <message>" for each failed line, in order.
std::vector<std::string> console_error_lines(const std::vector<dpcmd::LineResult>& results);
// The count and time, then the replies, then the errors, each block on lines of its own.
std::string console_output(const std::vector<dpcmd::LineResult>& results, double ms);

// "Exécuter": the script run as one undo step under the document lock, the report replaced.
void run_console(ArexxConsoleState& console, SharedState& shared);

// The open dialog's filter of "Charger une macro .dprx / .rexx…".
std::vector<platform::dialogs::Filter> macro_filters();
// A macro file that is UTF-8 text replaces the script, unchanged, and opens the console; a file
// that cannot be read or is not UTF-8 changes nothing. Whether it was loaded.
bool load_macro(ArexxConsoleState& console, const std::filesystem::path& path);
// "Charger une macro…": the open dialog, then the file loaded.
void choose_macro(ArexxConsoleState& console);

// The window's body, once per frame while it is open.
void window_arexx_console(ArexxConsoleState& console, SharedState& shared);

}  // namespace pixoria::gui
