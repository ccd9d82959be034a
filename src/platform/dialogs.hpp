#pragma once
// The platform's native file dialogs: one file, several files, a folder, or a file to save, each
// with a title or named extension filters. All are modal and run on the calling (window) thread;
// never call them while holding a lock.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pixoria::platform::dialogs {

// A named filter: "Images" with its extensions, without the dot.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const Filter&) const = default;
};

enum class Kind : uint8_t { Open, Save, OpenMany, Folder };

// Everything a dialog is asked to show.
struct Request {
  Kind kind = Kind::Open;
  std::vector<Filter> filters;
  std::optional<std::string> title;             // none: the system's own title
  std::optional<std::string> proposed_name;     // save only
  std::optional<std::filesystem::path> folder;  // where it opens; none or empty: its own default
};

// The chosen path, or nothing when the dialog was cancelled or could not be shown.
using Answer = std::optional<std::filesystem::path>;
// The chosen files in the dialog's order; empty when it was cancelled or could not be shown.
using Answers = std::vector<std::filesystem::path>;

// Shows an open-file dialog.
Answer open_file(std::vector<Filter> filters, std::optional<std::string> title = std::nullopt);
// Shows a save-file dialog proposing `proposed_name`.
Answer save_file(std::vector<Filter> filters, std::optional<std::string> proposed_name,
                 std::optional<std::string> title = std::nullopt);

// Shows an open dialog where several files can be chosen at once.
Answers open_files(std::vector<Filter> filters, std::optional<std::string> title = std::nullopt);
// Shows a dialog that chooses a folder.
Answer choose_folder(std::optional<std::string> title = std::nullopt);

// Shows the dialog a request describes (its first file for the several-files kind).
Answer ask(Request request);
// The same, with every file of the several-files kind.
Answers ask_many(Request request);

// Shows `text` in a modal error box titled `title`, drawn by this process itself (no child that
// could outlive it), until the person closes it; nothing where no display can be reached.
void show_error(const std::string& title, const std::string& text);

// Replaces the native dialogs by `backend` (tests answer without a window); an empty function
// brings the native ones back. A single-answer backend answers a several-files dialog with its
// one path; a list backend answers the single kinds with its first path.
using Backend = std::function<Answer(const Request&)>;
using ListBackend = std::function<Answers(const Request&)>;
void set_backend(Backend backend);
void set_list_backend(ListBackend backend);

// The GTK glob patterns of a filter's extensions, "*.iff" in both cases of each letter so that
// "DESSIN.IFF" shows too.
std::vector<std::string> glob_patterns(const Filter& filter);

}  // namespace pixoria::platform::dialogs
