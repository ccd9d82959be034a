#pragma once
// The Amiga side of the bridge folder, played by a thread: the shell loop answers "cmd.go" with a
// scripted output and "cmd.done"; the job runner answers "job.go" as Deluxe Paint V would, each
// job line run by the studio's own interpreter on a 320×256 mirror page, a "=" line executed as
// the REXX statements the studio sends ("var = RESULT; COMMAND var").
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/dpcmd/dpcmd.hpp"

namespace pixoria::test {

struct FakeReply {
  int32_t rc = 0;
  std::string result;
};

class FakeAmiga {
 public:
  struct Script {
    bool ready = true;  // writes "bridge.ready"
    // The shell batch's output for its lines.
    std::function<std::string(const std::vector<std::string>&)> shell_output = {};
    // A reply in place of the interpreter's for line i of a job (its text given), or nothing.
    std::function<std::optional<FakeReply>(size_t, const std::string&)> reply = {};
    // Answers only the first lines of a job.
    size_t max_replies = SIZE_MAX;
  };

  FakeAmiga(std::filesystem::path dir, Script script)
      : dir_(std::move(dir)), script_(std::move(script)), mirror_(ScreenMode::PalLores, 320, 256) {
    std::filesystem::create_directories(dir_);
    if (script_.ready) std::ofstream(dir_ / "bridge.ready") << "ok\n";
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~FakeAmiga() {
    thread_.request_stop();
    thread_.join();
  }

  // The mirror page and the shell batches seen, read under the fake's lock.
  template <class F>
  auto with_mirror(F&& f) {
    std::lock_guard lock(mutex_);
    return f(mirror_);
  }
  std::vector<std::vector<std::string>> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  std::vector<std::vector<std::string>> jobs() {
    std::lock_guard lock(mutex_);
    return jobs_;
  }

 private:
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Written beside, then renamed, as a real runner that closes its file before the reader looks.
  void publish(const std::string& name, const std::string& text) {
    const auto tmp = dir_ / (".fake-" + name);
    std::ofstream(tmp, std::ios::binary) << text;
    std::filesystem::rename(tmp, dir_ / name);
  }

  void serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (std::filesystem::exists(dir_ / "cmd.go")) run_batch();
      if (std::filesystem::exists(dir_ / "job.go")) run_job();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void run_batch() {
    std::vector<std::string> lines = split_lines(slurp(dir_ / "cmd.txt"));
    std::string output_name;
    std::vector<std::string> shell;
    for (const std::string& line : lines) {
      const size_t at = line.find(" >>RADED:");
      if (at == std::string::npos) continue;  // the last line, which makes cmd.done
      output_name = line.substr(at + 9);
      shell.push_back(line.substr(0, at));
    }
    {
      std::lock_guard lock(mutex_);
      batches_.push_back(shell);
    }
    if (!output_name.empty() && script_.shell_output) {
      publish(output_name, script_.shell_output(shell));
    }
    std::filesystem::remove(dir_ / "cmd.go");
    publish("cmd.done", "fin\n");
  }

  void run_job() {
    std::string tag = slurp(dir_ / "job.go");
    while (!tag.empty() && (tag.back() == '\n' || tag.back() == '\r')) tag.pop_back();
    std::filesystem::remove(dir_ / "job.go");
    std::vector<std::string> lines;
    for (std::string& line : split_lines(slurp(dir_ / ("job-" + tag + ".txt")))) {
      if (line == "BRIDGE END") break;
      lines.push_back(std::move(line));
    }
    std::string res;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(lines);
      for (size_t i = 0; i < lines.size() && i < script_.max_replies; ++i) {
        const FakeReply r = answer(i, lines[i]);
        res += std::to_string(r.rc) + "|" + r.result + "\r\n";
      }
    }
    publish("res-" + tag + ".txt", res + "FIN\r\n");
  }

  FakeReply answer(size_t i, const std::string& line) {
    if (script_.reply) {
      if (std::optional<FakeReply> r = script_.reply(i, line)) return *r;
    }
    if (line.starts_with('=')) return statement(line.substr(1));
    return command(line);
  }

  FakeReply command(std::string_view line) {
    const dpcmd::Outcome out = dpcmd::execute_line(state_, mirror_, line);
    if (!out) return {out.error().code, ""};
    result_ = *out;
    return {0, *out};
  }

  // Clauses "name = RESULT" and "COMMAND name" separated by ";".
  FakeReply statement(std::string_view text) {
    std::string var, value;
    FakeReply last;
    while (!text.empty()) {
      const size_t semi = text.find(';');
      const std::vector<std::string_view> words = dpcmd::split_words(text.substr(0, semi));
      text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
      if (words.size() == 3 && words[1] == "=" && words[2] == "RESULT") {
        var = words[0];
        value = result_;
      } else if (words.size() == 2 && words[1] == var) {
        last = command(std::string(words[0]) + " " + value);
      }
    }
    return last;
  }

  std::filesystem::path dir_;
  Script script_;
  std::mutex mutex_;
  Document mirror_;
  dpcmd::DpcmdState state_;
  std::string result_;
  std::vector<std::vector<std::string>> batches_;
  std::vector<std::vector<std::string>> jobs_;
  std::jthread thread_;
};

}  // namespace pixoria::test
