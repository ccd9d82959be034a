#pragma once
// The floating windows of the drawing workspace: their table (title, shown flag, how the flag is
// written back, default width, body) and the per-frame pass that shows them with the Texte
// window between them.
#include <imgui.h>

#include <array>
#include <cstdint>

namespace pixoria::gui {

struct App;

// How a window's shown flag is written back after the window was drawn: "keep" takes the local
// copy (cleared by the close button); "and" keeps the flag only while both it (which the body
// may clear) and the local copy are set; the last clears it when the local copy is clear.
enum class WriteBack : uint8_t { Keep, And, ClearWhenClosed };
bool written_back(WriteBack rule, bool flag, bool local);

struct FloatingWindow {
  const char* title;
  bool& (*shown)(App&);  // the window's flag, in its state record
  WriteBack write_back;
  float default_width;  // 0: the toolkit's default
  void (*body)(App&);   // hands the window its record and the shared state; none while the
                        // window's contents are not there yet
};
// The windows with a shown flag, in the order a frame shows them.
const std::array<FloatingWindow, 9>& floating_window_table();

// The flags of every floating window: it takes the size of its content each frame, up to the
// screen (where a scroll bar takes over), so that what a body adds later is never out of sight.
inline constexpr ImGuiWindowFlags kFloatingFlags = ImGuiWindowFlags_AlwaysAutoResize;
// Called before the floating window `title` begins: a window that reaches past the screen's
// right or bottom edge (it grew there, or was dragged there) is moved back onto the screen.
void keep_on_screen(const char* title);
// Whether a window drawn this frame has not settled yet: shown for the first time (the toolkit
// hides a new window for one frame while it measures it), or not yet the size of its content.
// The frame after shows it as it is.
bool windows_settling();

// One window of the table for this frame.
void show_floating(App& app, const FloatingWindow& window);
// The floating windows of one drawing-workspace frame, in their order, with the finished
// workers' results collected between them.
void floating_windows(App& app);

}  // namespace pixoria::gui
