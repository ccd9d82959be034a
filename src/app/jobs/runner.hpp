#pragma once
// The image-model runner: where the workshop's tools and work files lie, the picture size the
// model is asked for, and one run of the edit tool.
//
//   auto work = open_work_folder(ws);                 // atelier/work, created, and the stamp
//   if (!work) return work.error();
//   const auto in = work->file("remaster-in"), out = work->file("remaster-out");
//   auto output = run_edit_qwen(ws, in, out, 1024, 816, prompt, {});
//   if (!output) return output.error();               // "wsl.exe : ..." or "génération échouée :
//   ..."
//
// The tools are Python programs run by the Linux-command runner, each argument on its own (no
// shell: a prompt is one argument whatever it holds). On Linux they are given native paths;
// wsl_path and wsl_tool_path are the forms a Windows layer hands to WSL. The workshop folder and
// the runner come from a `Workshop`, so that tests can point them elsewhere.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace pixoria::jobs {

// Starts argv and waits for its end, within the time limit.
using Runner = std::function<std::expected<platform::process::Output, std::string>(
    const std::vector<std::string>& argv, const platform::process::TimeLimit& limit)>;

struct Workshop {
  // The workshop folder, or the French message that asks for one (settings::atelier_dir).
  std::function<std::expected<std::filesystem::path, std::string>()> folder;
  // Starts a Linux command and waits for its end, within the limit (process::run_linux).
  Runner run_linux;
};

// The settings' workshop and the platform's Linux-command runner.
const Workshop& default_workshop();

// The WSL form of a Windows path: backslashes become slashes, and a leading drive "C:" becomes
// "/mnt/c". Pure: a Windows layer's mapping.
std::string wsl_path(std::string_view windows_path);
// The WSL form of `script` in the tools folder of a Windows workshop folder.
std::string wsl_tool_path(std::string_view windows_atelier, std::string_view script);

// The path of a file as the Linux-command runner is given it: on Linux, the path itself.
std::string runner_path(const std::filesystem::path& path);
// The tools folder's `script`, as the runner is given it, or the workshop message.
std::expected<std::string, std::string> tool_path(const Workshop& ws, std::string_view script);

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Size&) const = default;
};
// The longer side made 1024, the shorter in proportion to the nearest multiple of 16, none
// below 256.
Size model_size(uint32_t width, uint32_t height);

// The milliseconds since 1970 on the system clock (0 before it): the stamp of one job's files.
std::string job_stamp();

// The work folder of one job, created with its parents, and the job's millisecond stamp.
struct WorkFolder {
  std::filesystem::path atelier;
  std::filesystem::path work;
  std::string stamp;
  // "<prefix>-<stamp>.png" in the work folder.
  std::filesystem::path file(std::string_view prefix) const;
};
// The workshop message, or the system's text when the folder cannot be made.
std::expected<WorkFolder, std::string> open_work_folder(const Workshop& ws);

// What a tool wrote: its standard output then its standard error, read as lossy UTF-8.
std::string tool_output(const platform::process::Output& output);
// True when the tool said it started the ComfyUI server.
bool comfy_started(std::string_view output);

// How a run's failure is worded: the output trimmed (the shared runner), as written, or its
// standard error alone, trimmed.
enum class FailureText { Trimmed, AsWritten, ErrorsTrimmed };

// The program a run of `argv` is named by in messages: the script run by python3, else argv[0],
// without its folder.
std::string program_name(const std::vector<std::string>& argv);

// Runs `args` through the runner within the image model's time limit: "wsl.exe : <error>" when
// it cannot start; the limit's text when it is ended there; success only when it exits with 0
// and `output_file` exists; otherwise "génération échouée : " and its output.
std::expected<std::string, std::string> run_model_tool(const Workshop& ws,
                                                       const std::vector<std::string>& args,
                                                       const std::filesystem::path& output_file,
                                                       FailureText failure);

// The edit tool once: in out W H prompt --raw, then the extra arguments.
std::expected<std::string, std::string> run_edit_qwen(const Workshop& ws,
                                                      const std::filesystem::path& in,
                                                      const std::filesystem::path& out,
                                                      uint32_t width, uint32_t height,
                                                      std::string_view prompt,
                                                      const std::vector<std::string>& extra);

// Stops the ComfyUI server a job started; the outcome does not matter.
void stop_comfy(const Workshop& ws);

// The seconds since `start`, as the jobs' reports give their duration.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace pixoria::jobs
