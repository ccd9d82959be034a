#pragma once
// A workshop for the jobs' tests: a temporary folder holding the stand-ins of the image-model
// tools (tests/fixtures/atelier), the switches they read, their call log, and the runner that
// starts them with the workshop's bin/ first on PATH.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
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
    const std::string path = (dir_.path() / "bin").string() + ":" + std::getenv("PATH");
    ws_.folder = [p = dir_.path()]() -> std::expected<std::filesystem::path, std::string> {
      return p;
    };
    // The runner searches our own PATH, so a program of bin/ is named by its path here.
    ws_.run_linux = [path, bin = dir_.path() / "bin"](std::vector<std::string> argv) {
      if (!argv.empty() && std::filesystem::exists(bin / argv[0])) argv[0] = bin / argv[0];
      platform::process::Options options;
      options.env = {"PATH=" + path};
      return platform::process::run_linux(argv, options);
    };
  }

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path work() const { return dir_.path() / "work"; }
  const mcp::Workshop& workshop() const { return ws_; }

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
  mcp::Workshop ws_;
};

// A workshop whose folder is not configured.
inline mcp::Workshop no_workshop(std::string message) {
  mcp::Workshop ws;
  ws.folder = [message]() -> std::expected<std::filesystem::path, std::string> {
    return std::unexpected(message);
  };
  ws.run_linux =
      [](const std::vector<std::string>&) -> std::expected<platform::process::Output, std::string> {
    ADD_FAILURE() << "nothing may start without a workshop";
    return std::unexpected("?");
  };
  return ws;
}

}  // namespace pixoria::test
