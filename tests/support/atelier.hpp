#pragma once
// A workshop for the jobs' tests: a temporary folder holding the stand-ins of the image-model
// tools (tests/fixtures/atelier), the switches they read, their call log, and the runner that
// starts them with the workshop's bin/ first on PATH.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/jobs/runner.hpp"
#include "support/files.hpp"

namespace pixoria::test {

class StandInAtelier {
 public:
  StandInAtelier() : dir_("pixoria-atelier") {
    namespace fs = std::filesystem;
    fs::copy(fs::path(PIXORIA_SOURCE_DIR) / "tests/fixtures/atelier", dir_.path(),
             fs::copy_options::recursive);
    // The settings take a folder for the workshop only when it holds amiga/.
    fs::create_directories(dir_.path() / "amiga");
    const std::string path = (dir_.path() / "bin").string() + ":" + std::getenv("PATH");
    ws_.folder = [p = dir_.path()]() -> std::expected<std::filesystem::path, std::string> {
      return p;
    };
    // The runner searches our own PATH, so a program of bin/ is named by its path here.
    ws_.run_linux = [path, bin = dir_.path() / "bin"](std::vector<std::string> argv,
                                                      const platform::process::TimeLimit& limit) {
      if (!argv.empty() && std::filesystem::exists(bin / argv[0])) argv[0] = bin / argv[0];
      platform::process::Options options;
      options.env = {"PATH=" + path};
      options.time_limit = limit;
      return platform::process::run_linux(argv, options);
    };
  }

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path work() const { return dir_.path() / "work"; }
  const jobs::Workshop& workshop() const { return ws_; }

  // The switches the stand-ins read on their next calls.
  void set_switches(const nlohmann::json& switches) const {
    std::ofstream(dir_.path() / "standin.json") << switches.dump();
  }

  // Each call so far: {"tool": name, "argv": [...]}.
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_.path() / "calls.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

 private:
  TempDir dir_;
  jobs::Workshop ws_;
};

// A workshop whose folder is not configured.
inline jobs::Workshop no_workshop(std::string message) {
  jobs::Workshop ws;
  ws.folder = [message]() -> std::expected<std::filesystem::path, std::string> {
    return std::unexpected(message);
  };
  ws.run_linux = [](const std::vector<std::string>&, const platform::process::TimeLimit&)
      -> std::expected<platform::process::Output, std::string> {
    ADD_FAILURE() << "nothing may start without a workshop";
    return std::unexpected("?");
  };
  return ws;
}

}  // namespace pixoria::test

namespace pixoria::test {

// Waits for a file to appear, up to a deadline; false when it never came.
inline bool wait_for_file(const std::filesystem::path& path,
                          std::chrono::seconds deadline = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs `job` on a thread while the stand-in waits: once the tool has started, `meanwhile` runs
// (it changes the page), then the tool is let go. Returns the job's result.
template <class Job, class Meanwhile>
auto while_the_model_runs(const StandInAtelier& atelier, nlohmann::json switches, Job job,
                          Meanwhile meanwhile) {
  const auto started = atelier.path() / "started", go = atelier.path() / "go";
  std::filesystem::remove(started);
  std::filesystem::remove(go);
  switches["started"] = started.string();
  switches["wait_for"] = go.string();
  atelier.set_switches(switches);
  decltype(job()) result;
  std::thread worker([&] { result = job(); });
  const bool came = wait_for_file(started);
  EXPECT_TRUE(came) << "the tool never started";
  if (came) meanwhile();
  std::ofstream(go) << "go";
  worker.join();
  return result;
}

}  // namespace pixoria::test
