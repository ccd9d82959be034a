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

// The message shown when the window could not open.
std::string window_failure_text(const std::string& error);

}  // namespace pixoria::gui
