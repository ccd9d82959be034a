#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

#include <mutex>
#include <utility>

#include "core/engine/ascii.hpp"

namespace pixoria::platform::dialogs {
namespace {

std::mutex g_backend_mutex;
Backend g_backend;

// GTK is started once, on first use, without letting it switch the C locale (numbers in text
// must keep their dot).
bool gtk_ready() {
  static const bool ready = [] {
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

// Lets GTK finish closing the dialog before the caller draws again.
void drain_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

Answer native(const Request& request) {
  if (!gtk_ready()) return std::nullopt;
  const bool save = request.kind == Kind::Save;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title ? request.title->c_str() : nullptr, nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  for (const Filter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& pattern : glob_patterns(f)) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
  }
  if (request.folder && !request.folder->empty()) {
    gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
  }
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.proposed_name) {
      gtk_file_chooser_set_current_name(chooser, request.proposed_name->c_str());
    }
  }
  Answer answer;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      answer = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
  g_object_unref(dialog);
  drain_events();
  return answer;
}

Answer show(Request request) {
  Backend backend;
  {
    std::lock_guard lock(g_backend_mutex);
    backend = g_backend;
  }
  if (backend) return backend(request);
  return native(request);
}

}  // namespace

std::vector<std::string> glob_patterns(const Filter& filter) {
  std::vector<std::string> out;
  out.reserve(filter.extensions.size());
  for (const std::string& ext : filter.extensions) {
    std::string pattern = "*.";
    for (const char c : ext) {
      if (ascii::is_letter(c)) {
        pattern += '[';
        pattern += ascii::lower(c);
        pattern += ascii::upper(c);
        pattern += ']';
      } else {
        pattern += c;
      }
    }
    out.push_back(std::move(pattern));
  }
  return out;
}

Answer ask(Request request) { return show(std::move(request)); }

Answer open_file(std::vector<Filter> filters, std::optional<std::string> title) {
  return show(
      Request{Kind::Open, std::move(filters), std::move(title), std::nullopt, std::nullopt});
}

Answer save_file(std::vector<Filter> filters, std::optional<std::string> proposed_name,
                 std::optional<std::string> title) {
  return show(Request{Kind::Save, std::move(filters), std::move(title), std::move(proposed_name),
                      std::nullopt});
}

void set_backend(Backend backend) {
  std::lock_guard lock(g_backend_mutex);
  g_backend = std::move(backend);
}

}  // namespace pixoria::platform::dialogs
