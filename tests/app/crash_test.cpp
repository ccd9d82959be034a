// The crash report of the real executable: every kind of crash leaves "orv-studio-panique.txt"
// with its message, a newline and the call stack in the user's private temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/child.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class CrashReport : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("pixoria-crash-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    folder_ = root_ / ("orvanel-studio-" + std::to_string(geteuid()));
  }
  void TearDown() override { fs::remove_all(root_); }

  pixoria::testing::ChildResult crash(const std::string& kind) {
    return pixoria::testing::run_child(
        {pixoria::testing::pixoria_binary(), "--mcp-stdio", "--headless"}, "",
        {"TMPDIR=" + root_.string(), "PIXORIA_TEST_CRASH=" + kind,
         // The sanitizers' own reports follow ours; keep them short.
         "ASAN_OPTIONS=handle_abort=0:detect_leaks=0"});
  }

  std::string report() {
    std::ifstream in(folder_ / "orv-studio-panique.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(CrashReport, EachKindOfCrashWritesItsMessageThenTheStack) {
  struct Case {
    std::string kind;
    std::string first_line;
  };
  const Case cases[] = {
      {"fatal", "panicked at "},
      {"throw", "terminate called after throwing an instance of 'std::runtime_error'"},
      {"segv", "Segmentation fault (SIGSEGV) at address 0x10"},
      {"abort", "Aborted (SIGABRT)"},
  };
  // One after the other in the same folder: each report replaces the one before.
  for (const auto& c : cases) {
    auto r = crash(c.kind);
    EXPECT_NE(r.exit_code, 0) << c.kind;  // a crash is no normal end
    const std::string text = report();
    EXPECT_THAT(text, StartsWith(c.first_line)) << c.kind;
    // The call stack follows, one frame a line, naming the executable.
    EXPECT_THAT(text, HasSubstr("pixoria")) << c.kind;
    EXPECT_GT(pixoria::testing::lines_of(text).size(), 3u) << c.kind << "\n" << text;
    if (c.kind == "fatal") {
      EXPECT_THAT(text, HasSubstr("crash.cpp:"));
      EXPECT_THAT(text, HasSubstr("\npanne provoquée pour l'essai\n"));
      EXPECT_THAT(r.err, HasSubstr("panne provoquée pour l'essai"));
    }
    if (c.kind == "throw") {
      EXPECT_THAT(text, HasSubstr("\n  what():  exception provoquée pour l'essai\n"));
    }
  }
  struct stat st;
  ASSERT_EQ(lstat(folder_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CrashReport, AFolderThatIsNotPrivateIsNotWrittenInto) {
  // Someone else's link in the private folder's place: the report is not written through it.
  const fs::path elsewhere = root_ / "ailleurs";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, folder_);
  crash("abort");
  EXPECT_FALSE(fs::exists(elsewhere / "orv-studio-panique.txt"));
  fs::remove(folder_);

  // A folder open to others is refused as well.
  fs::create_directories(folder_);
  fs::permissions(folder_, fs::perms::all);
  crash("abort");
  EXPECT_FALSE(fs::exists(folder_ / "orv-studio-panique.txt"));

  // A report file replaced by a link is not followed.
  fs::permissions(folder_, fs::perms::owner_all);
  const fs::path target = root_ / "cible.txt";
  std::ofstream(target) << "intact";
  fs::create_symlink(target, folder_ / "orv-studio-panique.txt");
  crash("abort");
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "intact");
}

TEST_F(CrashReport, AFifoOrAHardLinkAtItsNameIsReplacedNotWrittenThrough) {
  fs::create_directories(folder_);
  fs::permissions(folder_, fs::perms::owner_all);
  const fs::path name = folder_ / "orv-studio-panique.txt";
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  EXPECT_FALSE(crash("abort").timed_out);
  EXPECT_THAT(report(), StartsWith("Aborted (SIGABRT)"));

  const fs::path other = root_ / "autre.txt";
  std::ofstream(other) << "intact";
  fs::remove(name);
  fs::create_hard_link(other, name);
  crash("abort");
  EXPECT_THAT(report(), StartsWith("Aborted (SIGABRT)"));
  std::ifstream in(other);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "intact");
}

TEST_F(CrashReport, NoCrashNoReport) {
  auto r = crash("");  // the seam does nothing for an unknown kind
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(fs::exists(folder_ / "orv-studio-panique.txt"));
}

}  // namespace
