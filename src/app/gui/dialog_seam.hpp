#pragma once
// Fake answers for the file dialogs and the questions, for the window tests: PIXORIA_TEST_DIALOG
// names a text file whose lines answer the successive dialogs of the run (a path, or an empty line
// for a cancelled dialog). A dialog of several files takes its paths from one line, separated by
// tabs; a folder dialog takes its line as the folder. Only in builds with the test seams; the run
// build shows the native dialogs.
#include <cstddef>
#include <string_view>

#include "app/gui/unsaved.hpp"
#include "platform/dialogs.hpp"

namespace pixoria::gui {

// The answer of the dialog numbered `index` (from 0) from the answer file's text: its line, with
// a trailing carriage return dropped; an empty line or a line past the end is a cancel.
platform::dialogs::Answer dialog_answer(std::string_view answers, size_t index);
// The answer of the dialog numbered `index` for a request of that kind: for several files, the
// line split at its tabs with empty pieces dropped; for the others, the line as one path.
platform::dialogs::Answers dialog_answers_for(platform::dialogs::Kind kind,
                                              std::string_view answers, size_t index);

// The answer to the question numbered `index` (from 0) from the answer file's text: a line equal
// to the question's cancel button cancels; any other line, an empty one or none goes on, as the
// window went on before it asked.
bool question_answer(std::string_view answers, size_t index, const Question& question);

#if PIXORIA_TEST_SEAMS
// Installs the fake dialogs when PIXORIA_TEST_DIALOG is set; nothing otherwise.
void install_dialog_seam();
// Answers the window's questions in every window test (PIXORIA_TEST_QUESTION or
// PIXORIA_TEST_SETTLED set), so that none waits on the window's modal: the lines of the
// PIXORIA_TEST_QUESTION file answer the questions in turn, and each question asked is appended
// with its answer to that file's name followed by ".log" ("text\tbutton"). A test that looks at
// the modal itself sets PIXORIA_TEST_REAL_QUESTION, and nothing is installed.
void install_question_seam();
#endif

}  // namespace pixoria::gui
