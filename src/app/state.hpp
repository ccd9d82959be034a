#pragma once
// The one object through which the window, the MCP server thread and the worker threads meet:
// each part behind its own lock, the music-view flag as an atomic.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/live_link.hpp"
#include "core/document/document.hpp"
#include "core/tracker/module.hpp"

namespace pixoria::state {

// Ends the process: a lock was left by a holder that failed part-way through its work.
[[noreturn]] void poisoned_lock();

class FairMutex;

// What one thread's takes of one mutex cost, for measurements (benchmarks): watch() points the
// calling thread at it, and every take and release of that mutex by that thread adds to it.
struct LockWatch {
  const FairMutex* mutex = nullptr;
  uint64_t takes = 0;
  std::chrono::nanoseconds waited{0};          // all the takes' waits together
  std::chrono::nanoseconds longest_wait{0};
  uint64_t holds_during_waits = 0;             // holds by others that ended while this thread waited
  uint64_t most_holds_in_a_wait = 0;
  std::chrono::nanoseconds longest_hold{0};
  std::chrono::steady_clock::time_point held_since{};
};

// A mutex that serves its waiters in the order they came. A holder that releases it and asks
// again at once (a job laying batch after batch on the page) queues behind whoever was already
// waiting (the window's frame), instead of taking it again before the waiter wakes.
//
// A thread that takes it several times in a row (the window, once per panel of a frame) can ask
// for precedence: while it lasts, that thread's takes go before every other waiter, and the
// others wait for it to end, so the whole run waits at most for the one hold that was under way
// when it began. Precedence lapses when its thread has neither held nor asked for the mutex for
// `longest`, so that a thread busy elsewhere meanwhile (a dialog, a lock taken in another order)
// holds the others up no longer than that.
class FairMutex {
 public:
  using Clock = std::chrono::steady_clock;

  void lock() {
    std::unique_lock held(mutex_);
    LockWatch* watch = t_watch_ != nullptr && t_watch_->mutex == this ? t_watch_ : nullptr;
    const auto asked = watch != nullptr ? Clock::now() : Clock::time_point{};
    const uint64_t released = released_;
    if (precedence(Clock::now()) && first_ == std::this_thread::get_id()) {
      ++first_waiting_;
      turn_.wait(held, [&] { return !held_; });
      --first_waiting_;
    } else {
      const uint64_t ticket = next_++;
      for (;;) {
        const bool turn = !held_ && serving_ == ticket;
        if (turn && !precedence(Clock::now())) break;
        if (turn && first_waiting_ == 0) {
          turn_.wait_until(held, until_);  // the precedence may lapse meanwhile
        } else {
          turn_.wait(held);
        }
      }
      ++serving_;
    }
    held_ = true;
    if (watch != nullptr) {
      const auto now = Clock::now();
      const auto waited = now - asked;
      const uint64_t holds = released_ - released;
      ++watch->takes;
      watch->waited += waited;
      watch->longest_wait = std::max(watch->longest_wait, waited);
      watch->holds_during_waits += holds;
      watch->most_holds_in_a_wait = std::max(watch->most_holds_in_a_wait, holds);
      watch->held_since = now;
    }
  }
  void unlock() {
    {
      std::lock_guard held(mutex_);
      held_ = false;
      ++released_;
      if (first_ == std::this_thread::get_id()) until_ = Clock::now() + longest_;
      if (t_watch_ != nullptr && t_watch_->mutex == this) {
        t_watch_->longest_hold =
            std::max(t_watch_->longest_hold, Clock::now() - t_watch_->held_since);
      }
    }
    turn_.notify_all();
  }
  // How many threads hold or wait for it.
  uint64_t queued() {
    std::lock_guard held(mutex_);
    return (next_ - serving_) + first_waiting_ + (held_ ? 1 : 0);
  }

  // Gives the calling thread precedence until end_precedence(); it lapses when that thread has
  // neither held nor asked for the mutex for `longest`. A new call replaces the last.
  void take_precedence(Clock::duration longest) {
    std::lock_guard held(mutex_);
    first_ = std::this_thread::get_id();
    longest_ = longest;
    until_ = Clock::now() + longest;
  }
  void end_precedence() {
    {
      std::lock_guard held(mutex_);
      first_ = {};
    }
    turn_.notify_all();
  }

  // Points the calling thread's takes of this mutex at `watch` (null: at nothing).
  void watch(LockWatch* watch) {
    if (watch != nullptr) watch->mutex = this;
    t_watch_ = watch;
  }

