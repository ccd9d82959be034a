/*
 * Sets up the window state and links the document to the window. Operation lists are applied under
 * the document lock, and only the resulting error text reaches the status line. page_facts works
 * out whether an indexed page uses a register of 32 or above. It copies the page under the lock
 * and scans it after the lock is released. Per-tile versions and results are kept in
 * App::page_facts_cache, so a new revision rescans only the tiles that changed, and for a bounded
 * time.
 */
#include "app/gui/app.hpp"

#include <algorithm>
#include <chrono>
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

App::App(std::shared_ptr<SharedState> state, std::function<void()> waker, float font_scale)
    : shared(std::move(state)) {
  {
    // The braces release the repaint hook's lock as soon as the waker is stored, before the theme
    // is installed.
    auto hook = shared->repaint.lock();
    *hook = std::move(waker);
  }
  theme::install(font_scale);
  cycling.clock = Clock::now();
  status = kStartStatus;
  strip.play_clock = Clock::now();
  splash.start = Clock::now();
  tracker = TrackerState::make_new();
  workspace = workspace_from_env(std::getenv("ORV_ESPACE"));
}

void run_ops(SharedState& shared, std::string& status, std::vector<op::Op> ops) {
  BatchOutcome outcome;
  {
    auto doc = shared.document.lock();
    // The outcome is taken out of the locked scope, so the status is written after the document is
    // unlocked.
    outcome = doc->apply_ops(ops);
  }
  if (outcome.error) status = outcome.error->text();
}

void run_ops(App& app, std::vector<op::Op> ops) {
  run_ops(*app.shared, app.status, std::move(ops));
}

namespace {

// x1 is the last column of the tile, capped at the page edge and minus one, while y1 is one past
// the last row. Rows stop being read once one of them shows a high register.
bool tile_has_high_register(const Surface& page, uint32_t tx, uint32_t ty) {
  const uint32_t x0 = tx * Surface::kTileSize, y0 = ty * Surface::kTileSize;
  const uint32_t x1 = std::min(page.width(), x0 + Surface::kTileSize) - 1;
  const uint32_t y1 = std::min(page.height(), y0 + Surface::kTileSize);
  bool high = false;
  for (uint32_t y = y0; y < y1 && !high; ++y) {
    page.for_row_index(y, x0, x1, [&](const uint8_t* row, uint32_t, uint32_t n) {
      uint8_t top = 0;
      for (uint32_t i = 0; i < n; ++i) top = std::max(top, row[i]);
      high = high || top >= 32;
    });
  }
  return high;
}

}  // namespace

const PageFacts& page_facts(App& app, std::chrono::nanoseconds budget) {
  // The page is copied under the lock (its tiles are shared) and scanned after it is released.
  std::optional<Surface> page;
  uint64_t revision = 0;
  {
    auto doc = app.shared->document.lock();
    revision = doc->revision;
    // Cache hit: the lock is still held, but nothing is scanned.
    if (app.page_facts_cache.facts.revision == revision) return app.page_facts_cache.facts;
    page = doc->page;
  }
  PageFacts facts;
  facts.revision = revision;
  facts.indexed = page->is_indexed();
  PageScan& scan = app.page_facts_cache.scan;
  scan.pending = false;
  if (facts.indexed) {
    const size_t tiles = size_t(page->tiles_x()) * page->tiles_y();
    // A change in the tile grid's shape (or in its count) resets every stored version to kAllOnes,
    // so every tile is scanned again.
    if (scan.tiles_x != page->tiles_x() || scan.versions.size() != tiles) {
      scan.tiles_x = page->tiles_x();
      scan.versions.assign(tiles, kAllOnes);
      scan.high.assign(tiles, 0);
    }
    const auto start = Clock::now();
    bool scanned = false, guess = false;
    // The loop stops at the first tile known to be high, since the answer can no longer change.
    for (size_t i = 0; i < tiles && !facts.high_registers; ++i) {
      const uint32_t tx = uint32_t(i % scan.tiles_x), ty = uint32_t(i / scan.tiles_x);
      const uint64_t version = page->tile_version(tx, ty);
      if (scan.versions[i] != version) {
        // The `scanned` test means at least one changed tile is scanned per call, even with a zero
        // budget. For example, with a budget of 0 and three changed tiles, the first call scans
        // one tile and marks the rest pending.
        if (scanned && Clock::now() - start >= budget) {
          // Left for the next frames; meanwhile the tile counts as it was.
          scan.pending = true;
          guess = guess || scan.high[i] != 0;
          continue;
        }
        scan.high[i] = tile_has_high_register(*page, tx, ty);
        scan.versions[i] = version;
        scanned = true;
      }
      // Unchanged tiles answer from their stored result, without a scan.
      facts.high_registers = scan.high[i] != 0;
    }
    if (scan.pending && !facts.high_registers) {
      facts.high_registers = guess;
      // Since the cached revision no longer matches the document's, the next call misses the cache
      // and resumes the pending tiles.
      facts.revision = kAllOnes;  // not through: the next call goes on
    } else {
      // Reached when a high tile was found or every changed tile was scanned; either way the
      // answer is final for this revision.
      scan.pending = false;
    }
  }
  app.page_facts_cache.facts = facts;
  return app.page_facts_cache.facts;
}

}  // namespace pixoria::gui
