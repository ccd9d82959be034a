#pragma once
// A headless ImGui context for the window's tests: display size set, fonts built, no renderer.
#include <imgui.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gui/app.hpp"
#include "app/gui/frame.hpp"
#include "app/gui/menus.hpp"
#include "app/state.hpp"

namespace pixoria::testing {

struct Headless {
  Headless() {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 900);
    io.DeltaTime = 1.0f / 60.0f;
    shared = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
    app.emplace(shared, [w = wakes] { w->fetch_add(1); });
    // The splash card would take the input of the first three seconds; its own tests bring it
    // back.
    app->splash.icon.stage = gui::SplashIcon::Stage::Finished;
  }
  ~Headless() {
    *shared->repaint.lock() = nullptr;
    app.reset();
    ImGui::DestroyContext(ctx);
  }
  gui::FrameResult frame() {
    ImGui::NewFrame();
    gui::FrameResult r = gui::update(*app);
    ImGui::Render();
    return r;
  }

  ImGuiContext* ctx = nullptr;
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<SharedState> shared;
  std::optional<gui::App> app;
};

// One panel drawn alone in a borderless window at the top of a headless context, with the
// pointer where a test puts it; the items it records (gui::drawn_items) are found and clicked
// by their labels.
struct PanelFrame {
  explicit PanelFrame(void (*panel)(gui::App&), float height = 120) : panel(panel), height(height) {}
  void frame(ImVec2 mouse = ImVec2(-1, -1), bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, height));
    ImGui::Begin("##panneau", nullptr, ImGuiWindowFlags_NoDecoration);
    gui::clear_drawn_items();
    panel(*h.app);
    ImGui::End();
    ImGui::Render();
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& i : gui::drawn_items()) out.push_back(i.label);
    return out;
  }
  std::optional<gui::DrawnItem> find(const std::string& label) const {
    for (const auto& i : gui::drawn_items()) {
      if (i.label == label) return i;
    }
    return std::nullopt;
  }
  bool has(const std::string& label) const { return find(label).has_value(); }
  // A click on the item: pointer moved there, pressed, released; false when it is not drawn.
  bool click(const std::string& label) {
    const auto it = find(label);
    if (!it) return false;
    const ImVec2 at((it->x0 + it->x1) / 2, (it->y0 + it->y1) / 2);
    frame(at, false);
    frame(at, true);
    frame(at, false);
    return true;
  }

  Headless h;
  void (*panel)(gui::App&);
  float height;
};

}  // namespace pixoria::testing
