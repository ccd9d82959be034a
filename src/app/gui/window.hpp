#pragma once
// The drawing window: an SDL2 window with an OpenGL context, Dear ImGui with its SDL2 and
// OpenGL3 backends, and the event loop that sleeps until input, a repaint request from any
// thread, or the timed repaint of colour cycling and animation.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state.hpp"

namespace pixoria::gui {

inline constexpr const char* kWindowTitle = "Orvanel Studio";
inline constexpr const char* kApplicationId = "Pixoria";
// The inner size the window opens at, in points (times the desktop's scale in pixels).
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 900;
inline constexpr uint32_t kIconSide = 256;

// The window icon, drawn by code: 256 x 256 RGBA pixels (R, G, B, A bytes, row by row).
std::vector<uint8_t> icon_pixels();

// Opens the window and runs it until it is closed. The error text says why it could not open.
std::expected<void, std::string> run_window(std::shared_ptr<SharedState> shared);

// The repaint hook stored in the shared state: posts an SDL event that wakes the event loop.
// Safe from any thread, any number of times; does nothing before the window's SDL runs.
std::function<void()> repaint_waker();

// Successive presses of a button within this time (milliseconds, measured between the presses
// as the display server timed them) and this distance (pixels) count as one double click.
inline constexpr uint32_t kDoubleClickMs = 300;
inline constexpr int kDoubleClickRadius = 6;

struct ClickPress {
  uint32_t time_ms = 0;  // the display server's clock, which wraps around
  int x = 0;
  int y = 0;
};

struct ClickState {
  ClickPress last;
  int count = 0;
};

// Takes a press of one button: the number of successive clicks it makes (1, 2 for a double
// click, ...), up to 255.
int count_click(ClickState& state, const ClickPress& press);

// The text fields' editing shortcuts (Ctrl+A, C, V, X, Y and Z) go by letter, as the drawing's
// own keys do: each of ImGui's editing keys is mapped to the key position (SDL scancode) that
// types its letter in the current layout, given by `position_of` (0 when the layout has no such
// letter, which keeps the QWERTY position). `key_map` is ImGui's io.KeyMap.
void map_editing_keys(int* key_map, const std::function<int(char letter)>& position_of);

// The message shown when the window could not open.
std::string window_failure_text(const std::string& error);

}  // namespace pixoria::gui
