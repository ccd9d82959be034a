// The settings file and the folders found from it, and the bridge folder.
#include "app/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/amiga/bridge.hpp"

namespace {

namespace fs = std::filesystem;
using pixoria::settings::ini_value;
using pixoria::settings::load_settings;

// Each case pins one rule: the key matches case-insensitively but only in full; the value is cut
// at the first "=", trimmed and unquoted, and an empty result counts as absent; lines without "=",
// comment lines and section headers never match; the first matching line wins over later ones.
TEST(IniValue, ReadsTheFirstMatchingLine) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"atelier=C:\\atelier", "C:\\atelier"},
      {"  ATELIER  =  /srv/atelier  \r\nautre=1", "/srv/atelier"},
      {"\u00a0Atelier\u3000= x\u2003", "x"},  // Unicode white space trimmed
      {"atelier=\"/a b/c\"", "/a b/c"},
      {"atelier=\"\" /a b \"\"", " /a b "},  // quotes go, the spaces inside stay
      {"atelier=", std::nullopt},
      {"atelier=   \"\"  ", std::nullopt},
      {"atelierx=/a\nateli=/b", std::nullopt},
      {"# atelier=/a", std::nullopt},
      {"[section]\natelier=/a=b\natelier=/second", "/a=b"},
      {"sans egal\natelier=/dernier", "/dernier"},
      {"", std::nullopt},
  };
  // Streaming the input text makes a failure name the case that broke.
  for (const auto& c : cases) EXPECT_EQ(ini_value(c.text, "atelier"), c.value) << c.text;
}

