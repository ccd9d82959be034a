#pragma once
// Folders of the operating system that the studio uses.
#include <filesystem>
#include <optional>
#include <string>

namespace pixoria::platform {

// The value of an environment variable, or nothing when unset.
std::optional<std::string> env(const char* name);

// The folder that holds the running executable.
std::filesystem::path executable_dir();

}  // namespace pixoria::platform
