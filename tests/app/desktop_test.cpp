// The studio among the desktop's windows: its locale (the person's language for messages and
// characters, numbers in C), and its file dialogs, which belong to the main window (the X
// server's WM_TRANSIENT_FOR names it, so that a window manager keeps them above it) and carry a
// title.
#include "platform/desktop.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/dialogs.hpp"

// Last: Xlib's macros (Bool among them) would break the headers above.
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace {

namespace desktop = pixoria::platform::desktop;
namespace dialogs = pixoria::platform::dialogs;

TEST(Desktop, MessagesAndCharactersComeFromTheEnvironmentNumbersStayC) {
  ::unsetenv("LC_ALL");
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("LC_NUMERIC", "C.UTF-8", 1);
  desktop::take_locale();
  EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  std::setlocale(LC_ALL, "C");
}

// An environment that names no locale, as hosts give the programs they start, still gives a
// UTF-8 character type; one that names a locale keeps it.
TEST(Desktop, WithoutALocaleTheCharactersAreUtf8) {
  struct Case {
    const char* from_environment;
    std::optional<std::string> taken;
  };
  const Case cases[] = {{nullptr, "C.UTF-8"},
                        {"C", "C.UTF-8"},
                        {"POSIX", "C.UTF-8"},
                        {"", "C.UTF-8"},
                        {"C.UTF-8", std::nullopt},
                        {"fr_FR.UTF-8", std::nullopt},
                        {"fr_FR.ISO-8859-15@euro", std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(desktop::ctype_fallback(c.from_environment), c.taken)
        << (c.from_environment ? c.from_environment : "(null)");
  }
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_NUMERIC", "LANG", "LANGUAGE"})
    ::unsetenv(name);
  desktop::take_locale();
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  std::setlocale(LC_ALL, "C");
}

// What the first file dialog mapped on screen was.
struct Seen {
  bool found = false;
  std::string title;
  unsigned long transient_for = 0;
};

// The file dialog shown on screen, or null.
GtkWidget* shown_file_dialog() {
  GtkWidget* shown = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l != nullptr && shown == nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (GTK_IS_FILE_CHOOSER(w) && GTK_IS_DIALOG(w) && gtk_widget_get_mapped(w)) shown = w;
  }
  g_list_free(tops);
  return shown;
}

// Cancels the file dialog on screen: whether one was.
bool cancel_shown_dialog() {
  GtkWidget* w = shown_file_dialog();
  if (w != nullptr) gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
  return w != nullptr;
}

// The main window the dialogs stand over: SDL's, registered as the desktop's main window.
struct MainWindow {
  SDL_Window* window = nullptr;
  MainWindow() {
    if (SDL_Init(SDL_INIT_VIDEO) == 0)
      window = SDL_CreateWindow("Orvanel Studio", 0, 0, 320, 200, SDL_WINDOW_SHOWN);
    desktop::set_main_window(window);
  }
  ~MainWindow() {
    desktop::set_main_window(nullptr);
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
};

// Notes the shown dialog's title and parent, then cancels it; runs in the dialog's own loop.
gboolean note_and_cancel(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  GtkWidget* w = shown_file_dialog();
  if (w == nullptr) return G_SOURCE_CONTINUE;
  GdkWindow* gw = gtk_widget_get_window(w);
  Window parent = 0;
  XGetTransientForHint(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), &parent);
  seen->found = true;
  seen->title = gtk_window_get_title(GTK_WINDOW(w)) ? gtk_window_get_title(GTK_WINDOW(w)) : "";
  seen->transient_for = parent;
  gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

// Under Xvfb only (the ctest entry sets the variable): real GTK dialogs, closed as they show.
TEST(DesktopXvfb, FileDialogsBelongToTheMainWindowAndHaveATitle) {
  if (!getenv("PIXORIA_DESKTOP_XVFB")) GTEST_SKIP() << "run by the desktop_xvfb entry";
  ::unsetenv("GTK_USE_PORTAL");
  const MainWindow shown;
  ASSERT_NE(shown.window, nullptr) << SDL_GetError();
  const std::optional<uint64_t> main = desktop::main_x11_window();
  ASSERT_TRUE(main.has_value());

  struct Case {
    std::optional<std::string> title;
    std::string shown;
  };
  for (const Case& c : {Case{std::nullopt, "Orvanel Studio"},
                        Case{"Image à peindre en vidéo", "Image à peindre en vidéo"}}) {
    Seen seen;
    g_timeout_add(20, note_and_cancel, &seen);
    const dialogs::Answer answer = dialogs::open_file({{"Images", {"png"}}}, c.title);
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(seen.found) << c.shown;
    EXPECT_EQ(seen.title, c.shown);
    EXPECT_EQ(seen.transient_for, *main) << c.shown;
  }
  {
    Seen seen;
    g_timeout_add(20, note_and_cancel, &seen);
    EXPECT_FALSE(dialogs::save_file({{"Vidéo MP4", {"mp4"}}}, std::string("speedpaint.mp4")));
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "Orvanel Studio");
    EXPECT_EQ(seen.transient_for, *main);
  }
}

// What another X client (a window manager) sends the main window while a dialog runs, and the
// answers it reads at the root.
struct Peer {
  Display* display = nullptr;
  Window main = 0;
  bool sent = false;
  bool dialog_seen = false;
  bool answered = false;
  gint64 deadline = 0;

  Atom atom(const char* name) const { return XInternAtom(display, name, False); }
  void protocol(const char* what, long stamp) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = main;
    e.xclient.message_type = atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(atom(what));
    e.xclient.data.l[1] = stamp;
    e.xclient.data.l[2] = long(main);
    XSendEvent(display, main, False, NoEventMask, &e);
  }
  void key(KeySym sym) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.window = main;
    e.xkey.root = DefaultRootWindow(display);
    e.xkey.keycode = XKeysymToKeycode(display, sym);
    e.xkey.same_screen = True;
    XSendEvent(display, main, True, KeyPressMask, &e);
  }
};

