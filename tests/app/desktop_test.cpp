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

#include "platform/dialogs.hpp"

// Last: Xlib's macros (Bool among them) would break the headers above.
#include <X11/Xutil.h>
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

// What the first file dialog mapped on screen was.
struct Seen {
  bool found = false;
  std::string title;
  unsigned long transient_for = 0;
};

// Notes the shown dialog's title and parent, then cancels it; runs in the dialog's own loop.
gboolean note_and_cancel(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l != nullptr && !seen->found; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!GTK_IS_FILE_CHOOSER(w) || !GTK_IS_DIALOG(w) || !gtk_widget_get_mapped(w)) continue;
    GdkWindow* gw = gtk_widget_get_window(w);
    Window parent = 0;
    XGetTransientForHint(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), &parent);
    seen->found = true;
    seen->title = gtk_window_get_title(GTK_WINDOW(w)) ? gtk_window_get_title(GTK_WINDOW(w)) : "";
    seen->transient_for = parent;
    gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
  }
  g_list_free(tops);
  return seen->found ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Under Xvfb only (the ctest entry sets the variable): real GTK dialogs, closed as they show.
TEST(DesktopXvfb, FileDialogsBelongToTheMainWindowAndHaveATitle) {
  if (!getenv("PIXORIA_DESKTOP_XVFB")) GTEST_SKIP() << "run by the desktop_xvfb entry";
  ::unsetenv("GTK_USE_PORTAL");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("Orvanel Studio", 0, 0, 320, 200, SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  desktop::set_main_window(window);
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
  desktop::set_main_window(nullptr);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
