#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

#include <mutex>
#include <utility>

#include "core/engine/ascii.hpp"

namespace pixoria::platform::dialogs {
namespace {

std::mutex g_backend_mutex;
ListBackend g_backend;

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

GtkFileChooserAction chooser_action(Kind kind) {
  switch (kind) {
    case Kind::Save:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case Kind::Folder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case Kind::Open:
    case Kind::OpenMany:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
  for (const Filter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& pattern : glob_patterns(f)) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
  }
}

// Every chosen name, in the chooser's order.
Answers chosen(GtkFileChooser* chooser) {
  Answers out;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n != nullptr; n = n->next) {
    out.emplace_back(static_cast<const char*>(n->data));
  }
  g_slist_free_full(names, g_free);
  return out;
}

Answers native(const Request& request) {
  if (!gtk_ready()) return {};
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title ? request.title->c_str() : nullptr, nullptr,
                                  chooser_action(request.kind), nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  add_filters(chooser, request.filters);
  if (request.folder && !request.folder->empty()) {
    gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
  }
  if (request.kind == Kind::OpenMany) gtk_file_chooser_set_select_multiple(chooser, TRUE);
  if (request.kind == Kind::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.proposed_name) {
      gtk_file_chooser_set_current_name(chooser, request.proposed_name->c_str());
    }
  }
  Answers answers;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    answers = chosen(chooser);
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
  g_object_unref(dialog);
  drain_events();
  return answers;
}

Answers show(Request request) {
  ListBackend backend;
  {
    std::lock_guard lock(g_backend_mutex);
    backend = g_backend;
  }
  if (backend) return backend(request);
  return native(request);
}

Request titled(Kind kind, std::vector<Filter> filters, std::optional<std::string> title) {
  Request r;
  r.kind = kind;
  r.filters = std::move(filters);
  r.title = std::move(title);
  return r;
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

Answers ask_many(Request request) { return show(std::move(request)); }

Answer ask(Request request) {
  Answers answers = show(std::move(request));
  if (answers.empty()) return std::nullopt;
  return std::move(answers.front());
}

Answer open_file(std::vector<Filter> filters, std::optional<std::string> title) {
  return ask(titled(Kind::Open, std::move(filters), std::move(title)));
}

Answers open_files(std::vector<Filter> filters, std::optional<std::string> title) {
  return ask_many(titled(Kind::OpenMany, std::move(filters), std::move(title)));
}

Answer choose_folder(std::optional<std::string> title) {
  return ask(titled(Kind::Folder, {}, std::move(title)));
}

Answer save_file(std::vector<Filter> filters, std::optional<std::string> proposed_name,
                 std::optional<std::string> title) {
  Request r = titled(Kind::Save, std::move(filters), std::move(title));
  r.proposed_name = std::move(proposed_name);
  return ask(std::move(r));
}

void set_list_backend(ListBackend backend) {
  std::lock_guard lock(g_backend_mutex);
  g_backend = std::move(backend);
}

void set_backend(Backend backend) {
  if (!backend) {
    set_list_backend(nullptr);
    return;
  }
  set_list_backend([single = std::move(backend)](const Request& r) {
    Answer a = single(r);
    return a ? Answers{std::move(*a)} : Answers{};
  });
}

}  // namespace pixoria::platform::dialogs
