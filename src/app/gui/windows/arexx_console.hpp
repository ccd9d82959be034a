#pragma once
// The floating window "Console DPaint (commandes ARexx de Deluxe Paint V)": commands typed one
// per line and run on the page by the program's own interpreter.
#include <string>

#include "core/dpcmd/state.hpp"

namespace pixoria::gui {

// The script, the last report and the interpreter's state survive closing and reopening; the
// interpreter state is the console's own, apart from the MCP server's.
struct ArexxConsoleState {
  bool open = false;
  std::string script = "SETFGCOLOR 20\nRECT 20 20 60 40 FILL\nELLIPSE 160 128 200 160 FILL";
  std::string output;
  dpcmd::DpcmdState interpreter;
};

}  // namespace pixoria::gui
