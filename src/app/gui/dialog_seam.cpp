/*
 * Reads scripted answers for file and question dialogs from a text in which line n answers the
 * n-th dialog shown. dialog_answer picks a line, several_files splits it on tabs for multi-file
 * opening, and question_answer turns it into go on or stop. In builds with PIXORIA_TEST_SEAMS, the
 * install functions register backends that reread the file named by an environment variable at
 * each call and count calls with a shared counter.
 */
#include "app/gui/dialog_seam.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/engine/file_io.hpp"

namespace pixoria::gui {

platform::dialogs::Answer dialog_answer(std::string_view answers, size_t index) {
  // Each pass skips one newline. An index past the last line gives no answer, a trailing carriage
  // return is removed, and an empty line also answers nothing.
  size_t start = 0;
  for (size_t line = 0; line < index; ++line) {
    const size_t end = answers.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
  if (start >= answers.size()) return std::nullopt;
  // On the last line, find returns npos, and substr clamps that length to the end of the text.
  std::string_view text = answers.substr(start, answers.find('\n', start) - start);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::filesystem::path(std::string(text));
}

namespace {

platform::dialogs::Answers several_files(std::string_view answers, size_t index) {
  platform::dialogs::Answers out;
  const platform::dialogs::Answer line = dialog_answer(answers, index);
  if (!line) return out;
  const std::string text = line->string();
  size_t start = 0;
  // The <= takes the piece after the last tab, and empty pieces are skipped, so "a\t\tb" gives a
  // and b.
  while (start <= text.size()) {
    size_t end = text.find('\t', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

platform::dialogs::Answers dialog_answers_for(platform::dialogs::Kind kind,
                                              std::string_view answers, size_t index) {
  if (kind == platform::dialogs::Kind::OpenMany) return several_files(answers, index);
  platform::dialogs::Answer one = dialog_answer(answers, index);
  if (!one) return {};
  return {std::move(*one)};
}

bool question_answer(std::string_view answers, size_t index, const Question& question) {
  const platform::dialogs::Answer line = dialog_answer(answers, index);
  // Only an answer equal to the cancel label stops; a missing or different line goes on.
  return !(line && line->string() == question.cancel);
}

#if PIXORIA_TEST_SEAMS
namespace {

// An answer file is a few lines: anything longer is not one.
constexpr size_t kMaxAnswerBytes = 1 << 20;

// The file is read again at each dialog, so that a test may write the next answer late; one
// that cannot be read answers nothing.
std::string read_answers(const std::string& path) {
  const auto bytes = file_io::read_whole(path, kMaxAnswerBytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

void install_dialog_seam() {
  const char* file = std::getenv("PIXORIA_TEST_DIALOG");
  if (file == nullptr || *file == '\0') return;
  // The shared counter advances on every dialog, answered or not, so line n always matches the
  // n-th dialog.
  auto shown = std::make_shared<size_t>(0);
  platform::dialogs::set_list_backend(
      [path = std::string(file), shown](const platform::dialogs::Request& request) {
        return dialog_answers_for(request.kind, read_answers(path), (*shown)++);
      });
}

void install_question_seam() {
  const char* file = std::getenv("PIXORIA_TEST_QUESTION");
  const char* settled = std::getenv("PIXORIA_TEST_SETTLED");
  const bool answered = file != nullptr && *file != '\0';
  // Setting this variable leaves the real question dialog in place.
  if (const char* real = std::getenv("PIXORIA_TEST_REAL_QUESTION"); real != nullptr && *real)
    return;
  // With only the settled variable set, the answerer has no file, reads empty answers and so
  // always goes on.
  if (!answered && (settled == nullptr || *settled == '\0')) return;
  auto asked = std::make_shared<size_t>(0);
  set_answerer([path = answered ? std::string(file) : std::string(), asked](const Question& q) {
    const std::string answers = path.empty() ? std::string() : read_answers(path);
    const bool go_on = question_answer(answers, (*asked)++, q);
    // Each question is appended to the log next to the file, with its text, a tab and the label
    // chosen.
    if (!path.empty()) {
      if (std::FILE* log = std::fopen((path + ".log").c_str(), "a")) {
        const std::string line = q.text + "\t" + (go_on ? q.confirm : q.cancel) + "\n";
        std::fwrite(line.data(), 1, line.size(), log);
        std::fclose(log);
      }
    }
    return go_on;
  });
}
#endif

}  // namespace pixoria::gui
