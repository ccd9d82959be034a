#pragma once
// A headless ImGui context for the window's tests: display size set, fonts built, no renderer.
#include <imgui.h>

#include <atomic>
#include <memory>
#include <optional>

#include "app/gui/app.hpp"
#include "app/gui/frame.hpp"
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

}  // namespace pixoria::testing
