/*
 * Shows a startup card for its first seconds and keeps input from the app while the card is up.
 * splash_input must run before widgets read input, since it clears the frame's ImGui input and
 * recorded shortcut events. It decides from the card's clock and any press whether the card ends.
 * splash draws the veil, animated stripes, icon and title on the foreground draw list, fading out
 * at the end. A press that ends the card keeps being swallowed until every mouse button is
 * released. The icon texture is built on the first draw and dropped at the end.
 */
#include "app/gui/splash.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "app/gui/app.hpp"
#include "app/gui/shortcuts.hpp"
#include "app/gui/theme.hpp"
#include "app/gui/window.hpp"

namespace pixoria::gui {
namespace {

// Side in pixels of the reduced icon shown on the card.
constexpr size_t kIconSmall = 32;

float splash_time(const App& app) {
  const float t = std::chrono::duration<float>(Clock::now() - app.splash.start).count();
#if PIXORIA_TEST_SEAMS
  // PIXORIA_TEST_SPLASH_SCALE slows the card's clock down, so that a loaded machine's slow
  // screenshots still see it.
  static const float scale = [] {
    const char* v = std::getenv("PIXORIA_TEST_SPLASH_SCALE");
    // An unparsable value gives 0 from strtof and, like any value below 1, becomes 1.
    const float f = v != nullptr ? std::strtof(v, nullptr) : 1.0f;
    return f >= 1.0f ? f : 1.0f;
  }();
  // With a scale of 4 the card lasts four times as long in real time.
  return t / scale;
#else
  return t;
#endif
}

bool any_press() {
  const ImGuiIO& io = ImGui::GetIO();
  for (bool c : io.MouseClicked) {
    if (c) return true;
  }
  for (const InputEvent& e : pending_shortcut_events()) {
    // A Press is any key going down, automatic repeats included.
    if (e.kind == InputEvent::Kind::Press) return true;
  }
  return false;
}

bool any_button_down() {
  for (bool d : ImGui::GetIO().MouseDown) {
    if (d) return true;
  }
  return false;
}

// Takes this frame's pointer and keys away from the widgets, the canvas and the shortcuts.
void swallow() {
  ImGuiIO& io = ImGui::GetIO();
  // A position of -FLT_MAX is how ImGui marks a mouse that is nowhere, so nothing is hovered.
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  for (int i = 0; i < IM_ARRAYSIZE(io.MouseDown); ++i) {
    io.MouseDown[i] = false;
    io.MouseClicked[i] = false;
    io.MouseReleased[i] = false;
    io.MouseDoubleClicked[i] = false;
    // A duration of -1 marks a button that is up.
    io.MouseDownDuration[i] = -1.0f;
  }
  for (int i = 0; i < IM_ARRAYSIZE(io.KeysDown); ++i) {
    io.KeysDown[i] = false;
    io.KeysDownDuration[i] = -1.0f;
  }
  io.MouseWheel = io.MouseWheelH = 0;
  // Characters typed this frame are dropped as well.
  io.InputQueueCharacters.resize(0);
  // NewFrame has already chosen the hovered windows, so they are cleared here; the shortcut batch
  // is taken and thrown away just after.
  ImGui::GetCurrentContext()->HoveredWindow = nullptr;
  ImGui::GetCurrentContext()->HoveredWindowUnderMovingWindow = nullptr;
  (void)take_shortcut_input();
}

std::vector<uint8_t> small_icon() {
  const std::vector<uint8_t> big = icon_pixels();
  // Nearest sampling: small pixel (x, y) copies the large pixel at (x·step + step/2, y·step +
  // step/2), the centre of its block.
  const size_t step = kIconSide / kIconSmall;
  std::vector<uint8_t> out(kIconSmall * kIconSmall * 4);
  for (size_t y = 0; y < kIconSmall; ++y) {
    for (size_t x = 0; x < kIconSmall; ++x) {
      const size_t from = ((y * step + step / 2) * kIconSide + x * step + step / 2) * 4;
      std::copy_n(big.begin() + long(from), 4, out.begin() + long((y * kIconSmall + x) * 4));
    }
  }
  return out;
}

void centred_text(ImDrawList* dl, ImFont* font, float size, ImVec2 centre, uint32_t colour,
                  const char* text) {
  const ImVec2 t = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
  dl->AddText(font, size, ImVec2(centre.x - t.x / 2, centre.y - t.y / 2), colour, text);
}

}  // namespace

const std::array<uint32_t, 8> kSplashBand = {0x111144, 0x441166, 0x882266, 0xcc3344,
                                             0xee6622, 0xffaa44, 0xffdd99, 0x663377};

bool splash_ends(float t, bool pressed) {
  // Presses before kSplashIgnoredPresses are swallowed without ending the card.
  return t > kSplashSeconds || (pressed && t > kSplashIgnoredPresses);
}

// Opacity is 1 until half a second before kSplashSeconds and falls to 0 at that time: a quarter
// second before the end it is 0.5.
float splash_opacity(float t) { return std::clamp((kSplashSeconds - t) * 2.0f, 0.0f, 1.0f); }

uint32_t splash_stripe_index(int i, float t) {
  // Each stripe is offset by i/24 and scrolls 0.35 per second; the fractional part picks one of 8
  // colours, and min guards against it rounding up to 8. With i = 12 and t = 0, v = 0.5 picks
  // colour 4.
  const float v = float(i) / 24.0f + 0.35f * t;
  const float frac = v - std::floor(v);
  return std::min(uint32_t(frac * 8.0f), 7u);
}

uint32_t splash_colour(uint32_t rgb, float a) {
  // Opacity 0.5 gives 127.5, which rounds to 128.
  const uint32_t alpha = uint32_t(std::clamp(std::round(255.0f * a), 0.0f, 255.0f));
  return IM_COL32((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, alpha);
}

bool splash_input(App& app) {
  SplashIcon& s = app.splash.icon;
#if PIXORIA_TEST_SEAMS
  // A sanitised build may draw its first frame after the card's three seconds.
  if (!s.clock_started) app.splash.start = Clock::now();
#endif
  s.clock_started = true;
  if (s.stage == SplashIcon::Stage::Finished) {
    // Not holding means the card is gone, and input passes through untouched.
    if (!s.holding) return false;
    // The press that ended the card is not a press on what lies under it, until released.
    s.holding = any_button_down();
    if (s.holding) swallow();
    return s.holding;
  }
  const bool pressed = any_press();
  if (splash_ends(splash_time(app), pressed)) {
    s.texture.reset();
    s.stage = SplashIcon::Stage::Finished;
    s.holding = pressed && any_button_down();
    // Ended by time alone, this frame's input reaches the app; ended by a press, that press is
    // swallowed too.
    if (!pressed) return false;
  }
  swallow();
  return true;
}

std::optional<double> splash(App& app) {
  SplashIcon& s = app.splash.icon;
  if (s.stage == SplashIcon::Stage::Finished) return std::nullopt;
  const float t = splash_time(app);
  const float a = splash_opacity(t);
  // The texture is built on the first draw and released when the card finishes.
  if (s.stage == SplashIcon::Stage::NotLoaded) {
    s.texture.emplace("icone");
    s.texture->update_rgba(kIconSmall, kIconSmall, std::span<const uint8_t>(small_icon()));
    s.stage = SplashIcon::Stage::Loaded;
  }
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const ImVec2 c(size.x / 2, size.y / 2);
  // The veil's alpha is 150 at full opacity and fades with it.
  const float veil = std::clamp(std::floor(150.0f * a), 0.0f, 255.0f);
  dl->AddRectFilled(ImVec2(0, 0), size, IM_COL32(0, 0, 0, uint32_t(veil)));
  // The card is 560 × 330 points, centred on the display.
  const ImVec2 card0(c.x - 280, c.y - 165), card1(c.x + 280, c.y + 165);
  const uint32_t card = splash_colour(0x191c23, a);
  dl->AddRectFilled(card0, card1, card, 14.0f);
  // Twenty-four stripes 5 points apart and 5.5 high overlap by half a point, leaving no gaps; only
  // the top one is rounded, to match the card's corners.
  for (int i = 0; i < 24; ++i) {
    const float y0 = card0.y + float(i) * 5.0f;
    const uint32_t colour = splash_colour(kSplashBand[splash_stripe_index(i, t)], a);
    dl->AddRectFilled(ImVec2(card0.x, y0), ImVec2(card1.x, y0 + 5.5f), colour,
                      i == 0 ? 14.0f : 0.0f, i == 0 ? ImDrawFlags_RoundCornersTop : 0);
  }
  const float y = card0.y + 120;
  dl->AddRectFilled(ImVec2(c.x - 52, y - 52), ImVec2(c.x + 52, y + 52), card, 10.0f);
  draw_texture(dl, *s.texture, ImVec2(c.x - 48, y - 48), ImVec2(c.x + 48, y + 48),
               splash_colour(0xffffff, a));
  const std::vector<TitleRun> runs = title_text(30.0f, a);
  float width = 0;
  // The runs' widths are summed so the whole title can be centred.
  for (const TitleRun& r : runs) width += r.width;
  float x = c.x - width / 2;
  ImFont* gras = theme::gras_font(30.0f);
  for (const TitleRun& r : runs) {
    dl->AddText(gras, 30.0f, ImVec2(x, y + 48 + 30 - r.height / 2), r.color, r.text.c_str());
    x += r.width;
  }
  centred_text(dl, theme::font(theme::TextStyle::Body), 14.0f, ImVec2(c.x, y + 48 + 30 + 32),
               splash_colour(0xdee2ea, a),
               "Atelier rétro piloté par IA — dessin · musique · jeux Amiga et Atari ST");
  centred_text(dl, theme::font(theme::TextStyle::Small), 11.5f, ImVec2(c.x, card1.y - 18),
               splash_colour(0x8890a0, a), "version 0.1.0 · clic pour commencer");
  // A value while the card shows; none once it has finished.
  return kSplashRepaint;
}

}  // namespace pixoria::gui
