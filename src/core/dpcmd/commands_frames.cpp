// Animation frames, numbered from 1 in the commands and their replies (the document counts
// from 0). A document without animation has one frame, its page.
#include <algorithm>
#include <string>

#include "core/dpcmd/commands.hpp"
#include "core/ops/op.hpp"

namespace pixoria::dpcmd {

namespace {

// Resizes and moves through the animation as scripts see it, turning 1-based frame numbers into
// the document's 0-based frame_index. frame_count never reports fewer than 1, so the modulo steps
// in NEXTFRAME and PREVFRAME never divide by zero on a document with an empty frames list. Adding
// frames goes through an operation, while setting the count, going to a frame and deleting act on
// the document directly.
constexpr int64_t kMaxFrames = 999;

uint64_t frame_count(const Document& doc) { return std::max<uint64_t>(doc.frames.size(), 1); }

// The value after NUMBER, else the first integer word, else 1.
int64_t requested(Words words) {
  if (const std::optional<int64_t> n = word_number(words, "NUMBER")) return *n;
  const std::vector<int64_t> all = collect_numbers(words);
  return all.empty() ? 1 : all.front();
}

Outcome go(Command& c, uint64_t index) {
  c.doc.goto_frame(index);
  return done();
}

}  // namespace

Outcome cmd_addframes(Command& c) {
  const int64_t n = requested(c.words);
  // Zero or negative counts add one frame, and large counts stop at 999, so ADDFRAMES 5000 adds
  // 999.
  const uint32_t count = n > 0 ? uint32_t(std::min(n, kMaxFrames)) : 1;
  return apply_op(c.doc, op::Op(op::AddFrames{count, true}));
}

Outcome cmd_setframes(Command& c) {
  const uint64_t target = uint64_t(std::clamp<int64_t>(requested(c.words), 1, kMaxFrames));
  const uint64_t count = frame_count(c.doc);
  // Growing selects the last frame and then adds the difference: 3 frames with a target of 5 adds
  // 2.
  if (target > count) {
    c.doc.goto_frame(count - 1);
    if (CoreResult<void> ok = c.doc.add_frames(uint32_t(target - count), true); !ok)
      return error_result(ok.error());
    return done();
  }
  // Shrinking repeatedly selects and deletes the last frame until the target is reached.
  while (frame_count(c.doc) > target) {
    const uint64_t before = frame_count(c.doc);
    c.doc.goto_frame(before - 1);
    c.doc.delete_frame();
    if (frame_count(c.doc) == before) break;  // the document keeps its last frame
  }
  return done();
}

Outcome cmd_getframes(Command& c) { return reply(std::to_string(frame_count(c.doc))); }
Outcome cmd_getcurframe(Command& c) { return reply(std::to_string(c.doc.frame_index + 1)); }

Outcome cmd_nextframe(Command& c) { return go(c, (c.doc.frame_index + 1) % frame_count(c.doc)); }

Outcome cmd_prevframe(Command& c) {
  const uint64_t n = frame_count(c.doc);
  // Adding n before subtracting 1 keeps the unsigned value from wrapping at frame 0, so index 0 of
  // 4 frames goes to 3.
  return go(c, (c.doc.frame_index + n - 1) % n);
}

Outcome cmd_gotoframe(Command& c) {
  const uint64_t last = frame_count(c.doc) - 1;
  if (has_word(c.words, "START")) return go(c, 0);
  if (has_word(c.words, "END")) return go(c, last);
  // Numbers below 1 go to the first frame and numbers past the end go to the last, so GOTOFRAME 10
  // with 4 frames goes to index 3.
  const int64_t m = std::max<int64_t>(requested(c.words), 1);
  return go(c, std::min<uint64_t>(uint64_t(m - 1), last));
}

Outcome cmd_deleteframes(Command& c) {
  c.doc.delete_frame();
  return done();
}

Outcome cmd_setframerate(Command& c) {
  const std::optional<int64_t> fps = word_number(c.words, "FPS");
  // Without an FPS keyword the rate becomes 12.
  return apply_op(c.doc, op::Op(op::SetFps{fps ? float(*fps) : 12.0f}));
}

Outcome cmd_getframerate(Command& c) { return reply(float_reply(c.doc.fps)); }

}  // namespace pixoria::dpcmd