 private:
  // The thread with precedence waiting for its turn keeps it however long it waits.
  bool precedence(Clock::time_point now) const {
    return first_ != std::thread::id{} && (first_waiting_ > 0 || now < until_);
  }

  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ = 0;      // the next waiter's ticket
  uint64_t serving_ = 0;   // the ticket whose turn it is
  uint64_t released_ = 0;  // holds ended
  uint64_t first_waiting_ = 0;  // the thread with precedence, waiting
  bool held_ = false;
  std::thread::id first_{};  // the thread with precedence, if any
  Clock::duration longest_{};
  Clock::time_point until_{};  // when the precedence lapses unless its thread asks again
  static inline thread_local LockWatch* t_watch_ = nullptr;
};

// A value behind its own mutex, served in turn. lock() returns a guard that reaches the value with -> and *; a
// guard dropped while an exception unwinds marks the value as poisoned, and every later lock()
// of it ends the process.
template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T* operator->() const { return &owner_->value_; }
    T& operator*() const { return owner_->value_; }

   private:
    friend class Guarded;
    explicit Guard(Guarded& owner)
        : lock_(owner.mutex_), owner_(&owner), exceptions_(std::uncaught_exceptions()) {
      if (owner.poisoned_) poisoned_lock();
    }
    std::unique_lock<FairMutex> lock_;
    Guarded* owner_;
    int exceptions_;
  };

  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Guard lock() { return Guard(*this); }
  // How many threads hold or wait for the value.
  uint64_t queued() { return mutex_.queued(); }

  // While it lives, the creating thread's takes of the value go before every other waiter's,
  // for at most `longest` (see FairMutex).
  class Precedence {
   public:
    Precedence(const Precedence&) = delete;
    Precedence& operator=(const Precedence&) = delete;
    ~Precedence() { mutex_.end_precedence(); }

   private:
    friend class Guarded;
    Precedence(FairMutex& mutex, FairMutex::Clock::duration longest) : mutex_(mutex) {
      mutex_.take_precedence(longest);
    }
    FairMutex& mutex_;
  };
  [[nodiscard]] Precedence precedence(FairMutex::Clock::duration longest) {
    return Precedence(mutex_, longest);
  }
  // Measures the calling thread's takes of the value (see LockWatch); null stops it.
  void watch(LockWatch* watch) { mutex_.watch(watch); }

 private:
  FairMutex mutex_;
  T value_;
  bool poisoned_ = false;
};

// The tracker song and its revision, raised by every change, so that an editor working on a copy
// of the song can tell whether it moved meanwhile.
struct ModuleSlot {
  tracker::Module song = tracker::Module::make_new();
  uint64_t revision = 0;
  // The song as it was last written to or read from a file; the empty song at start.
  tracker::Module saved = tracker::Module::make_new();
};

// Whether replacing or dropping `song` loses work: it differs from the song last saved or opened
// and is not an empty new song, which holds nothing of anyone's.
bool song_unsaved(const tracker::Module& song, const tracker::Module& saved);

class SharedState {
 public:
  static constexpr size_t kMaxMessages = 200;

  // The state around the start document, with an empty tracker song; shared by every holder.
  static std::shared_ptr<SharedState> create(Document start);
  explicit SharedState(Document start);

  // Appends one message: raises the music-view flag for a text that begins with "musique",
  // keeps the last 200 lines, then calls the repaint hook (never while `messages` is held).
  void append_message(std::string text);
  // The latest line, or an empty text.
  std::string last_message();
  // True once after a music message was appended; clears the flag.
  bool take_show_music();
  // Whether closing now would lose work: the document or the song changed since it was last
  // saved or opened. Takes the two locks one after the other.
  bool has_unsaved_work();

  Guarded<std::deque<std::string>> messages;
  Guarded<Document> document;
  // The window's repaint hook; empty while no window runs.
  Guarded<std::function<void()>> repaint;
  Guarded<std::optional<serie::LiveLink>> live;
  Guarded<ModuleSlot> module;
  std::atomic<bool> show_music{false};
};

// Appends one line to the message list.
void log_action(SharedState& state, std::string_view text);
void log_action_owned(SharedState& state, std::string text);

}  // namespace pixoria::state

namespace pixoria {
using state::Guarded;
using state::LockWatch;
using state::log_action;
using state::log_action_owned;
using state::SharedState;
using state::song_unsaved;
}  // namespace pixoria
