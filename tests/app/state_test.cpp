// The shared state: the message list, the music-view flag, the repaint hook and the locks.
#include "app/state.hpp"

#include <gtest/gtest.h>

#include "support/wait.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

namespace {

using pixoria::SharedState;

std::shared_ptr<SharedState> fresh() {
  return SharedState::create(pixoria::Document(pixoria::ScreenMode::PalLores, 320, 256));
}

TEST(SharedState, StartsWithThePageAndAnEmptySong) {
  auto s = fresh();
  EXPECT_EQ(s->document.lock()->page.width(), 320u);
  EXPECT_EQ(s->document.lock()->page.height(), 256u);
  auto slot = s->module.lock();
  EXPECT_EQ(slot->song, pixoria::Module::make_new());
  EXPECT_EQ(slot->revision, 0u);
  EXPECT_FALSE(s->live.lock()->has_value());
  EXPECT_EQ(s->last_message(), "");
}

TEST(SharedState, KeepsTheLastTwoHundredMessages) {
  auto s = fresh();
  for (int i = 1; i <= 250; ++i) s->append_message("message " + std::to_string(i));
  auto list = s->messages.lock();
  ASSERT_EQ(list->size(), 200u);
  EXPECT_EQ(list->front(), "message 51");
  EXPECT_EQ(list->back(), "message 250");
}

TEST(SharedState, OnlyMessagesBeginningWithMusiqueRaiseTheFlag) {
  const std::pair<std::string, bool> cases[] = {
      {"musique", true},      {"musique : motif 0 écrit", true},
      {"Musique : x", false}, {"la musique joue", false},
      {"musiqu", false},      {"", false}};
  for (const auto& [text, raises] : cases) {
    auto s = fresh();
    s->append_message(text);
    EXPECT_EQ(s->take_show_music(), raises) << text;
    EXPECT_FALSE(s->take_show_music()) << text;  // consumed
  }
}

TEST(SharedState, TheRepaintHookRunsAfterTheListIsReleased) {
  auto s = fresh();
  s->append_message("sans fenêtre");  // no hook: stored, nothing called
  std::vector<std::string> seen;
  // The hook reads the list itself: it would wait forever if the append still held it.
  *s->repaint.lock() = [&] { seen.push_back(s->last_message()); };
  s->append_message("un");
  s->append_message("deux");
  EXPECT_EQ(seen, (std::vector<std::string>{"un", "deux"}));
}

// A holder that lets the document go and asks for it again at once (a job laying its batches)
// comes after the thread that was already waiting (the window's frame), every time.
TEST(SharedState, AWaiterIsServedBeforeTheHolderTakesTheLockAgain) {
  pixoria::Guarded<std::vector<int>> order;
  using Guard = pixoria::Guarded<std::vector<int>>::Guard;
  std::unique_ptr<Guard> held(new Guard(order.lock()));
  for (int round = 0; round < 20; ++round) {
    std::thread waiter([&] { order.lock()->push_back(round); });
    ASSERT_TRUE(pixoria::test::eventually([&] { return order.queued() == 2; }));
    held.reset();
    held.reset(new Guard(order.lock()));
    EXPECT_EQ((*held)->size(), size_t(round + 1)) << "round " << round;
    waiter.join();
  }
}

TEST(SharedStateDeathTest, ALockLeftByAFailedHolderEndsTheProcess) {
  auto s = fresh();
  try {
    auto doc = s->document.lock();
    throw std::runtime_error("échec en cours de travail");
  } catch (const std::runtime_error&) {
  }
  EXPECT_DEATH(s->document.lock(), "verrou");
}

// A thread that takes the value several times in a row with precedence (the window, once per
// panel) waits, all takes together, for at most the one hold under way when it began, however
// eagerly another thread takes it again between its batches; the other goes on afterwards.
TEST(SharedState, PrecedenceKeepsARunOfTakesFromWaitingBehindSeveralHolds) {
  pixoria::Guarded<std::vector<char>> order;
  std::atomic<bool> stop{false};
  std::thread job([&] {
    while (!stop) order.lock()->push_back('j');
  });
  ASSERT_TRUE(pixoria::test::eventually([&] { return order.lock()->size() > 10; }));
  pixoria::LockWatch watch;
  order.watch(&watch);
  {
    const auto first = order.precedence(std::chrono::seconds(60));
    for (int i = 0; i < 10; ++i) {
      order.lock()->push_back('w');
      std::this_thread::yield();  // room for the job to queue between two takes
    }
  }
  order.watch(nullptr);
  EXPECT_EQ(watch.takes, 10u);
  EXPECT_LE(watch.holds_during_waits, 1u);
  // The job goes on once the run is over.
  const size_t after = order.lock()->size();
  EXPECT_TRUE(pixoria::test::eventually([&] { return order.lock()->size() > after + 10; }));
  stop = true;
  job.join();
  const auto v = *order.lock();
  const auto w0 = std::find(v.begin(), v.end(), 'w');
  const auto w1 = std::find(v.rbegin(), v.rend(), 'w').base();
  EXPECT_EQ(std::count(w0, w1, 'j'), 0);
  EXPECT_EQ(std::count(w0, w1, 'w'), 10);
}

// Precedence kept by a thread that no longer asks for the value (a window stuck in a dialog)
// holds the others up only for its longest.
TEST(SharedState, PrecedenceLapses) {
  pixoria::Guarded<int> value{0};
  std::atomic<bool> got{false};
  const auto first = value.precedence(std::chrono::milliseconds(20));
  std::thread other([&] {
    ++*value.lock();
    got = true;
  });
  EXPECT_TRUE(pixoria::test::eventually([&] { return got.load(); }));
  other.join();
}

TEST(SharedState, LogActionAppendsToTheMessageList) {
  using pixoria::Document;
  using pixoria::ScreenMode;
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  log_action(*state, "musique : module créé");
  log_action_owned(*state, std::string("dessin : 3 opérations"));
  EXPECT_EQ(state->last_message(), "dessin : 3 opérations");
  EXPECT_TRUE(state->take_show_music());
}

}  // namespace
