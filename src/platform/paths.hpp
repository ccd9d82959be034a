#pragma once
// Folders of the operating system that the studio uses.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace pixoria::platform::paths {

// The value of an environment variable, or nothing when unset.
std::optional<std::string> env(const char* name);

// The path of the running executable (/proc/self/exe), or nothing when it cannot be read.
std::optional<std::filesystem::path> executable_path();

// The folder that holds the running executable.
std::filesystem::path executable_dir();

// The temporary folder: $TMPDIR when it names an absolute path, else /tmp.
std::filesystem::path temp_root();

// The user's private folder under the temporary folder, "orvanel-studio-<uid>", for the files the
// studio creates under fixed names. Only the path: nothing is created.
std::filesystem::path private_temp_path();

// Opens the private folder at `path` as a directory descriptor, creating it with mode 0700 when
// it does not exist. An existing entry is accepted only when it is a real folder (a symbolic
// link is not followed), owned by this user and closed to everyone else. Returns -1 on any
// failure. Uses only system calls, so it may run inside a signal handler.
int open_private_dir(const char* path) noexcept;

// The private folder, created or checked as above; the French error says why it is unusable.
std::expected<std::filesystem::path, std::string> private_temp_dir();

}  // namespace pixoria::platform::paths
