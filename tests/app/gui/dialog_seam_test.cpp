// The fake dialog answers of the window tests: one line per dialog, an empty line or a missing one
// a cancel.
#include "app/gui/dialog_seam.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using pixoria::gui::dialog_answer;

// dialog_answer takes line `index` of the answers and drops a trailing carriage return. An empty
// line or a line past the end gives no answer. A last line without a newline still counts. Spaces,
// backslashes and accented letters are kept as they are.
TEST(DialogSeam, EachDialogTakesItsOwnLine) {
  struct Case {
    const char* answers;
    size_t index;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/tmp/a.png\n/tmp/b.iff\n", 0, "/tmp/a.png"},
      {"/tmp/a.png\n/tmp/b.iff\n", 1, "/tmp/b.iff"},
      {"/tmp/a.png\n/tmp/b.iff\n", 2, std::nullopt},
      {"/tmp/a.png\n\n/tmp/c.iff", 1, std::nullopt},
      {"/tmp/a.png\n\n/tmp/c.iff", 2, "/tmp/c.iff"},
      {"C:\\dessins\\é t.iff\r\n", 0, "C:\\dessins\\é t.iff"},
      {"\r\n", 0, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = dialog_answer(c.answers, c.index);
    SCOPED_TRACE(std::string(c.answers) + " #" + std::to_string(c.index));
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->string(), *c.want);
    }
  }
}

TEST(DialogSeam, SeveralFilesSplitAtTabsAndAFolderTakesItsLine) {
  using pixoria::platform::dialogs::Kind;
  struct Case {
    Kind kind;
    const char* answers;
    size_t index;
    std::vector<std::string> want;
  };
  // OpenMany splits its line at tabs and drops the empty pieces that leading, doubled or trailing
  // tabs leave, so "\t\t\n" gives an empty list. Folder and Open take the whole line, so a space
  // or a tab inside a path stays. A missing line gives an empty list.
  const Case cases[] = {
      {Kind::OpenMany, "/tmp/a.png\t/tmp/b c.png\n", 0, {"/tmp/a.png", "/tmp/b c.png"}},
      {Kind::OpenMany, "x\n\t/tmp/a.png\t\t/tmp/b.png\t\r\n", 1, {"/tmp/a.png", "/tmp/b.png"}},
      {Kind::OpenMany, "/tmp/seul.png", 0, {"/tmp/seul.png"}},
      {Kind::OpenMany, "\n", 0, {}},
      {Kind::OpenMany, "\t\t\n", 0, {}},
      {Kind::Folder, "/tmp/a.png\n/tmp/sortie de jeu\n", 1, {"/tmp/sortie de jeu"}},
      {Kind::Folder, "/tmp/a.png\n", 1, {}},
      {Kind::Open, "/tmp/a\tb.png\n", 0, {"/tmp/a\tb.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answers) + " #" + std::to_string(c.index));
    std::vector<std::string> got;
    for (const auto& p : pixoria::gui::dialog_answers_for(c.kind, c.answers, c.index)) {
      got.push_back(p.string());
    }
    EXPECT_EQ(got, c.want);
  }
}

#if PIXORIA_TEST_SEAMS
// The dialogs as the window calls them, answered through PIXORIA_TEST_DIALOG: one line each, in
// the order the dialogs of every kind are shown.
TEST(DialogSeam, TheAnswerFileServesEveryKindInTurn) {
  namespace dialogs = pixoria::platform::dialogs;
  // The process id in the name keeps test runs started at the same time from sharing one answer
  // file.
  const auto file =
      std::filesystem::temp_directory_path() / ("dialog_seam_" + std::to_string(getpid()) + ".txt");
  {
    // The stream closes at the end of its block, so the answers are written out before the seam is
    // installed and asked.
    std::ofstream out(file);
    out << "/tmp/a.png\t/tmp/b.png\n/tmp/sortie\n\n/tmp/dessin.iff\n";
  }
  setenv("PIXORIA_TEST_DIALOG", file.c_str(), 1);
  pixoria::gui::install_dialog_seam();
  const dialogs::Answers many = dialogs::open_files({{"Images", {"png"}}});
  const dialogs::Answer folder = dialogs::choose_folder("Dossier de sortie");
  const dialogs::Answers cancelled = dialogs::open_files({});
  const dialogs::Answer saved = dialogs::save_file({}, "dessin.iff");
  const dialogs::Answer past_the_end = dialogs::open_file({});
  // The backend, the variable and the file are cleared before any ASSERT can return early and
  // leave them behind.
  dialogs::set_backend(nullptr);
  unsetenv("PIXORIA_TEST_DIALOG");
  std::filesystem::remove(file);
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(many[1], "/tmp/b.png");
  EXPECT_EQ(folder, std::optional<std::filesystem::path>("/tmp/sortie"));
  EXPECT_TRUE(cancelled.empty());
  EXPECT_EQ(saved, std::optional<std::filesystem::path>("/tmp/dessin.iff"));
  EXPECT_FALSE(past_the_end);
}
#endif

// A backend of one answer serves a several-files dialog with that one path; a list backend
// serves the single dialogs with its first.
TEST(DialogSeam, BackendsOfEitherShapeAnswerEveryKind) {
  namespace dialogs = pixoria::platform::dialogs;
  // A single-answer backend: open_files wraps its one path into a one-element list.
  dialogs::set_backend([](const dialogs::Request&) { return dialogs::Answer("/tmp/un.png"); });
  EXPECT_EQ(dialogs::open_files({}), (dialogs::Answers{"/tmp/un.png"}));
  dialogs::set_list_backend([](const dialogs::Request&) {
    return dialogs::Answers{"/tmp/premier", "/tmp/second"};
  });
  // A list backend answering a single dialog hands over only its first path.
  EXPECT_EQ(dialogs::choose_folder(), std::optional<std::filesystem::path>("/tmp/premier"));
  dialogs::set_list_backend([](const dialogs::Request&) { return dialogs::Answers{}; });
  // An empty list turns a single dialog into a cancel.
  EXPECT_FALSE(dialogs::open_file({}));
  dialogs::set_backend(nullptr);
}

}  // namespace
