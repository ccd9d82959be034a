#pragma once
// Fake answers for the file dialogs, for the window tests: PIXORIA_TEST_DIALOG names a text file
// whose lines answer the successive dialogs of the run (a path, or an empty line for a cancelled
// dialog). A dialog of several files takes its paths from one line, separated by tabs; a folder
// dialog takes its line as the folder. Only in builds with the test seams; the run build shows
// the native dialogs.
#include <cstddef>
#include <string_view>

#include "platform/dialogs.hpp"

namespace pixoria::gui {

// The answer of the dialog numbered `index` (from 0) from the answer file's text: its line, with
// a trailing carriage return dropped; an empty line or a line past the end is a cancel.
platform::dialogs::Answer dialog_answer(std::string_view answers, size_t index);
// The answer of the dialog numbered `index` for a request of that kind: for several files, the
// line split at its tabs with empty pieces dropped; for the others, the line as one path.
platform::dialogs::Answers dialog_answers_for(platform::dialogs::Kind kind,
                                              std::string_view answers, size_t index);

#if PIXORIA_TEST_SEAMS
// Installs the fake dialogs when PIXORIA_TEST_DIALOG is set; nothing otherwise.
void install_dialog_seam();
#endif

}  // namespace pixoria::gui
