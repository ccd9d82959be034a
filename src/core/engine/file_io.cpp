#include "core/engine/file_io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

namespace pixoria::file_io {

namespace {

CoreError system_error(int err) { return CoreError::io(system_text(err)); }

CoreError not_regular(std::string_view path) {
  return CoreError::io(fmt::format("{} : pas un fichier ordinaire", path));
}

CoreError too_large(std::string_view path, uint64_t size, uint64_t max_bytes) {
  return CoreError::io(
      fmt::format("{} : fichier trop gros ({} octets, {} au plus)", path, size, max_bytes));
}

// The permission bits of a new file: 0666 less the process's umask, read without changing it
// (umask(2) can only be read by setting it, which would race with other threads creating files).
unsigned new_file_mode() {
  static const unsigned mode = [] {
    unsigned mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Umask:", 0) == 0) {
        mask = unsigned(std::strtoul(line.c_str() + 6, nullptr, 8));
        break;
      }
    }
    return 0666u & ~mask;
  }();
  return mode;
}

// The folder of a path, "." for a bare name.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename itself on the disk; the file is already complete either way
  ::close(fd);
}

}  // namespace

std::string system_text(int err) {
  return fmt::format("{} (os error {})", std::error_code(err, std::generic_category()).message(),
                     err);
}

CoreResult<void> check_path(std::string_view path) {
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f)
      return fail(CoreError::io(
          fmt::format("chemin refusé : il contient un caractère de contrôle (U+{:04X})", u)));
  }
  return {};
}

CoreResult<std::vector<uint8_t>> read_whole(const std::string& path, uint64_t max_bytes) {
  if (auto ok = check_path(path); !ok) return fail(ok.error());
  // Examined before opening, since opening a device can act on it; and again on the open file,
  // which may have been swapped in between. O_NONBLOCK keeps a FIFO from waiting for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(system_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(not_regular(path));
  if (uint64_t(st.st_size) > max_bytes) return fail(too_large(path, st.st_size, max_bytes));
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(system_error(errno));
  auto result = [&]() -> CoreResult<std::vector<uint8_t>> {
    if (::fstat(fd, &st) != 0) return fail(system_error(errno));
    if (!S_ISREG(st.st_mode)) return fail(not_regular(path));
    if (st.st_size < 0 || uint64_t(st.st_size) > max_bytes)
      return fail(too_large(path, st.st_size, max_bytes));
    // The size is a hint: a file that grows meanwhile is read on, up to the cap.
    std::vector<uint8_t> bytes(size_t(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
      if (got == bytes.size()) {
        if (got > max_bytes) return fail(too_large(path, got, max_bytes));
        bytes.resize(std::min<uint64_t>(uint64_t(got) * 2 + 4096, max_bytes + 1));
      }
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(system_error(errno));
      if (n == 0) break;
      got += size_t(n);
    }
    if (got > max_bytes) return fail(too_large(path, got, max_bytes));
    bytes.resize(got);
    return bytes;
  }();
  ::close(fd);
  return result;
}

CoreResult<void> check_replaceable(const std::string& path) {
  if (auto ok = check_path(path); !ok) return ok;
  struct stat st {};
  // Renaming over a FIFO or a device would replace it, and opening one to write may block.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(not_regular(path));
  return {};
}

CoreResult<AtomicFile> AtomicFile::create(const std::string& path, std::string_view suffix) {
  if (auto ok = check_path(path); !ok) return fail(ok.error());
  if (auto ok = check_path(suffix); !ok) return fail(ok.error());
  AtomicFile file;
  file.target_ = path;
  file.mode_ = new_file_mode();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // Renaming over a FIFO or a device would replace it, and opening one to write may block.
    if (!S_ISREG(st.st_mode)) return fail(not_regular(path));
    file.mode_ = st.st_mode & 07777;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char resolved[PATH_MAX];
      if (::realpath(path.c_str(), resolved) != nullptr) file.target_ = resolved;
    }
  }
  std::string name = folder_of(file.target_) + "/.pixoria-XXXXXX";
  name += suffix;
  // mode 0600 until it is complete
  file.fd_ = ::mkostemps(name.data(), int(suffix.size()), O_CLOEXEC);
  if (file.fd_ < 0) return fail(system_error(errno));
  file.temporary_ = std::move(name);
  return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      mode_(other.mode_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)) {
  other.temporary_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    mode_ = other.mode_;
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    other.temporary_.clear();
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

CoreResult<void> AtomicFile::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0 && !error_) error_ = EBADF;
  if (error_) return fail(system_error(error_));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      return fail(system_error(error_));
    }
    done += size_t(n);
  }
  return {};
}

CoreResult<void> AtomicFile::commit() {
  if (fd_ < 0 && !error_) error_ = EBADF;
  if (error_) return fail(system_error(error_));
  int err = 0;
  if (::fsync(fd_) != 0 || ::fchmod(fd_, mode_) != 0) err = errno;
  if (::close(fd_) != 0 && !err) err = errno;
  fd_ = -1;
  if (!err && ::rename(temporary_.c_str(), target_.c_str()) != 0) err = errno;
  if (err) {
    error_ = err;
    discard();
    return fail(system_error(err));
  }
  temporary_.clear();
  sync_folder(folder_of(target_));
  return {};
}

CoreResult<void> write_whole(const std::string& path, std::span<const uint8_t> bytes) {
  auto file = AtomicFile::create(path);
  if (!file) return fail(file.error());
  if (auto ok = file->write(bytes); !ok) return ok;
  return file->commit();
}

}  // namespace pixoria::file_io