// Each test gets its own folder under the system temp directory, named from the process id and the
// test name, so parallel processes and tests never share files.
class Workshop : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("pixoria-settings-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that stopped before TearDown.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Creates the whole chain of folders and returns its full path; callers append a file name that
  // is never created, such as the executable.
  fs::path dir(const fs::path& rel) {
    fs::create_directories(root_ / rel);
    return root_ / rel;
  }
  void write(const fs::path& rel, const std::string& text) {
    // Binary mode writes the bytes unchanged, so "\r\n" and the invalid "\xff" reach the reader as
    // given.
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  fs::path root_;
};

// With no settings file, the search climbs from atelier/outils/bin and stops at root_/atelier, the
// ancestor holding amiga/moteur-shmup; without a winuae line no emulator folder is set.
TEST_F(Workshop, AnExecutableInsideAWorkshopFindsIt) {
  dir("atelier/amiga/moteur-shmup");
  const fs::path exe = dir("atelier/outils/bin") / "pixoria";
  auto s = load_settings(exe);
  EXPECT_EQ(s.atelier, root_ / "atelier");
  EXPECT_FALSE(s.winuae);
  // An empty line in the file counts as absent: the walk still runs.
  write("atelier/outils/bin/orvanel-studio.ini", "atelier=\n");
  EXPECT_EQ(load_settings(exe).atelier, root_ / "atelier");
}

// A folder named in the file is accepted when it has an amiga subfolder, even though the climb
// would have found root_/atelier.
TEST_F(Workshop, TheFileDecidesAndIsNotReplacedByTheWalk) {
  dir("atelier/amiga/moteur-shmup");
  const fs::path bin = dir("atelier/bin");
  dir("ailleurs/amiga");
  dir("vide");
  write("atelier/bin/orvanel-studio.ini", "ATELIER = \"" + (root_ / "ailleurs").string() + "\"\n");
  EXPECT_EQ(load_settings(bin / "pixoria").atelier, root_ / "ailleurs");
  // A named folder without "amiga" leaves no workshop at all.
  write("atelier/bin/orvanel-studio.ini", "atelier=" + (root_ / "vide").string());
  EXPECT_FALSE(load_settings(bin / "pixoria").atelier);
  // A file that is not UTF-8 is read as empty.
  write("atelier/bin/orvanel-studio.ini", "atelier=" + (root_ / "vide").string() + "\xff");
  EXPECT_EQ(load_settings(bin / "pixoria").atelier, root_ / "atelier");
}

// The emulator folder counts only once winuae64.exe inside it is a regular file; two bytes of
// content suffice.
TEST_F(Workshop, WinuaeNeedsItsExecutable) {
  const fs::path bin = dir("bin");
  const fs::path winuae = dir("WinUAE");
  write("bin/orvanel-studio.ini", "winuae=" + winuae.string() + "\n");
  EXPECT_FALSE(load_settings(bin / "pixoria").winuae);
  dir("WinUAE/winuae64.exe");  // a folder of that name is not the program
  EXPECT_FALSE(load_settings(bin / "pixoria").winuae);
  fs::remove(winuae / "winuae64.exe");
  write("WinUAE/winuae64.exe", "MZ");
  EXPECT_EQ(load_settings(bin / "pixoria").winuae, winuae);
}

// Each kind of outside run has its limit: a whole number of seconds from its line, else the
// default; the limit names the line that changes it.
TEST_F(Workshop, RunTimeLimitsComeFromTheirLines) {
  using pixoria::settings::RunKind;
  using pixoria::settings::time_limit;
  using std::chrono::milliseconds;
  const fs::path bin = dir("bin");
  // Case by case: "5" gives 5 s, "0" falls back to the 10 minute ffmpeg default, "12 s" falls back
  // to 30 minutes, and the quoted "90" gives 90 s.
  write("bin/orvanel-studio.ini",
        "LIMITE_MODELE = 5\nlimite_ffmpeg=0\nlimite_atelier = 12 s\nlimite_capture=\"90\"\n");
  const auto s = load_settings(bin / "pixoria");
  EXPECT_EQ(time_limit(s, RunKind::Model).duration, milliseconds(5000));
  EXPECT_EQ(time_limit(s, RunKind::Ffmpeg).duration, milliseconds(10 * 60 * 1000));
  EXPECT_EQ(time_limit(s, RunKind::Workshop).duration, milliseconds(30 * 60 * 1000));
  EXPECT_EQ(time_limit(s, RunKind::Capture).duration, milliseconds(90 * 1000));
  EXPECT_EQ(time_limit(s, RunKind::Model).setting,
            "réglage limite_modele de orvanel-studio.ini, en secondes");
  // With no file at all the defaults hold: 30 minutes for the model, 60 seconds for a capture.
  const auto none = load_settings(dir("vide") / "pixoria");
  EXPECT_EQ(time_limit(none, RunKind::Model).duration, milliseconds(30 * 60 * 1000));
  EXPECT_EQ(time_limit(none, RunKind::Capture).duration, milliseconds(60 * 1000));
}

// An explicit folder wins outright; otherwise an existing amiga/hd/mcp above the executable is
// taken, nearest first, then one under the workshop, then one beside the executable.
TEST_F(Workshop, BridgeFolderSources) {
  using pixoria::amiga::bridge_folder_from;
  const fs::path bin = dir("a/b/bin");
  const fs::path exe = bin / "pixoria";
  const fs::path atelier = root_ / "atelier";
  EXPECT_EQ(bridge_folder_from(std::string("/pont/tel/quel"), exe, atelier), "/pont/tel/quel");
  EXPECT_EQ(bridge_folder_from(std::nullopt, exe, atelier), atelier / "amiga/hd/mcp");
  EXPECT_EQ(bridge_folder_from(std::nullopt, exe, std::nullopt), bin / "amiga/hd/mcp");
  // Only a/amiga/hd/mcp exists here, two levels above bin, and it beats the workshop path.
  const fs::path far = dir("a/amiga/hd/mcp");
  EXPECT_EQ(bridge_folder_from(std::nullopt, exe, atelier), far);
  const fs::path near = dir("a/b/amiga/hd/mcp");
  EXPECT_EQ(bridge_folder_from(std::nullopt, exe, atelier), near);
  // An empty executable path leaves a relative result.
  EXPECT_EQ(bridge_folder_from(std::nullopt, "", std::nullopt), "amiga/hd/mcp");
}

}  // namespace
