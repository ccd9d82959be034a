// The ARexx console: its report, its run as one undo step, and macro files loaded into it.
#include "app/gui/windows/arexx_console.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/document/document.hpp"

namespace {

using namespace pixoria;
namespace fs = std::filesystem;

// The report with its time written "…".
std::string without_time(std::string text) {
  // The text between " en " and " ms" becomes "…", so the run's elapsed time never makes an
  // expected report fail. It is replaced only when at least one character lies between them.
  const size_t at = text.find(" en ");
  const size_t end = text.find(" ms");
  if (at != std::string::npos && end != std::string::npos && end > at + 4)
    text.replace(at + 4, end - at - 4, "…");
  return text;
}

TEST(ArexxConsole, ReportsOfRuns) {
  struct Row {
    const char* script;
    const char* output;
  };
  // The first line counts the commands run. Then come the lines of commands that returned a value,
  // then an empty line, then the failures, each as "rc N · command : message". A run with no
  // values still has the empty line.
  const Row rows[] = {
      {"", "0 commande(s) en … ms\n\n"},
      {"SETFGCOLOR 20\nRECT 20 20 60 40 FILL", "2 commande(s) en … ms\n\n"},
      {"GETCOORD\nFOO 1\nVERSION\nRECT 1",
       "4 commande(s) en … ms\nGETCOORD → 0\nVERSION → Pixoria 0.1.0 (DPaint 5.2)\n"
       "rc 18 · FOO 1 : commande inconnue : FOO\nrc 17 · RECT 1 : argument numérique 2 manquant"},
      {"FOO", "1 commande(s) en … ms\n\nrc 18 · FOO : commande inconnue : FOO"},
  };
  for (const Row& row : rows) {
    // Each row gets a fresh state, so what one script draws cannot reach the next row's report.
    auto shared = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
    gui::ArexxConsoleState console;
    console.script = row.script;
    gui::run_console(console, *shared);
    EXPECT_EQ(without_time(console.output), row.output) << row.script;
  }
}

// The console's own starting script is run. Its three commands must leave a single undo entry,
// whose undo restores a blank page.
TEST(ArexxConsole, DefaultScriptDrawsInColourTwentyAsOneUndoStep) {
  auto shared = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  gui::ArexxConsoleState console;
  gui::run_console(console, *shared);
  EXPECT_EQ(without_time(console.output), "3 commande(s) en … ms\n\n");
  auto doc = shared->document.lock();
  EXPECT_EQ(doc->page.index_at(40, 30), 20);    // the rectangle
  EXPECT_EQ(doc->page.index_at(160, 128), 20);  // the ellipse
  EXPECT_EQ(doc->page.index_at(0, 0), 0);
  EXPECT_EQ(doc->undo_stack.size(), 1u);
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->page, Document(ScreenMode::PalLores, 320, 256).page);
}

TEST(ArexxConsole, MacrosAreUtf8TextTakenAsTheyAre) {
  // The process id in the folder name keeps runs that happen at the same time apart.
  const fs::path dir = fs::temp_directory_path() / ("arexx_console_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Binary mode writes the bytes unchanged, so the "\r\n" endings reach load_macro as they are.
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  struct Row {
    fs::path path;
    bool loaded;
  };
  const std::string utf8 = "/* Été */\r\nSETFGCOLOR 3\r\n\tRECT 0 0 9 9 FILL";
  // Only valid UTF-8 loads, with its CR, LF and tab kept. Latin-1 bytes, a missing file and a
  // folder all fail, leaving the script as it was and the console closed.
  const Row rows[] = {
      {write("bonne.dprx", utf8), true},
      {write("latin1.rexx", "/* \xC9t\xE9 */\nRECT 0 0 9 9"), false},
      {dir / "absente.rexx", false},
      {dir, false},
  };
  for (const Row& row : rows) {
    gui::ArexxConsoleState console;
    const std::string before = console.script;
    EXPECT_EQ(gui::load_macro(console, row.path), row.loaded) << row.path;
    EXPECT_EQ(console.script, row.loaded ? utf8 : before);
    EXPECT_EQ(console.open, row.loaded);
  }
  fs::remove_all(dir);
}

}  // namespace
