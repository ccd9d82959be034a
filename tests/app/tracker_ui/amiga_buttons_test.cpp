// The tracker's "Jouer sur l'Amiga" and "Couper", clicked in headless frames against the fake
// Amiga side of the bridge folder: the module file written, the shell batches, the status line
// and the two buttons disabled while a job runs.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/headless.hpp"
#include "app/gui/menus.hpp"
#include "core/tracker/mod_file.hpp"
#include "support/fake_amiga.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"

namespace {

using namespace pixoria;
namespace fs = std::filesystem;
using Batches = std::vector<std::vector<std::string>>;

const std::vector<std::string> kStop = {"Break `Status COMMAND=DEVud`",
                                        "Break `Status COMMAND=C:DEVud`"};
std::vector<std::string> play_lines(const std::string& amiga_path) {
  return {kStop[0], kStop[1], "Wait 1", "Run <NIL: >NIL: C:DEVud " + amiga_path, "Wait 2",
          "Status COMMAND=C:DEVud"};
}

// The window in a headless context, with the bridge folder the job threads find through
// PIXORIA_AMIGA_DIR. The fake Amiga answers one batch per permit, each with the next output.
struct Rig {
  explicit Rig(std::vector<std::string> answers)
      : outputs(std::move(answers)),
        folder(dir.path() / "hd" / "mcp"),
        amiga(folder, {.shell_output = [this](const std::vector<std::string>&) {
                permits.acquire();
                const size_t n = answered++;
                return n < outputs.size() ? outputs[n] : std::string();
              }}) {
    ::setenv("PIXORIA_AMIGA_DIR", folder.c_str(), 1);
    h.app->workspace = gui::Workspace::Musique;
    auto slot = h.shared->module.lock();
    slot->song.title = "Ma Chanson";
    slot->song.patterns[0].rows[0][0] = tracker::Cell{428, 1, 0xC, 0x20};
    ++slot->revision;
  }
  ~Rig() {
    permits.release(8);  // a batch still waiting ends, so that the fake can stop
    ::unsetenv("PIXORIA_AMIGA_DIR");
  }

  std::optional<gui::DrawnItem> item(const std::string& label) const {
    for (const gui::DrawnItem& i : gui::drawn_items()) {
      if (i.label == label) return i;
    }
    return std::nullopt;
  }
  bool enabled(const std::string& label) const {
    const auto i = item(label);
    return i && i->enabled;
  }
  void frame(ImVec2 mouse, bool down) {
    ImGui::GetIO().MousePos = mouse;
    ImGui::GetIO().MouseDown[0] = down;
    h.frame();
  }
  // Pointer over the button, pressed, released: three frames.
  void click(const std::string& label) {
    h.frame();
    const auto i = item(label);
    ASSERT_TRUE(i) << label;
    const ImVec2 at((i->x0 + i->x1) / 2, (i->y0 + i->y1) / 2);
    frame(at, false);
    frame(at, true);
    frame(at, false);
    frame(ImVec2(-1, -1), false);
  }
  // Frames drawn until `done` holds, within a deadline.
  template <class F>
  bool frames_until(F&& done) {
    return test::eventually(
        [&] {
          if (done()) return true;
          h.frame();
          return false;
        },
        std::chrono::seconds(60));
  }
  bool batches_seen(size_t n) {
    return frames_until([&] { return amiga.batches().size() >= n; });
  }

  test::TempDir dir;
  std::vector<std::string> outputs;
  std::atomic<size_t> answered{0};
  std::counting_semaphore<16> permits{0};
  fs::path folder;
  test::FakeAmiga amiga;
  pixoria::testing::Headless h;
};

TEST(TrackerAmigaButtons, PlayStopAndAFailedStartReachTheStatus) {
  Rig rig({"  7 ", "", "rien"});
  auto& st = rig.h.app->tracker;
  rig.h.frame();
  EXPECT_TRUE(rig.enabled("Jouer sur l'Amiga"));
  EXPECT_TRUE(rig.enabled("Couper"));

  // Play: the status says so at once, both buttons wait for the job.
  rig.click("Jouer sur l'Amiga");
  EXPECT_EQ(st.status, "envoi vers l'Amiga…");
  ASSERT_TRUE(rig.batches_seen(1));
  EXPECT_FALSE(rig.enabled("Jouer sur l'Amiga"));
  EXPECT_FALSE(rig.enabled("Couper"));
  EXPECT_EQ(st.status, "envoi vers l'Amiga…");
  rig.permits.release();
  ASSERT_TRUE(rig.frames_until([&] { return !st.amiga_job; }));
  EXPECT_EQ(st.status, "« Ma Chanson » joue sur Paula (PIXORIA:musique/ma-chanson.mod)");
  EXPECT_TRUE(rig.enabled("Jouer sur l'Amiga"));  // again in the frame that collected the job
  EXPECT_TRUE(rig.enabled("Couper"));
  EXPECT_EQ(test::read_bytes((rig.dir.path() / "hd" / "musique" / "ma-chanson.mod").string()),
            tracker::write_mod(rig.h.shared->module.lock()->song));
  EXPECT_EQ(rig.h.shared->last_message(), "musique : l'Amiga joue le module");

  // Stop: the status keeps its text until the job's replaces it.
  rig.click("Couper");
  ASSERT_TRUE(rig.batches_seen(2));
  EXPECT_FALSE(rig.enabled("Jouer sur l'Amiga"));
  EXPECT_EQ(st.status, "« Ma Chanson » joue sur Paula (PIXORIA:musique/ma-chanson.mod)");
  rig.permits.release();
  ASSERT_TRUE(rig.frames_until([&] { return !st.amiga_job; }));
  EXPECT_EQ(st.status, "musique arrêtée");

  // A player that did not start: the error text is the status.
  rig.click("Jouer sur l'Amiga");
  ASSERT_TRUE(rig.batches_seen(3));
  rig.permits.release();
  ASSERT_TRUE(rig.frames_until([&] { return !st.amiga_job; }));
  EXPECT_EQ(st.status, "DEVud n'a pas démarré : rien");

  const std::vector<std::string> play = play_lines("PIXORIA:musique/ma-chanson.mod");
  EXPECT_EQ(rig.amiga.batches(), (Batches{play, kStop, play}));
}

// The job's last message wakes the window before its thread hands over the text: a wake must
// also come once the text can be collected, or the status and the greyed buttons stay until the
// next input. No frame is drawn between the click and that wake.
TEST(TrackerAmigaButtons, TheWindowIsWokenOnceTheJobCanBeCollected) {
  Rig rig({"  7 "});
  auto& st = rig.h.app->tracker;
  std::atomic<int> ready_wakes{0};
  *rig.h.shared->repaint.lock() = [&] {
    if (st.amiga_job &&
        st.amiga_job->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      ++ready_wakes;
    }
  };
  rig.click("Jouer sur l'Amiga");
  ASSERT_TRUE(st.amiga_job);
  rig.permits.release();
  EXPECT_TRUE(test::eventually([&] { return ready_wakes.load() > 0; }, std::chrono::seconds(60)));
  rig.h.frame();
  EXPECT_FALSE(st.amiga_job);
  EXPECT_EQ(st.status, "« Ma Chanson » joue sur Paula (PIXORIA:musique/ma-chanson.mod)");
}

}  // namespace
