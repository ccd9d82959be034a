/*
 * Draws the animation strip's row of controls and carries out what they ask. Each action takes the
 * document lock only for its own change and lets it go before drawing goes on. Playing, the light
 * table and the walk cycle's open flag stay in App. animation_strip lays the items out through
 * next_on_row, reports each to record_item, and ends by storing the height its rows took.
 */
#include "app/gui/windows/animation_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/gui/app.hpp"
#include "app/gui/icon_label.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/side_panel.hpp"
#include "app/gui/theme.hpp"

namespace pixoria::gui {
namespace {

// Keeps the next item on the row while `width` points of it still fit, else starts a new row.
void next_on_row(float width) {
  // SameLine comes first; NewLine then undoes it when the item would cross the content region's
  // right edge.
  ImGui::SameLine();
  const float right = ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetCursorPosX() + width > right) ImGui::NewLine();
}

float button_width(const char* label) {
  // Passing true leaves out text after "##", which matches what Button shows.
  return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

bool strip_button(const char* label, bool enabled = true) {
  next_on_row(button_width(label));
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label);
  if (!enabled) ImGui::EndDisabled();
  record_item(label, enabled);
  // A disabled button never reports a click.
  return clicked && enabled;
}

}  // namespace

StripFrames strip_frames(SharedState& shared) {
  auto doc = shared.document.lock();
  // An empty frame list counts as one, so the counter never shows "/ 0".
  return {std::max<uint64_t>(doc->frames.size(), 1), doc->frame_index};
}

std::string strip_counter(const StripFrames& f) {
  return std::to_string(f.current + 1) + " / " + std::to_string(f.count);
}

void strip_step(SharedState& shared, bool forward) {
  auto doc = shared.document.lock();
  const uint64_t n = std::max<uint64_t>(doc->frames.size(), 1);
  const uint64_t c = doc->frame_index;
  // Adding n before subtracting keeps the unsigned index from wrapping: with n = 5, back from 0
  // gives (0 + 4) % 5 = 4, and forward from 4 gives 0.
  doc->goto_frame(forward ? (c + 1) % n : (c + n - 1) % n);
}

void strip_add(SharedState& shared, std::string& status, bool copy) {
  auto doc = shared.document.lock();
  // The snapshot is taken before the change but pushed only after add_frames succeeds.
  Snapshot before = doc->snapshot(true);
  const uint64_t c = doc->frame_index;
  const CoreResult<void> added = doc->add_frames(1, copy);
  if (!added) {
    status = added.error().text();
    return;
  }
  doc->push_undo(std::move(before));
  doc->goto_frame(c + 1);
}

void strip_delete(SharedState& shared) {
  auto doc = shared.document.lock();
  // The checkpoint comes before the delete, so the undo step still holds the frame that is
  // removed.
  doc->checkpoint_frames();
  doc->delete_frame();
}

void strip_toggle_play(AnimationStripState& strip) {
  strip.playing = !strip.playing;
  strip.play_clock = std::chrono::steady_clock::now();
}

float clamp_fps(float fps) {
  // std::clamp would return NaN unchanged, so NaN is mapped first.
  if (std::isnan(fps)) return 0.5f;
  return std::clamp(fps, 0.5f, 60.0f);
}

std::vector<platform::dialogs::Filter> gif_filters() { return {{"GIF animé", {"gif"}}}; }

void export_strip_gif(SharedState& shared, std::string& status) {
  const platform::dialogs::Answer path =
      platform::dialogs::save_file(gif_filters(), std::string("animation.gif"));
  if (!path) return;
  CoreResult<void> done;
  {
    auto doc = shared.document.lock();
    done = doc->export_gif(path->string(), 1);
  }
  status = done ? "GIF : " + path->string() : done.error().text();
}

void animation_strip(App& app) {
  SharedState& shared = *app.shared;
  AnimationStripState& strip = app.strip;
  // The cursor's start is kept so that the rows' height can be measured at the end.
  const float top = ImGui::GetCursorPosY();
  const StripFrames frames = strip_frames(shared);
  section_heading("ANIMATION");
  if (strip_button("◀")) strip_step(shared, false);
  const std::string counter = strip_counter(frames);
  next_on_row(ImGui::CalcTextSize(counter.c_str()).x);
  ImGui::TextColored(ImVec4(1.0f, 0.54f, 0.24f, 1.0f), "%s", counter.c_str());
  record_item(counter);
  if (strip_button("▶")) strip_step(shared, true);
  if (strip_button("+ Copie")) strip_add(shared, app.status, true);
  if (strip_button("+ Vide")) strip_add(shared, app.status, false);
  if (strip_button("Supprimer")) strip_delete(shared);
  next_on_row(8.0f);
  ImGui::TextDisabled("|");
  const char* play = strip.playing ? "■ Stop" : "▶ Lecture";
  next_on_row(button_width(play));
  // Sizing the Selectable to its text makes it read as a toggle, highlighted while playing.
  if (ImGui::Selectable(play, strip.playing, 0, ImGui::CalcTextSize(play))) {
    strip_toggle_play(strip);
  }
  record_item(play);
  next_on_row(90.0f);
  ImGui::SetNextItemWidth(90.0f);
  {
    auto doc = shared.document.lock();
    // The field edits a clamped local copy, so a stored out-of-range rate shows clamped, and it is
    // written back only when the drag changes it. The lock is held while the field is drawn.
    float fps = clamp_fps(doc->fps);
    if (ImGui::DragFloat("##ips", &fps, 0.1f, 0.5f, 60.0f, "%.1f im/s",
                         ImGuiSliderFlags_AlwaysClamp)) {
      doc->fps = clamp_fps(fps);
    }
  }
  record_item("im/s");
  // The frame height is added for the checkbox's square.
  next_on_row(button_width("Table lumineuse") + ImGui::GetFrameHeight());
  ImGui::Checkbox("Table lumineuse", &strip.light_table);
  record_item("Table lumineuse");
  // The walk cycle button is disabled while a walk cycle worker exists.
  const bool walk_free = !app.walk_cycle.worker.has_value();
  next_on_row(button_width("Marche (IA)…") + ImGui::GetFontSize() * 1.5f);
  if (glyph_button("##marche", Glyph::Walker, "Marche (IA)…", walk_free)) {
    app.walk_cycle.open = true;
  }
  record_item("🚶 Marche (IA)…", walk_free);
  if (strip_button("GIF…")) export_strip_gif(shared, app.status);
  strip.height = ImGui::GetCursorPosY() - top;
}

void animation_panel(App& app) { animation_strip(app); }

}  // namespace pixoria::gui
