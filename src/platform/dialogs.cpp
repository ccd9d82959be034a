#include "platform/dialogs.hpp"

#include <SDL.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <mutex>
#include <utility>

#include "core/engine/ascii.hpp"
#include "platform/desktop.hpp"

namespace pixoria::platform::dialogs {
namespace {

std::mutex g_backend_mutex;
ListBackend g_backend;

// The title of a dialog whose caller names none.
constexpr const char* kDefaultTitle = "Orvanel Studio";

// GTK is started once, on first use, without letting it switch the whole C locale (numbers in
// text must keep their dot): only the language and the character set come from the environment.
bool gtk_ready() {
  static const bool ready = [] {
    gtk_disable_setlocale();
    desktop::take_locale();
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

// While a dialog shows, every GTK window it maps is made transient for the main window (an SDL
// window, foreign to GTK): the window manager keeps the dialog above it and raises them together.
struct MainParent {
  GdkWindow* parent = nullptr;
  gulong hook = 0;
  guint signal = 0;

  MainParent() {
    const auto xid = desktop::main_x11_window();
    GdkDisplay* display = gdk_display_get_default();
    if (!xid || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    parent = gdk_x11_window_foreign_new_for_display(display, Window(*xid));
    if (parent == nullptr) return;
    signal = g_signal_lookup("map", GTK_TYPE_WIDGET);
    // Emission hooks run before the class handler that shows the window: the hint is there
    // when the window manager first sees it.
    hook = g_signal_add_emission_hook(signal, 0, &MainParent::on_map, this, nullptr);
  }
  ~MainParent() {
    if (hook != 0) g_signal_remove_emission_hook(signal, hook);
    if (parent != nullptr) g_object_unref(parent);
  }
  MainParent(const MainParent&) = delete;
  MainParent& operator=(const MainParent&) = delete;

  static gboolean on_map(GSignalInvocationHint*, guint n, const GValue* values, gpointer data) {
    auto* self = static_cast<MainParent*>(data);
    if (n < 1 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
    auto* object = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (!GTK_IS_WINDOW(object)) return TRUE;
    GtkWidget* widget = GTK_WIDGET(object);
    if (!gtk_widget_is_toplevel(widget) ||
        gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_TOPLEVEL)
      return TRUE;
    if (gtk_window_get_transient_for(GTK_WINDOW(widget)) != nullptr) return TRUE;
    if (GdkWindow* own = gtk_widget_get_window(widget))
      gdk_window_set_transient_for(own, self->parent);
    return TRUE;  // stays for every window of this dialog
  }
};

// While a dialog runs, the main window's events are still read: SDL answers the window manager's
// pings as it reads them, so the main window is never taken for one that hangs. What was typed,
// clicked or moved over it meanwhile is dropped, since it was not meant for the page; releases
// stay so that no key or button is left held, and a close request stays for after the dialog.
class MainWindowAnswers {
 public:
  MainWindowAnswers() {
    if (desktop::main_window() != nullptr) source_ = g_timeout_add(kEveryMs, &pump, nullptr);
  }
  ~MainWindowAnswers() {
    if (source_ != 0) g_source_remove(source_);
  }
  MainWindowAnswers(const MainWindowAnswers&) = delete;
  MainWindowAnswers& operator=(const MainWindowAnswers&) = delete;

 private:
  // Far below the few seconds a window manager waits for an answer.
  static constexpr guint kEveryMs = 100;

  static gboolean pump(gpointer) {
    SDL_PumpEvents();
    SDL_FilterEvents(&kept, nullptr);
    return G_SOURCE_CONTINUE;
  }
  static int kept(void*, SDL_Event* e) {
    switch (e->type) {
      case SDL_KEYDOWN:
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING:
#if SDL_VERSION_ATLEAST(2, 0, 22)
      case SDL_TEXTEDITING_EXT:
#endif
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEWHEEL:
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_SYSWMEVENT:  // the display server's own side of the presses
        return 0;
      default:
        return 1;
    }
  }

  guint source_ = 0;
};

Answers native(const Request& request) {
  if (!gtk_ready()) return {};
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title ? request.title->c_str() : kDefaultTitle, nullptr,
                                  chooser_action(request.kind), nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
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
  {
    const MainParent parent;
    const MainWindowAnswers answers_pings;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      answers = chosen(chooser);
    }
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

void show_error(const std::string& title, const std::string& text) {
  if (!gtk_ready()) return;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  drain_events();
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
