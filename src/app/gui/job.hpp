#pragma once
// What the window's long jobs and worker threads hand back.
#include <expected>
#include <future>
#include <string>

namespace pixoria::gui {

// What a job or worker thread leaves: its report, or an error text.
using JobResult = std::expected<std::string, std::string>;
using JobHandle = std::future<JobResult>;

// The one job slot of the menus and of three windows: the job's name and its thread.
struct Job {
  std::string name;
  JobHandle handle;
};

}  // namespace pixoria::gui
