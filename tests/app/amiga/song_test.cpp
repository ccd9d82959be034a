// The song played on the emulated Amiga: the file written for it, the shell batch sent and the
// answers, against the fake Amiga side.
#include "app/amiga/song.hpp"

#include <gtest/gtest.h>

#include "core/tracker/mod_file.hpp"
#include "support/fake_amiga.hpp"
#include "support/files.hpp"
#include "support/mcp_tools.hpp"

namespace pixoria::amiga {
namespace {

namespace fs = std::filesystem;
using test::FakeAmiga;

TEST(ModAmiga, FileNames) {
  // Worked rules: lowercase ASCII letters and digits are kept. Each other character becomes one
  // '-', and dashes at either end are trimmed ("Été 1985" gives "t--1985", and "../../x" gives
  // "x"). A name left empty becomes "ia", and names are cut to 24 characters. Unicode lowercasing
  // applies first, so the Kelvin sign gives 'k', and 'İ' gives 'i' plus a dash for its combining
  // dot.
  const std::pair<std::string, std::string> cases[] = {
      {"Mon Tube!", "mon-tube"},
      {"Été 1985", "t--1985"},
      {"", "ia"},
      {"!?... éà", "ia"},
      {std::string(40, 'A'), std::string(24, 'a')},
      {"a;b`c\nd..e", "a-b-c-d--e"},
      {"\u212Aelvin", "kelvin"},
      {"\u0130stanbul", "i-stanbul"},
      {"../../x", "x"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(mod_file_name(name), file) << name;
}

struct SongRig {
  // dir is declared first, so it exists before bridge uses its path. The fake Amiga answers every
  // shell batch with the given output.
  explicit SongRig(std::string output)
      : state(test::lores()),
        bridge(dir.path() / "hd" / "mcp"),
        amiga(bridge.folder, {.shell_output = [output](const auto&) { return output; }}) {
    // This title gives the file name t--1985.mod used by the tests below.
    state->module.lock()->song.title = "Été 1985";
  }
  test::TempDir dir;
  std::shared_ptr<SharedState> state;
  AmigaBridge bridge;
  FakeAmiga amiga;
};

// The Amiga writes its hard disk too: a link it left under the song's name is replaced.
TEST(ModAmiga, LinkUnderTheSongsNameIsReplaced) {
  SongRig rig("3\n");
  const test::TempDir mine;
  test::write_bytes(mine.file("own"), {'m', 'i', 'n', 'e'});
  const fs::path song = rig.dir.path() / "hd" / "musique" / "t--1985.mod";
  fs::create_directories(song.parent_path());
  // A link stands where the song file goes; writing must replace the link rather than write
  // through it.
  fs::create_symlink(mine.file("own"), song);
  ASSERT_TRUE(mod_amiga(*rig.state, rig.bridge, std::nullopt, false));
  EXPECT_EQ(test::read_text(mine.file("own")), "mine");
  EXPECT_EQ(fs::symlink_status(song).type(), fs::file_type::regular);
  EXPECT_EQ(test::read_bytes(song.string()), tracker::write_mod(rig.state->module.lock()->song));
}

TEST(ModAmiga, PlayWritesTheSongAndStartsThePlayer) {
  // The Status output "3" counts as started even with spaces and CRLF around it.
  SongRig rig("  3 \r\n");
  auto report = mod_amiga(*rig.state, rig.bridge, std::nullopt, false);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report, "« Été 1985 » joue sur Paula (PIXORIA:musique/t--1985.mod)");
  EXPECT_EQ(rig.state->last_message(), "musique : l'Amiga joue le module");
  EXPECT_EQ(test::read_bytes((rig.dir.path() / "hd" / "musique" / "t--1985.mod").string()),
            tracker::write_mod(rig.state->module.lock()->song));
  // The sequence: break the player under both names, wait, start it in the background with no
  // console, wait, then ask Status whether it runs.
  EXPECT_EQ(rig.amiga.batches(),
            (std::vector<std::vector<std::string>>{
                {"Break `Status COMMAND=DEVud`", "Break `Status COMMAND=C:DEVud`", "Wait 1",
                 "Run <NIL: >NIL: C:DEVud PIXORIA:musique/t--1985.mod", "Wait 2",
                 "Status COMMAND=C:DEVud"}}));
}

TEST(ModAmiga, PlayerThatDoesNotStartAndStop) {
  // No number in the Status output: the error quotes the first non-blank line. The file is still
  // written, but no message is logged.
  SongRig rig("\r\nrien\n");
  auto failed = mod_amiga(*rig.state, rig.bridge, "Mon Tube!", false);
  EXPECT_EQ(failed.error(), "DEVud n'a pas démarré : rien");
  EXPECT_TRUE(fs::exists(rig.dir.path() / "hd" / "musique" / "mon-tube.mod"));
  EXPECT_EQ(rig.state->last_message(), "");

  SongRig stop("");
  // Stopping sends only the two breaks and writes no file or folder.
  EXPECT_EQ(mod_amiga(*stop.state, stop.bridge, "x", true).value(), "musique arrêtée");
  EXPECT_EQ(stop.amiga.batches(),
            (std::vector<std::vector<std::string>>{
                {"Break `Status COMMAND=DEVud`", "Break `Status COMMAND=C:DEVud`"}}));
  EXPECT_FALSE(fs::exists(stop.dir.path() / "hd" / "musique"));
}

TEST(ModAmiga, UnwritableFileSendsNothing) {
  SongRig rig("1");
  // A plain file where the folder belongs makes the write fail with the system error, and nothing
  // is sent to the Amiga.
  test::write_bytes((rig.dir.path() / "hd" / "musique").string(), {});  // a file, not a folder
  auto failed = mod_amiga(*rig.state, rig.bridge, std::nullopt, false);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  EXPECT_TRUE(rig.amiga.batches().empty());
}

}  // namespace
}  // namespace pixoria::amiga
