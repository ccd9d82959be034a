/*
 * Runs the console's script of drawing commands against the document and shows what happened; it
 * also loads macro files into the console. run_console holds the document lock for the whole
 * script, times it, and builds one report: a summary line, the replies of lines that succeeded,
 * then the messages of lines that failed. load_macro and choose_macro fill the script from a file
 * and open the console. window_arexx_console draws the editor, the run button and the read-only
 * report.
 */
#include "app/gui/windows/arexx_console.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <chrono>
#include <optional>
#include <utility>

#include "app/gui/menus.hpp"
#include "app/gui/theme.hpp"
#include "core/engine/file_io.hpp"
#include "core/engine/utf8.hpp"

namespace pixoria::gui {

namespace {

// A macro is a text of commands; anything larger is not one.
constexpr uint64_t kMaxMacroBytes = uint64_t{16} << 20;
constexpr float kScriptRows = 10.0f;
constexpr float kOutputRows = 6.0f;

// The lines are joined with newlines only between them, with none after the last.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

float rows_height(float rows) {
  // For example, a 16-point line and 3 points of padding give 10 rows a height of 160 + 6 = 166.
  return ImGui::GetTextLineHeight() * rows + ImGui::GetStyle().FramePadding.y * 2.0f;
}

}  // namespace

std::vector<std::string> console_reply_lines(const std::vector<dpcmd::LineResult>& results) {
  std::vector<std::string> lines;
  for (const dpcmd::LineResult& r : results)
    if (r.outcome)
      if (std::optional<std::string> line = dpcmd::shown_line(r)) lines.push_back(std::move(*line));
  return lines;
}

std::vector<std::string> console_error_lines(const std::vector<dpcmd::LineResult>& results) {
  std::vector<std::string> lines;
  for (const dpcmd::LineResult& r : results)
    if (!r.outcome) lines.push_back(*dpcmd::shown_line(r));
  return lines;
}

std::string console_output(const std::vector<dpcmd::LineResult>& results, double ms) {
  // When either list is empty, its place in the report is a blank line.
  return fmt::format("{} commande(s) en {:.2f} ms\n{}\n{}", results.size(), ms,
                     joined(console_reply_lines(results)), joined(console_error_lines(results)));
}

void run_console(ArexxConsoleState& console, SharedState& shared) {
  // The clock starts before the lock is taken, so the time includes any wait for the document.
  const auto start = std::chrono::steady_clock::now();
  std::vector<dpcmd::LineResult> results;
  {
    auto doc = shared.document.lock();
    results = dpcmd::run_script(console.interpreter, *doc, console.script);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  console.output = console_output(results, ms);
}

std::vector<platform::dialogs::Filter> macro_filters() {
  return {{"Macros DPaint", {"dprx", "rexx", "txt"}}};
}

bool load_macro(ArexxConsoleState& console, const std::filesystem::path& path) {
  // A file above the byte limit, or one that cannot be read, returns false and leaves the script
  // as it was.
  const CoreResult<std::vector<uint8_t>> bytes = file_io::read_whole(path.string(), kMaxMacroBytes);
  if (!bytes) return false;
  std::string text(bytes->begin(), bytes->end());
  // Text that is not valid UTF-8 is refused, and the console stays closed.
  if (!utf8::valid(text)) return false;
  console.script = std::move(text);
  console.open = true;
  return true;
}

void choose_macro(ArexxConsoleState& console) {
  const platform::dialogs::Answer path = platform::dialogs::open_file(macro_filters());
  // A failed load is not reported, and the console stays as it was.
  if (path) load_macro(console, *path);
}

void window_arexx_console(ArexxConsoleState& console, SharedState& shared) {
  ImGui::PushFont(theme::font(theme::TextStyle::Small));
  ImGui::TextWrapped(
      "Une commande par ligne : SETRGB, SETFGCOLOR, RECT, ELLIPSE, CIRCLE, LINE, POLY, CURVE, "
      "FILL, MOVETO, LEFTMOUSE, BRUSH, MATTE, SETFILL…");
  ImGui::PopFont();
  ImGui::PushFont(theme::font(theme::TextStyle::Monospace));
  // AllowTabInput makes Tab insert a tab instead of moving focus.
  ImGui::InputTextMultiline("##script", &console.script, ImVec2(-1.0f, rows_height(kScriptRows)),
                            ImGuiInputTextFlags_AllowTabInput);
  ImGui::PopFont();
  if (ImGui::Button("Exécuter")) run_console(console, shared);
  record_item("Exécuter");
  // ReadOnly still lets the report be selected and copied.
  ImGui::InputTextMultiline("##rapport", &console.output, ImVec2(-1.0f, rows_height(kOutputRows)),
                            ImGuiInputTextFlags_ReadOnly);
  record_item("rapport");
}

}  // namespace pixoria::gui
