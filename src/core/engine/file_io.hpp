#pragma once
// Whole files in and out, the one way the program reads and writes them.
//
// Reading takes regular files only: the path is examined before it is opened and the open file
// again, so that a FIFO, a terminal or a device is refused at once instead of blocking or being
// read without end, and a file larger than the caller's cap is refused by its size before a byte
// is read. Writing goes to a temporary file in the target's folder (created 0600), flushed to the
// disk, given the target's mode and renamed over the target: a write that fails half-way (disk
// full, quota, file-size limit) leaves the old file byte for byte as it was.
//
//   auto bytes = file_io::read_whole(path);                 // pictures: 512 MiB at most
//   auto font = file_io::read_whole(path, kMaxFontBytes);
//   if (auto ok = file_io::write_whole(path, bytes); !ok) ...
//
// Failures are file errors (`CoreError::io`) whose system part is "<message> (os error <code>)",
// as in "fichier : No such file or directory (os error 2)".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/error.hpp"

namespace pixoria::file_io {

// The largest picture file read.
inline constexpr uint64_t kMaxPictureBytes = uint64_t{512} << 20;
// The largest module or sound file read.
inline constexpr uint64_t kMaxSoundBytes = uint64_t{1} << 30;

// The system's message for the error code and the code: "No such file or directory (os error 2)".
std::string system_text(int err);

// Refuses an empty path and a path holding a control character (NUL, line feed, ...): the system
// would open another path than the one the program examined, or a log line would be split.
CoreResult<void> check_path(std::string_view path);

// Refuses a path with control characters and a target that exists but is not a regular file (a
// symbolic link is followed): what may be written over by a temporary renamed onto it.
CoreResult<void> check_replaceable(const std::string& path);

// The whole regular file, of at most `max_bytes`.
CoreResult<std::vector<uint8_t>> read_whole(const std::string& path,
                                            uint64_t max_bytes = kMaxPictureBytes);

// A file that appears at its path whole or not at all. Bytes go to a temporary file beside the
// target; commit() puts it in place. Destroyed without a successful commit(), the temporary is
// removed and the target stays as it was.
class AtomicFile {
 public:
  // Refuses a path with control characters and a target that exists but is not a regular file;
  // a symbolic link is followed, so that the file it names is replaced. The temporary's name
  // ends with `suffix` (an outside program that fills it may choose its format by the name).
  static CoreResult<AtomicFile> create(const std::string& path, std::string_view suffix = {});
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Appends; after a failure every later write and the commit fail with the first error.
  CoreResult<void> write(std::span<const uint8_t> bytes);
  // Flushes to the disk, gives the mode and renames over the target.
  CoreResult<void> commit();
  // Where the bytes go until the commit, for an outside program that writes them itself.
  const std::string& temporary_path() const { return temporary_; }

 private:
  AtomicFile() = default;
  void discard();

  int fd_ = -1;
  int error_ = 0;  // the first failed write's code
  unsigned mode_ = 0;
  std::string target_;
  std::string temporary_;
};

// `bytes` as the whole content of the file at `path`, through an AtomicFile.
CoreResult<void> write_whole(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace pixoria::file_io
