#pragma once
// The splash card of the first three seconds: a veil, a card with a band of sunset colours that
// scroll like Amiga colour cycling, the icon, the title, a tag line and a version line. A click
// or a key after 0.3 s ends it; while it shows, input reaches nothing under it.
#include <array>
#include <cstdint>
#include <optional>

namespace pixoria::gui {

struct App;

inline constexpr float kSplashSeconds = 3.0f;
inline constexpr float kSplashIgnoredPresses = 0.3f;
inline constexpr double kSplashRepaint = 0.033;

// Whether the splash ends at `t` seconds with or without a press in the frame.
bool splash_ends(float t, bool pressed);
// The card's opacity at `t`: full until 2.5 s, then fading to 0 at 3 s.
float splash_opacity(float t);
// The band colour table entry of stripe `i` (0..23) at `t`.
uint32_t splash_stripe_index(int i, float t);
// A colour 0xRRGGBB at opacity a, in ImGui's packing with straight alpha 255·a.
uint32_t splash_colour(uint32_t rgb, float a);
// The band's colour table (0xRRGGBB).
extern const std::array<uint32_t, 8> kSplashBand;

// Frame step 0: decides whether the splash ends in this frame and, while it shows (or while the
// press that ended it is held), takes the frame's pointer and key input away from everything
// else. True when the input was swallowed.
bool splash_input(App& app);
// The last step of every frame: draws the card; gives the repaint delay while it shows.
std::optional<double> splash(App& app);

}  // namespace pixoria::gui
