/*
 * Locates the workshop's tools and work files and runs the image-model tools. default_workshop
 * binds the settings' folder and the Linux runner once. tool_path and open_work_folder ask the
 * Workshop for the folder and pass its error text through. run_edit_qwen builds one argument list
 * and hands it to run_model_tool, which applies the model time limit and counts success only when
 * the exit status is good and the output file exists.
 */
#include "app/jobs/runner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "app/settings.hpp"
#include "core/engine/file_io.hpp"
#include "core/engine/numeric.hpp"
#include "core/engine/utf8.hpp"

namespace pixoria::jobs {

namespace process = platform::process;

const Workshop& default_workshop() {
  // Built once at first call, so the returned reference stays valid for the rest of the program.
  static const Workshop ws{&settings::atelier_dir, [](const std::vector<std::string>& argv,
                                                      const process::TimeLimit& limit) {
                             process::Options options;
                             options.time_limit = limit;
                             return process::run_linux(argv, options);
                           }};
  return ws;
}

std::string wsl_path(std::string_view windows_path) {
  std::string text = utf8::lossy(windows_path);
  std::replace(text.begin(), text.end(), '\\', '/');
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // A drive is an ASCII first byte followed by ":", either ending there or followed by a byte that
  // does not continue a UTF-8 character. "C:\Users\x" gives "/mnt/c/Users/x"; "c:" gives "/mnt/c".
  const bool drive = text.size() >= 2 && byte(0) < 0x80 && text[1] == ':' &&
                     (text.size() == 2 || (byte(2) & 0xC0) != 0x80);
  if (!drive) return text;
  char letter = text[0];
  if (letter >= 'A' && letter <= 'Z') letter = char(letter - 'A' + 'a');
  return "/mnt/" + std::string(1, letter) + text.substr(2);
}

std::string wsl_tool_path(std::string_view windows_atelier, std::string_view script) {
  std::string joined(windows_atelier);
  // A separator is added only when missing: "D:\atelier" gives "/mnt/d/atelier/tools/x.py".
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  joined += "tools\\";
  joined += script;
  return wsl_path(joined);
}

std::string runner_path(const std::filesystem::path& path) { return path.string(); }

std::expected<std::string, std::string> tool_path(const Workshop& ws, std::string_view script) {
  auto atelier = ws.folder();
  if (!atelier) return std::unexpected(atelier.error());
  return runner_path(*atelier / "tools" / script);
}

// The scale makes the longer side 1024; each side becomes round(v × s / 16) × 16, raised to 256 if
// smaller. 1280x1020 gives s = 0.8, so 1024x816; 1280x200 gives 160, raised to 256.
Size model_size(uint32_t width, uint32_t height) {
  const float s = 1024.0f / float(std::max(width, height));
  const auto side = [s](uint32_t v) {
    const uint32_t q = numeric::saturate<uint32_t>(std::round(float(v) * s * 0.0625f));
    const uint64_t out = uint64_t{q} * 16;
    return out <= 256 ? 256u : numeric::saturate<uint32_t>(out);
  };
  return {side(width), side(height)};
}

std::filesystem::path WorkFolder::file(std::string_view prefix) const {
  return work / fmt::format("{}-{}.png", prefix, stamp);
}

std::string job_stamp() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock reading before 1970 is clamped to 0, so the stamp is never negative.
  return std::to_string(ms < 0 ? 0 : ms);
}

std::expected<WorkFolder, std::string> open_work_folder(const Workshop& ws) {
  auto atelier = ws.folder();
  if (!atelier) return std::unexpected(atelier.error());
  WorkFolder folder{*atelier, *atelier / "work", ""};
  std::error_code ec;
  std::filesystem::create_directories(folder.work, ec);
  if (ec) return std::unexpected(file_io::system_text(ec.value()));
  // The stamp is taken only after the folder exists, so a failed creation returns before any stamp
  // is made.
  folder.stamp = job_stamp();
  return folder;
}

std::string tool_output(const process::Output& output) {
  return utf8::lossy(output.out) + utf8::lossy(output.err);
}

bool comfy_started(std::string_view output) {
  return output.find("comfy:started") != std::string_view::npos;
}

std::string program_name(const std::vector<std::string>& argv) {
  if (argv.empty()) return {};
  // For ["python3", "/a/edit_qwen.py"] the name is "edit_qwen.py"; otherwise argv[0] without its
  // folder.
  const bool script = argv.size() > 1 && (argv[0] == "python3" || argv[0] == "python");
  return std::filesystem::path(argv[script ? 1 : 0]).filename().string();
}

std::expected<std::string, std::string> run_model_tool(const Workshop& ws,
                                                       const std::vector<std::string>& args,
                                                       const std::filesystem::path& output_file,
                                                       FailureText failure) {
  const auto limit = settings::time_limit(settings::RunKind::Model);
  auto ran = ws.run_linux(args, limit);
  if (!ran) return std::unexpected("wsl.exe : " + ran.error());
  if (ran->timed_out) return std::unexpected(process::over_time(program_name(args), limit));
  std::string text = tool_output(*ran);
  std::error_code ec;
  // An error from the existence check counts as not written.
  const bool written = std::filesystem::exists(output_file, ec) && !ec;
  if (ran->succeeded() && written) return text;
  // ErrorsTrimmed swaps the combined output for standard error alone, which is then trimmed.
  if (failure == FailureText::ErrorsTrimmed) text = utf8::lossy(ran->err);
  const std::string_view shown =
      failure == FailureText::AsWritten ? std::string_view(text) : utf8::trim(text);
  return std::unexpected(fmt::format("génération échouée : {}", shown));
}

std::expected<std::string, std::string> run_edit_qwen(const Workshop& ws,
                                                      const std::filesystem::path& in,
                                                      const std::filesystem::path& out,
                                                      uint32_t width, uint32_t height,
                                                      std::string_view prompt,
                                                      const std::vector<std::string>& extra) {
  auto tool = tool_path(ws, "edit_qwen.py");
  if (!tool) return std::unexpected(tool.error());
  std::vector<std::string> args{"python3",
                                *tool,
                                runner_path(in),
                                runner_path(out),
                                std::to_string(width),
                                std::to_string(height),
                                std::string(prompt),
                                "--raw"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_model_tool(ws, args, out, FailureText::Trimmed);
}

// pkill -f matches the full command line, so any process running that ComfyUI main.py is targeted;
// the result is discarded.
void stop_comfy(const Workshop& ws) {
  (void)ws.run_linux({"pkill", "-f", "qwen-image-2.1/ComfyUI/main.py"},
                     settings::time_limit(settings::RunKind::Model));
}

}  // namespace pixoria::jobs
