#pragma once
// The one object through which the window, the MCP server thread and the worker threads meet:
// each part behind its own lock, the music-view flag as an atomic.
#include <atomic>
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
#include <utility>

#include "app/amiga/live_link.hpp"
#include "core/document/document.hpp"
#include "core/tracker/module.hpp"

namespace pixoria::state {

// Ends the process: a lock was left by a holder that failed part-way through its work.
[[noreturn]] void poisoned_lock();

// A mutex that serves its waiters in the order they came. A holder that releases it and asks
// again at once (a job laying batch after batch on the page) queues behind whoever was already
// waiting (the window's frame), instead of taking it again before the waiter wakes.
class FairMutex {
 public:
  void lock() {
    std::unique_lock held(mutex_);
    const uint64_t ticket = next_++;
    turn_.wait(held, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard held(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }
  // How many threads hold or wait for it.
  uint64_t queued() {
    std::lock_guard held(mutex_);
    return next_ - serving_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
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
};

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

  Guarded<std::deque<std::string>> messages;
  Guarded<Document> document;
  // The window's repaint hook; empty while no window runs.
  Guarded<std::function<void()>> repaint;
  Guarded<std::optional<serie::LiveLink>> live;
  Guarded<ModuleSlot> module;
  std::atomic<bool> show_music{false};
};

}  // namespace pixoria::state

namespace pixoria {
using state::Guarded;
using state::SharedState;
}  // namespace pixoria