// Runs in the dialog's own loop: once the dialog shows, a ping, a key and a close request for
// the main window; the dialog is cancelled once the ping's answer came back, or at the deadline.
gboolean ping_during_dialog(gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  if (!peer->sent) {
    peer->dialog_seen = peer->dialog_seen || shown_file_dialog() != nullptr;
    if (!peer->dialog_seen && g_get_monotonic_time() < peer->deadline) return G_SOURCE_CONTINUE;
    peer->key(XK_a);
    peer->protocol("WM_DELETE_WINDOW", 0);
    peer->protocol("_NET_WM_PING", 4242);
    XFlush(peer->display);
    peer->sent = true;
  }
  while (XPending(peer->display) > 0) {
    XEvent e;
    XNextEvent(peer->display, &e);
    if (e.type == ClientMessage && e.xclient.message_type == peer->atom("WM_PROTOCOLS") &&
        Atom(e.xclient.data.l[0]) == peer->atom("_NET_WM_PING") && e.xclient.data.l[1] == 4242 &&
        Window(e.xclient.data.l[2]) == peer->main)
      peer->answered = true;
  }
  if (!peer->answered && g_get_monotonic_time() < peer->deadline) return G_SOURCE_CONTINUE;
  return cancel_shown_dialog() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// The SDL events of the main window waiting now: whether a key press and a close are among them.
std::pair<bool, bool> waiting_key_and_close() {
  bool key = false, close = false;
  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    key = key || e.type == SDL_KEYDOWN;
    close = close || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
  }
  return {key, close};
}

// While a real file dialog runs, the main window answers a window manager's ping; what is typed
// on it meanwhile is dropped, and its close request waits for after the dialog.
TEST(DesktopXvfb, TheMainWindowAnswersPingsWhileADialogRuns) {
  if (!getenv("PIXORIA_DESKTOP_XVFB")) GTEST_SKIP() << "run by the desktop_xvfb entry";
  ::unsetenv("GTK_USE_PORTAL");
  const MainWindow shown;
  ASSERT_NE(shown.window, nullptr) << SDL_GetError();
  Peer peer;
  peer.display = XOpenDisplay(nullptr);
  ASSERT_NE(peer.display, nullptr);
  peer.main = Window(*desktop::main_x11_window());
  XSelectInput(peer.display, DefaultRootWindow(peer.display), SubstructureNotifyMask);
  waiting_key_and_close();  // what the window's own showing brought

  peer.deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  g_timeout_add(20, ping_during_dialog, &peer);
  EXPECT_FALSE(dialogs::save_file({{"Images", {"png"}}}, std::string("page.png")));
  EXPECT_TRUE(peer.dialog_seen);
  EXPECT_TRUE(peer.answered) << "the ping came back while the dialog ran";
  const auto [key, close] = waiting_key_and_close();
  EXPECT_FALSE(key) << "the key typed during the dialog is dropped";
  EXPECT_TRUE(close) << "the close request waits for after the dialog";

  // The same key once no dialog runs reaches the window.
  peer.key(XK_a);
  XSync(peer.display, False);
  bool reached = false;
  for (const gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
       !reached && g_get_monotonic_time() < until;)
    reached = waiting_key_and_close().first;
  EXPECT_TRUE(reached);

  XCloseDisplay(peer.display);
}

}  // namespace
