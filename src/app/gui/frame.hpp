#pragma once
// One frame of the drawing window: the workspace, the panels around the canvas in their order,
// the textures and the timed repaint.
#include <cstdint>
#include <optional>
#include <vector>

namespace pixoria::gui {

struct App;

// The steps of a frame, in the order they may run.
enum class FrameStep : uint8_t {
  MusicFlag,
  Shortcuts,
  TopBar,
  StatusBar,
  GamesWorkspace,
  MusicWorkspace,
  AnimationStrip,
  Toolbox,
  SidePanel,
  Workers,
  Textures,
  CentralPanel,
  RepaintDelay,
  Splash,
  RepaintRequest,
};

// What the frame asks of the window loop.
struct FrameResult {
  std::optional<double> repaint_after;  // seconds, while colour cycling or animation runs
  bool quit = false;                    // the person chose "Quitter": the window closes
};

// Runs one frame of the window (App::update) between ImGui::NewFrame and ImGui::Render on the
// current context.
FrameResult update(App& app);

#if PIXORIA_TEST_SEAMS
// The steps the last frame ran, in order, for the headless tests.
const std::vector<FrameStep>& last_frame_steps();
#endif

// Panel frames: fill (R, G, B), border stroke and margins (left, right, top, bottom) in points.
struct PanelFrame {
  uint32_t fill = 0;  // 0xRRGGBB
  float stroke = 0.0f;
  uint32_t stroke_colour = 0;
  float left = 0, right = 0, top = 0, bottom = 0;
};
inline constexpr PanelFrame kTopBarFrame{0x191c23, 1.0f, 0x2e333f, 10, 10, 6, 6};
inline constexpr PanelFrame kStatusBarFrame{0x0e1015, 0.0f, 0, 12, 12, 4, 4};
inline constexpr PanelFrame kStripFrame = kTopBarFrame;
inline constexpr PanelFrame kToolboxFrame{0x191c23, 0.0f, 0, 9, 9, 6, 6};
inline constexpr PanelFrame kSideFrame{0x191c23, 0.0f, 0, 10, 10, 10, 10};
inline constexpr PanelFrame kCentralFrame{0x0e1015, 0.0f, 0, 0, 0, 0, 0};
inline constexpr float kToolboxWidth = 128.0f;
inline constexpr float kSideWidth = 258.0f;

}  // namespace pixoria::gui
