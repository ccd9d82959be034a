#include "app/gui/app.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/gui/theme.hpp"
#include "core/ops/op.hpp"

namespace pixoria::gui {

Workspace workspace_from_env(const char* value) {
  if (value == nullptr) return Workspace::Dessin;
  const std::string_view v(value);
  if (v == "jeux") return Workspace::Jeux;
  if (v == "musique") return Workspace::Musique;
  return Workspace::Dessin;
}

App::App(std::shared_ptr<SharedState> state, std::function<void()> waker)
    : shared(std::move(state)) {
  {
    auto hook = shared->repaint.lock();
    *hook = std::move(waker);
  }
  theme::install();
  cycle_clock = Clock::now();
  status = kStartStatus;
  strip.play_clock = Clock::now();
  splash_start = Clock::now();
  tracker = TrackerState::make_new();
  workspace = workspace_from_env(std::getenv("ORV_ESPACE"));
}

void run_ops(SharedState& shared, std::string& status, std::vector<op::Op> ops) {
  BatchOutcome outcome;
  {
    auto doc = shared.document.lock();
    outcome = doc->apply_ops(ops);
  }
  if (outcome.error) status = outcome.error->text();
}

void run_ops(App& app, std::vector<op::Op> ops) {
  run_ops(*app.shared, app.status, std::move(ops));
}

const PageFacts& page_facts(App& app) {
  // The page is copied under the lock (its tiles are shared) and scanned after it is released.
  std::optional<Surface> page;
  uint64_t revision = 0;
  {
    auto doc = app.shared->document.lock();
    revision = doc->revision;
    if (app.page_facts.revision == revision) return app.page_facts;
    page = doc->page;
  }
  PageFacts facts;
  facts.revision = revision;
  facts.indexed = page->is_indexed();
  if (facts.indexed) {
    for (uint32_t y = 0; y < page->height() && !facts.high_registers; ++y) {
      page->for_row_index(y, 0, page->width() - 1, [&](const uint8_t* row, uint32_t, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
          if (row[i] >= 32) {
            facts.high_registers = true;
            return;
          }
        }
      });
    }
  }
  app.page_facts = facts;
  return app.page_facts;
}

}  // namespace pixoria::gui
