/*
 * Locates the running executable and the temporary root, and builds the per-user private folder
 * beneath that root. private_temp_dir goes through open_private_dir, which creates or checks the
 * folder on an open descriptor, then closes it and hands back only the path.
 */
#include "platform/paths.hpp"

#include "core/engine/file_io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace pixoria::platform::paths {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  // Reading this link only works where /proc is mounted.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::filesystem::path executable_dir() {
  if (auto p = executable_path()) return p->parent_path();
  std::error_code ec;
  // On error current_path yields an empty path.
  return std::filesystem::current_path(ec);
}

std::filesystem::path temp_root() {
  // An empty or relative TMPDIR is ignored.
  if (auto t = env("TMPDIR"); t && !t->empty() && t->front() == '/') return *t;
  return "/tmp";
}

std::filesystem::path private_temp_path() {
  // The effective uid gives each user a separate folder, e.g. uid 1000 gives
  // "orvanel-studio-1000".
  return temp_root() / fmt::format("orvanel-studio-{}", static_cast<unsigned long>(geteuid()));
}

int open_private_dir(const char* path) noexcept {
  const bool created = ::mkdir(path, 0700) == 0;
  // EEXIST is not a failure: the existing entry is opened and checked below.
  if (!created && errno != EEXIST) return -1;
  // O_NOFOLLOW makes the open fail when the final component is a symbolic link.
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Type and owner are checked on the opened descriptor, so the checks apply to the very folder
  // that was opened.
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // A folder we just made may have lost bits to the umask; one found must be closed to others.
  if (created) {
    ::fchmod(fd, 0700);
  } else if ((st.st_mode & 077) != 0) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

std::expected<std::filesystem::path, std::string> private_temp_dir() {
  const auto path = private_temp_path();
  const int fd = open_private_dir(path.c_str());
  if (fd < 0) {
    // errno still holds the failure that open_private_dir set or left behind.
    return std::unexpected(fmt::format("dossier temporaire privé {} inutilisable : {}",
                                       path.string(), file_io::system_text(errno)));
  }
  ::close(fd);
  return path;
}

}  // namespace pixoria::platform::paths
