#pragma once
// The platform's native file dialogs: open and save, each with named extension filters. Both are
// modal and run on the calling (window) thread; never call them while holding a lock.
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

enum class Kind : uint8_t { Open, Save };

// Everything a dialog is asked to show.
struct Request {
  Kind kind = Kind::Open;
  std::vector<Filter> filters;
  std::optional<std::string> title;          // none: the system's own title
  std::optional<std::string> proposed_name;  // save only
  std::optional<std::filesystem::path> folder;  // where it opens; none or empty: its own default
};

// The chosen path, or nothing when the dialog was cancelled or could not be shown.
using Answer = std::optional<std::filesystem::path>;

// Shows an open-file dialog.
Answer open_file(std::vector<Filter> filters, std::optional<std::string> title = std::nullopt);
// Shows a save-file dialog proposing `proposed_name`.
Answer save_file(std::vector<Filter> filters, std::optional<std::string> proposed_name,
                 std::optional<std::string> title = std::nullopt);

// Shows the dialog a request describes.
Answer ask(Request request);

// Replaces the native dialogs by `backend` (tests answer without a window); an empty function
// brings the native ones back.
using Backend = std::function<Answer(const Request&)>;
void set_backend(Backend backend);

// The GTK glob patterns of a filter's extensions, "*.iff" in both cases of each letter so that
// "DESSIN.IFF" shows too.
std::vector<std::string> glob_patterns(const Filter& filter);

}  // namespace pixoria::platform::dialogs
