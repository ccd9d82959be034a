// Whole files: what reading refuses without waiting, and writes that leave the old file whole.
#include "core/engine/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/file_limit.hpp"
#include "support/files.hpp"

namespace {

using namespace pixoria;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;
namespace fs = std::filesystem;

// The names in a folder, so that a test sees a temporary left behind.
std::vector<std::string> names_in(const fs::path& dir) {
  // Sorted, so the comparisons below do not depend on the order in which the directory lists its
  // entries.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A success becomes its byte count, so one string column holds both outcomes; the cap defaults to
// the limit for pictures.
std::string read_error(const std::string& path, uint64_t cap = file_io::kMaxPictureBytes) {
  auto r = file_io::read_whole(path, cap);
  return r ? "<read " + std::to_string(r->size()) + " bytes>" : r.error().text();
}

// A file exactly at its cap is read. /proc/self/status reports a size of 0 yet is read to its end,
// so the reported size does not bound the read.
TEST(ReadWhole, RegularFilesUpToTheCap) {
  TempDir dir;
  write_bytes(dir.file("four"), {1, 2, 3, 4});
  write_bytes(dir.file("empty"), {});
  EXPECT_EQ(file_io::read_whole(dir.file("four"), 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(file_io::read_whole(dir.file("empty")), std::vector<uint8_t>{});
  // A file of unknown size (st_size 0) is read on to its end.
  auto status = file_io::read_whole("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(std::string(status->begin(), status->end()).find("Umask:"), std::string::npos);

  // Past the cap by its size, read or not: a sparse file costs no disk.
  const std::string huge = dir.file("huge");
  const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // ftruncate to the cap plus one makes a sparse file with no data blocks, refused by size alone:
  // 536870913 bytes against a cap of 536870912.
  ASSERT_EQ(::ftruncate(fd, off_t(file_io::kMaxPictureBytes) + 1), 0);
  ::close(fd);

  // Missing paths give the system text without the path, while the reader's own refusals name it.
  // A directory, /dev/zero and /dev/null are not regular files, and a NUL or a newline in the path
  // is refused with its code point.
  struct Case {
    std::string path;
    uint64_t cap;
    std::string text;
  } cases[] = {
      {dir.file("four"), 3,
       "fichier : " + dir.file("four") + " : fichier trop gros (4 octets, 3 au plus)"},
      {huge, file_io::kMaxPictureBytes,
       "fichier : " + huge + " : fichier trop gros (536870913 octets, 536870912 au plus)"},
      {dir.file("absent"), 10, "fichier : No such file or directory (os error 2)"},
      {dir.file("absent/x"), 10, "fichier : No such file or directory (os error 2)"},
      {dir.file("four/x"), 10, "fichier : Not a directory (os error 20)"},
      {dir.path().string(), 10, "fichier : " + dir.path().string() + " : pas un fichier ordinaire"},
      {"/dev/zero", 10, "fichier : /dev/zero : pas un fichier ordinaire"},
      {"/dev/null", 10, "fichier : /dev/null : pas un fichier ordinaire"},
      {std::string("four\0.png", 9), 10,
       "fichier : chemin refusé : il contient un caractère de contrôle (U+0000)"},
      {dir.file("a\nb"), 10,
       "fichier : chemin refusé : il contient un caractère de contrôle (U+000A)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.path, c.cap), c.text) << c.path;
}

// Opening a FIFO for reading blocks until a writer appears, so the read runs on its own thread. If
// it still waits after 30 seconds, a non-blocking writer is opened so that the blocked open
// returns and get() can finish.
TEST(ReadWhole, AFifoIsRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { return read_error(fifo); });
  if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the read waits on the FIFO";
    // Give the blocked open its writer, so that the test still ends.
    const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
  }
  EXPECT_EQ(reading.get(), "fichier : " + fifo + " : pas un fichier ordinaire");
}

// A new file gets the same permissions as one opened plainly with 0666 under the process umask,
// and replacing a file keeps its 0640. Writing through a symlink replaces the file it names, and
// the final listing shows no temporary left behind.
TEST(WriteWhole, ReplacesWholeKeepsTheModeAndFollowsLinks) {
  TempDir dir;
  const std::string path = dir.file("a.bin");
  ASSERT_TRUE(file_io::write_whole(path, std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{1, 2, 3}));
  // A new file gets the mode any new file gets here, not the temporary's 0600.
  const std::string plain = dir.file("plain");
  ::close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0666));
  EXPECT_EQ(fs::status(path).permissions(), fs::status(plain).permissions());

  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(file_io::write_whole(path, std::vector<uint8_t>{9}));
  EXPECT_EQ(read_bytes(path), std::vector<uint8_t>{9});
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));

  // Through a link the file it names is replaced; the link stays.
  fs::create_symlink(path, dir.file("link"));
  ASSERT_TRUE(file_io::write_whole(dir.file("link"), std::vector<uint8_t>{7, 7}));
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{7, 7}));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.bin", "link", "plain"}));
}

// Each refusal leaves the target as it was. The FIFO is still a FIFO and /dev/null is still a
// character device. The path cut at its NUL creates no x.png in the working directory, and the
// folder holds only fifo and sub.
TEST(WriteWhole, RefusalsLeaveEverythingAsItWas) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.file("sub"));
  const std::vector<uint8_t> bytes{1, 2, 3};
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {fifo, "fichier : " + fifo + " : pas un fichier ordinaire"},
      {dir.file("sub"), "fichier : " + dir.file("sub") + " : pas un fichier ordinaire"},
      {"/dev/null", "fichier : /dev/null : pas un fichier ordinaire"},
      {dir.file("no/such.bin"), "fichier : No such file or directory (os error 2)"},
      {std::string("x.png\0.iff", 10),
       "fichier : chemin refusé : il contient un caractère de contrôle (U+0000)"},
      {dir.file("tab\there"),
       "fichier : chemin refusé : il contient un caractère de contrôle (U+0009)"},
  };
  for (const Case& c : cases) {
    auto r = file_io::write_whole(c.path, bytes);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().text(), c.text);
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_FALSE(fs::exists("x.png"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fifo", "sub"}));
}

TEST(WriteWhole, AWriteCutShortLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.file("old.bin");
  const std::vector<uint8_t> old(100, 42);
  write_bytes(path, old);
  // With the process file size limit at 1000 bytes, writing 5000 fails with error 27. The old 100
  // bytes stay, and no temporary is left beside them.
  const auto answer = test::under_file_size_limit(
      1000, [&] { return file_io::write_whole(path, std::vector<uint8_t>(5000, 7)); });
  EXPECT_EQ(answer, "fichier : File too large (os error 27)");
  EXPECT_EQ(read_bytes(path), old);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old.bin"});

  // An AtomicFile dropped before its commit leaves the target as it was.
  {
    // An AtomicFile that is written to but dropped without a commit leaves the target untouched
    // and no temporary in the folder.
    auto file = file_io::AtomicFile::create(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::vector<uint8_t>{1}));
  }
  EXPECT_EQ(read_bytes(path), old);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old.bin"});
}

// system_text is the C library's message followed by the errno in parentheses.
TEST(SystemText, MessageAndCode) {
  EXPECT_EQ(file_io::system_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(file_io::system_text(ENOSPC), "No space left on device (os error 28)");
}

}  // namespace
