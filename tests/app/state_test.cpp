// The shared state: the message list, the music-view flag, the repaint hook and the locks.
#include "app/state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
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

TEST(SharedStateDeathTest, ALockLeftByAFailedHolderEndsTheProcess) {
  auto s = fresh();
  try {
    auto doc = s->document.lock();
    throw std::runtime_error("échec en cours de travail");
  } catch (const std::runtime_error&) {
  }
  EXPECT_DEATH(s->document.lock(), "verrou");
}

}  // namespace
