#pragma once
// The one object through which the window, the MCP server thread and the worker threads meet:
// each part behind its own lock, the music-view flag as an atomic.
#include <atomic>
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

// A value behind its own mutex. lock() returns a guard that reaches the value with -> and *; a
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
    std::unique_lock<std::mutex> lock_;
    Guarded* owner_;
    int exceptions_;
  };

  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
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
