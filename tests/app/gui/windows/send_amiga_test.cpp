// The send-to-Amiga window in a headless context against the fake receiver: which buttons it
// offers in each state and what it leaves in the status line.
#include "app/gui/windows/send_amiga.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "app/amiga/fake_receiver.hpp"
#include "app/amiga/serie.hpp"
#include "app/gui/headless.hpp"
#include "app/gui/workers.hpp"
#include "support/wait.hpp"

namespace {

using namespace pixoria;
using pixoria::testing::FakeReceiver;
using pixoria::testing::PanelFrame;

// Adapter that passes the window the shared state, its own state, the job slot and the status
// line.
void body(gui::App& app) {
  gui::window_send_amiga(app.shared, app.send_amiga, app.job, app.status);
}

TEST(SendAmigaWindow, DefaultsAndButtonsFollowTheLink) {
  PanelFrame p(body, 400);
  gui::App& app = *p.h.app;
  // The defaults are the local TCP address and 38400 baud.
  EXPECT_EQ(app.send_amiga.target, "127.0.0.1:1234");
  EXPECT_EQ(app.send_amiga.baud, 38400u);
  p.frame();
  ASSERT_TRUE(p.has("Envoyer"));
  EXPECT_TRUE(p.find("Envoyer")->enabled);
  EXPECT_TRUE(p.find("● En direct")->enabled);
  ASSERT_TRUE(p.click("115200"));
  EXPECT_EQ(app.send_amiga.baud, 115200u);

  // A job in the slot disables both.
  std::promise<gui::JobResult> pending;
  // A promise that is never fulfilled keeps the job unfinished, so nothing collects it; the slot
  // is emptied by hand below.
  app.job.emplace(gui::Job{"autre", pending.get_future()});
  p.frame();
  EXPECT_FALSE(p.find("Envoyer")->enabled);
  EXPECT_FALSE(p.find("● En direct")->enabled);
  app.job.reset();

  // A receiver listening on TCP, with the window aimed at its address.
  FakeReceiver amiga(FakeReceiver::Wire::Tcp);
  app.send_amiga.target = amiga.target();
  ASSERT_TRUE(p.click("● En direct"));
  // Starting live writes a status naming the target. The next frame swaps the start button for the
  // stop button, disables Envoyer and sets refresh.
  EXPECT_TRUE(app.status.starts_with("Amiga en direct vers " + amiga.target())) << app.status;
  p.frame();
  EXPECT_FALSE(p.find("Envoyer")->enabled);
  EXPECT_FALSE(p.has("● En direct"));
  ASSERT_TRUE(p.has("■ Arrêter le direct"));
  EXPECT_TRUE(app.send_amiga.refresh);
  ASSERT_TRUE(p.click("■ Arrêter le direct"));
  // Stopping reports the 320x256 page that was sent.
  EXPECT_TRUE(app.status.starts_with("Amiga arrêté : 320x256, ")) << app.status;
  p.frame();
  EXPECT_TRUE(p.has("● En direct"));
  // After the stop, no drawn label starts with "Amiga ", so no live-status label remains.
  for (const auto& label : p.labels()) EXPECT_FALSE(label.starts_with("Amiga ")) << label;
  // A stop that comes before the first pass makes the first picture the final one.
  ASSERT_FALSE(amiga.frames().empty());
  EXPECT_EQ(amiga.frames().back().magic, "PXRA");
}

TEST(SendAmigaWindow, MissingPortLeavesItsErrorAndNoStatusLabel) {
  PanelFrame p(body, 400);
  gui::App& app = *p.h.app;
  ::setenv("PIXORIA_COM8", "/nonexistent/tty", 1);
  // The variable points port COM8 at a path that does not exist, so opening it fails; it is
  // removed at the end so later tests do not see it.
  app.send_amiga.target = "COM8";
  p.frame();
  ASSERT_TRUE(p.click("● En direct"));
  // The error from the OS reaches the status as it stands.
  EXPECT_EQ(app.status, "port COM8 : No such file or directory (os error 2)");
  p.frame();
  for (const auto& label : p.labels()) EXPECT_FALSE(label.starts_with("Amiga ")) << label;
  // A failed start leaves no live status.
  EXPECT_FALSE(serie::live_status(*app.shared));
  ::unsetenv("PIXORIA_COM8");
}

TEST(SendAmigaWindow, SendRunsInTheJobSlot) {
  gui::App* app = nullptr;
  pixoria::testing::Headless h;
  app = &*h.app;
  FakeReceiver amiga(FakeReceiver::Wire::Tcp);
  app->send_amiga.target = amiga.target();
  // press_send is called without a frame, and the job goes into the slot at once.
  gui::press_send(app->shared, app->send_amiga, app->job);
  ASSERT_TRUE(app->job);
  EXPECT_EQ(app->job->name, "envoi vers l'Amiga");
  // Waits up to 30 s for the send to end before the frame collects it.
  ASSERT_EQ(app->job->handle.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  h.frame();  // the frame collects the finished job
  EXPECT_FALSE(app->job);
  EXPECT_TRUE(app->status.starts_with("page Amiga 320x256, 1 cycle(s) ; ")) << app->status;
  // The receiver got exactly one picture.
  EXPECT_EQ(amiga.frames().size(), 1u);
}

// The send posts nothing: its thread wakes the window once the result can be collected.
TEST(SendAmigaWindow, ASendThatEndsWakesTheWindowToCollectIt) {
  pixoria::testing::Headless h;
  gui::App& app = *h.app;
  ::setenv("PIXORIA_COM8", "/nonexistent/tty", 1);
  app.send_amiga.target = "COM8";
  std::atomic<int> ready_wakes{0};
  *h.shared->repaint.lock() = [&] {
    if (app.job && gui::finished(app.job->handle)) ++ready_wakes;
  };
  gui::press_send(app.shared, app.send_amiga, app.job);
  EXPECT_TRUE(pixoria::test::eventually([&] { return ready_wakes.load() > 0; }));
  h.frame();
  EXPECT_FALSE(app.job);
  // The error comes prefixed with the job's name.
  EXPECT_EQ(app.status, "envoi vers l'Amiga : port COM8 : No such file or directory (os error 2)");
  ::unsetenv("PIXORIA_COM8");
}

}  // namespace
