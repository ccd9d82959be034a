#pragma once
// For the window tests: PIXORIA_TEST_SETTLED names a file where the window writes, each time it
// has handled every pending event and drawn the result, the steady-clock time of that moment in
// seconds. A test that sent input waits for a time later than its sending: from then on the
// screen shows the input's effect. Only in builds with the test seams.

namespace pixoria::gui {

#if PIXORIA_TEST_SEAMS
// The longest wait for an event between two notes while the window has nothing to do, in
// milliseconds, so that a test whose input sent no event still sees the window settle.
inline constexpr int kSettledPollMs = 50;

// Notes the moment when no event is pending, if the seam is on; nothing otherwise.
void note_settled();
#endif

}  // namespace pixoria::gui
