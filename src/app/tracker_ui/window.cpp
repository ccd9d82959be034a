/*
 * Draws the tracker window each frame and turns its controls into song edits. tracker_window runs
 * the frame in order: it collects a finished Amiga job, reads the playback position, refreshes the
 * window's copy of the shared song, and draws the side strip and the pattern area. It then passes
 * keys to the keyboard step and writes the frame's edits back. The strip's controls change the
 * song through edit, which applies the change to the copy at once, so controls drawn later in the
 * same frame already see it. The helpers at the end parse and format the strip's texts and run the
 * Amiga jobs on detached threads.
 */
#include "app/tracker_ui/window.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <span>
#include <thread>

#include "app/amiga/bridge.hpp"
#include "app/amiga/song.hpp"
#include "app/gui/items_seam.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/shortcuts.hpp"
#include "app/gui/theme.hpp"
#include "app/gui/unsaved.hpp"
#include "app/gui/workers.hpp"
#include "app/music/files.hpp"
#include "app/tracker_ui/keyboard.hpp"
#include "app/tracker_ui/pattern_grid.hpp"
#include "app/tracker_ui/playback.hpp"
#include "app/tracker_ui/sync.hpp"
#include "core/engine/file_io.hpp"
#include "core/tracker/mod_file.hpp"
#include "core/tracker/pattern_text.hpp"
#include "core/tracker/synth.hpp"
#include "core/tracker/wav.hpp"
#include "platform/dialogs.hpp"

namespace pixoria::tracker_ui {
namespace {

constexpr uint32_t kBackground = IM_COL32(14, 16, 21, 255);
constexpr uint32_t kStrip = IM_COL32(25, 28, 35, 255);
constexpr uint32_t kBorder = IM_COL32(46, 51, 63, 255);
constexpr uint32_t kGroup = IM_COL32(32, 36, 45, 255);
constexpr uint32_t kSecondary = IM_COL32(136, 144, 160, 255);
constexpr uint32_t kCurrent = IM_COL32(222, 226, 234, 255);
constexpr uint32_t kPlayed = IM_COL32(240, 138, 60, 255);
constexpr uint32_t kCountColour = IM_COL32(92, 162, 255, 255);
constexpr float kStripWidth = 470.0f;
constexpr float kRowHeight = 17.0f;
constexpr uint16_t kC3 = 214;

constexpr std::array<const char*, 13> kKinds = {"square", "saw",   "triangle", "sine",  "flute",
                                                "reed",   "bass",  "pad",      "pluck", "kick",
                                                "snare",  "hihat", "noise"};

ImVec4 vec(uint32_t c) { return ImGui::ColorConvertU32ToFloat4(c); }

// The window tests find the controls through the list of drawn items (a test seam).
void note(const char* label, ImVec2 a, ImVec2 b) { gui::note_item(label, a, b); }
void note(const char* label) { gui::note_item(label); }

// A button that the window tests can find.
bool button(const char* label) {
  // The label is recorded together with whether the item was drawn inside a disabled block, so
  // tests can tell greyed-out buttons apart.
  const bool clicked = ImGui::Button(label);
  note(label);
  gui::record_item(label, (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) == 0);
  return clicked;
}

void label(const std::string& text, uint32_t colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

void tooltip(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Puts the next item on the same line when `width` more points fit, else on a new line.
void wrap(float width) {
  // This is the right edge of the content region in screen coordinates, which is compared with
  // where the next item would start.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

float button_width(const char* text) {
  // The true flag hides text after "##", so only the visible label counts toward the width.
  return ImGui::CalcTextSize(text, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// A button after the others on its line, or first on the next one when it does not fit.
bool wrapped_button(const char* label) {
  wrap(button_width(label));
  return button(label);
}

// A group box around `body`: group fill, border, radius 8, margin 10, the strip's width.
template <class F>
void group_box(const char* heading, F&& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // The body is drawn on channel 1 and the box on channel 0 after it, because the box's height is
  // only known once the body is drawn. Merging the channels puts the fill under the controls.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 10, start.y + 10));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - 20);
  gui::section_heading(group_heading(heading).c_str());
  body();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // The bottom edge is the body group's bottom plus the 10-point margin.
  const float bottom = ImGui::GetItemRectMax().y + 10;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(start, ImVec2(start.x + width, bottom), kGroup, 8.0f);
  dl->AddRect(start, ImVec2(start.x + width, bottom), kBorder, 8.0f);
  dl->ChannelsMerge();
  // The cursor goes back to the start and a Dummy of the whole box reserves its space in the
  // layout.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, bottom - start.y));
}

// What the frame knows besides the state: the play position and the requests of the strip.
struct FrameFacts {
  std::shared_ptr<SharedState> shared;
  std::optional<PlayPosition> play;
  bool preview_instrument = false;
};

// Gives the pattern now being heard. A lone-pattern playback names it directly; otherwise it is
// the order entry at the play position, or none when that position is past the order's end.
std::optional<size_t> played_pattern(const TrackerState& st, const FrameFacts& f) {
  if (!f.play || !st.song_player) return std::nullopt;
  if (st.song_player->lone_pattern) return st.song_player->lone_pattern;
  if (f.play->position >= st.copy.order.size()) return std::nullopt;
  return st.copy.order[f.play->position];
}

// ---- Title row and file bar ----

void chip(const std::string& text, uint32_t colour) {
  ImFont* font = theme::font(theme::TextStyle::Small);
  const float size = 12.0f;
  const ImVec2 t = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 b(a.x + t.x + 16, a.y + t.y + 2);
  // The colour's alpha is dropped and replaced: 46 gives a faint fill and 153 a stronger border,
  // both of the same hue.
  const ImU32 rgb = colour & 0x00ffffffu;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, rgb | (46u << 24), 10.0f);
  dl->AddRect(a, b, rgb | (153u << 24), 10.0f);
  dl->AddText(font, size, ImVec2(a.x + 8, a.y + 1), colour, text.c_str());
  ImGui::Dummy(ImVec2(b.x - a.x, b.y - a.y));
}

void title_row(const TrackerState& st) {
  ImFont* font = theme::gras_font(17);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // An empty title is drawn as a space, so the text measure and the Dummy keep the row's height.
  const std::string title = st.copy.title.empty() ? " " : st.copy.title;
  const ImVec2 t = font->CalcTextSizeA(17, FLT_MAX, 0.0f, title.c_str());
  ImGui::GetWindowDrawList()->AddText(font, 17, at, kCurrent, title.c_str());
  ImGui::Dummy(t);
  ImGui::SameLine();
  chip(fmt::format("{} motif(s)", st.copy.patterns.size()), kCountColour);
  if (st.song_player && !st.song_player->timeline.empty()) {
    ImGui::SameLine();
    // The last timeline entry's time is shown as the length in seconds of the song being played.
    chip(fmt::format("{:.0f} s", double(st.song_player->timeline.back().time)), kSecondary);
  }
}

void set_error(TrackerState& st, const std::string& text) { st.status = text; }

// The song replaced by one new or read from a file, which counts as saved once written back.
void replace_song(TrackerState& st, tracker::Module song) {
  // opened is set before the edit, so write_back can mark this song as saved once it reaches the
  // shared slot.
  st.opened = song;
  edit(st, EditNewModule{std::move(song)});
}

// The replacement at once when nothing would be lost; otherwise the window asks first.
void replace_or_ask(TrackerState& st, SharedState& shared, SongReplace replace) {
  // When the song may not be replaced yet, only the request is stored in replace_asked; nothing is
  // replaced in this frame.
  if (!gui::may_replace_song_now(shared, st.copy)) {
    st.replace_asked = replace;
    return;
  }
  if (replace == SongReplace::New) return new_song(st);
  open_song(st);
}

void save_module(TrackerState& st, SharedState& shared) {
  const auto path =
      platform::dialogs::save_file({{"ProTracker", {"mod"}}}, suggested_file_name(st.copy.title));
  if (!path) return;
  // A failed write leaves the saved song unchanged and puts the error in the status line.
  if (auto ok = music::write_song(path->string(), st.copy); !ok) return set_error(st, ok.error());
  // The saved marker is set to the copy that was written, under the module lock.
  shared.module.lock()->saved = st.copy;
  st.status = "enregistré : " + path->string();
}

// The emulated Amiga's player: one job at a time, its text shown when it is collected.
void amiga_buttons(TrackerState& st, const std::shared_ptr<SharedState>& shared) {
  // Both buttons stay disabled while a job's future is held, which allows one Amiga job at a time.
  ImGui::BeginDisabled(st.amiga_job.has_value());
  if (wrapped_button("Jouer sur l'Amiga")) {
    st.status = "envoi vers l'Amiga…";
    // The wake callback runs once the job's text is ready, so the window redraws and
    // collect_amiga_job can take it.
    start_amiga_job(
        st, [shared] { return amiga_play_thread(shared); }, gui::wake_window(shared));
  }
  tooltip("C:DEVud dans WinUAE : le vrai son de Paula");
  if (wrapped_button("Couper")) {
    start_amiga_job(
        st, [shared] { return amiga_stop_thread(shared); }, gui::wake_window(shared));
  }
  tooltip("arrête la musique sur l'Amiga");
  ImGui::EndDisabled();
}

void file_bar(TrackerState& st, const std::shared_ptr<SharedState>& shared) {
  if (button("Nouveau")) replace_or_ask(st, *shared, SongReplace::New);
  if (wrapped_button("Ouvrir…")) replace_or_ask(st, *shared, SongReplace::Open);
  if (wrapped_button("Enregistrer…")) save_module(st, *shared);
  ImGui::SameLine();
  ImGui::TextColored(vec(kBorder), "|");
  // The label toggles with the playback state, and the same button either stops the playback or
  // starts the whole song.
  const char* play = st.song_player ? "■ Stop" : "▶ Écouter";
  if (wrapped_button(play)) {
    if (st.song_player) {
      st.stop_player();
    } else {
      play_on_pc(st, st.copy);
    }
  } else if (!st.song_player) {
    tooltip("rendu Paula + filtres d'un A500, sur les haut-parleurs du PC");
  }
  amiga_buttons(st, shared);
}

// ---- Song group ----

void song_order(TrackerState& st) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Titre");
  ImGui::SameLine();
  // The field edits a local string, so the copy only changes through an edit.
  std::string title = st.copy.title;
  ImGui::SetNextItemWidth(160);
  const bool titled = ImGui::InputText("##titre", &title);
  note("titre");
  if (titled) {
    // The title is cut to 20 characters, and an edit is made only when the text really changed.
    title = first_characters(title, 20);
    if (title != st.copy.title) edit(st, EditTitle{title});
  }
  wrap(40 + 150);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Ordre");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(150);
  // The order text lives in the state, so it keeps what is being typed across frames until the
  // field loses focus.
  ImGui::InputText("##ordre", &st.order_text);
  note("ordre");
  tooltip("motifs joués, dans l'ordre (ex. 0 1 2 1 3)");
  if (ImGui::IsItemDeactivated()) {
    auto order = parse_order_numbers(st.order_text);
    // An order with no number in it is ignored, and so is one equal to the current order.
    if (!order.empty() && order != st.copy.order) edit(st, EditOrder{std::move(order)});
  }
}

// ---- Instruments ----

void instrument_picker(TrackerState& st) {
  bool first = true;
  for (const PickerEntry& e : picker_entries(st.copy)) {
    // The width includes the item spacing so that wrap leaves room for the gap before the entry.
    const float w = ImGui::CalcTextSize(e.label.c_str()).x + ImGui::GetStyle().ItemSpacing.x;
    if (!first) wrap(w);
    first = false;
    // The slot number is the ID, because two entries may show the same label.
    ImGui::PushID(int(e.slot));
    if (ImGui::Selectable(e.label.c_str(), st.instrument == e.slot, 0,
                          ImVec2(ImGui::CalcTextSize(e.label.c_str()).x, 0)))
      st.instrument = e.slot;
    ImGui::PopID();
  }
}

void instrument_settings(TrackerState& st) {
  // Instruments are numbered from 1 and slots from 0, so instrument 1 is slots[0].
  const size_t slot = st.instrument - 1;
  const tracker::Sample& s = st.copy.samples[slot];
  ImGui::AlignTextToFramePadding();
  ImGui::Text("%02zX", st.instrument);
  ImGui::SameLine();
  std::string name = s.name;
  ImGui::SetNextItemWidth(120);
  if (ImGui::InputText("##nom", &name)) {
    name = first_characters(name, 22);
    // The name is cut to 22 characters, and an edit is made only when it changed.
    if (name != s.name) edit(st, EditSampleName{slot, name});
  }
  // A long name scrolls inside its field: the pointer over it shows it whole.
  if (!ImGui::IsItemActive() && ImGui::IsItemHovered() &&
      ImGui::CalcTextSize(name.c_str()).x > 120 - 2 * ImGui::GetStyle().FramePadding.x)
    ImGui::SetTooltip("%s", name.c_str());
  ImGui::SameLine();
  ImGui::TextUnformatted("vol");
  ImGui::SameLine();
  int volume = s.volume;
  ImGui::SetNextItemWidth(50);
  // Volume ranges from 0 to 64, and AlwaysClamp keeps typed values inside that range before they
  // are cast to uint8_t.
  if (ImGui::DragInt("##vol", &volume, 0.25f, 0, 64, "%d", ImGuiSliderFlags_AlwaysClamp) &&
      volume != s.volume)
    edit(st, EditSampleVolume{slot, uint8_t(volume)});
  ImGui::SameLine();
  ImGui::TextUnformatted("finetune");
  ImGui::SameLine();
  int fine = shown_finetune(s.finetune);
  ImGui::SetNextItemWidth(50);
  // The finetune shows as -8 to 7 but is stored as a nibble; an edit is made only when the stored
  // value changes.
  if (ImGui::DragInt("##finetune", &fine, 0.25f, -8, 7, "%d", ImGuiSliderFlags_AlwaysClamp) &&
      stored_finetune(fine) != s.finetune)
    edit(st, EditSampleFinetune{slot, stored_finetune(fine)});
  // The length goes to the next line rather than past the strip's edge.
  const std::string summary = sample_summary(st.copy.samples[slot]);
  // The summary wraps to the next line when its measured width would run past the strip.
  wrap(ImGui::CalcTextSize(summary.c_str()).x);
  label(summary, kSecondary);
  note(("longueur:" + summary).c_str());
  gui::record_item("longueur:" + summary);
}

void wav_instrument(TrackerState& st) {
  const auto path = platform::dialogs::open_file({{"WAV", {"wav"}}});
  if (!path) return;
  auto sample = music::read_instrument(path->string());
  if (!sample) return set_error(st, sample.error());
  sample->name = wav_instrument_name(*path);
  edit(st, EditSound{st.instrument - 1, std::move(*sample)});
}

void instrument_editor(TrackerState& st, FrameFacts& facts) {
  ImGui::SetNextItemWidth(90);
  if (ImGui::BeginCombo("##genre", st.kind.c_str())) {
    for (const char* k : kKinds) {
      if (ImGui::Selectable(k, st.kind == k)) st.kind = k;
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::TextUnformatted("durée");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(60);
  // Duration and duty are editor settings kept in the state. They only reach the song when "Créer
  // le son" is clicked.
  ImGui::DragFloat("##duree", &st.duration, 0.01f, 0.02f, 3.0f, "%.2f s",
                   ImGuiSliderFlags_AlwaysClamp);
  if (st.kind == "square") {
    wrap(110);
    ImGui::TextUnformatted("rapport");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(50);
    ImGui::DragFloat("##rapport", &st.duty, 0.01f, 0.05f, 0.95f, "%.2f",
                     ImGuiSliderFlags_AlwaysClamp);
  }
  const size_t slot = st.instrument - 1;
  if (wrapped_button("Créer le son")) {
    // The sound is built on the current slot, so its name and volume carry over; see
    // created_sound.
    auto made = created_sound(st.copy.samples[slot], st.kind, st.duration, st.duty, st.instrument);
    if (made) {
      edit(st, EditSound{slot, std::move(*made)});
    } else {
      st.status = made.error();
    }
  }
  tooltip("son synthétique ; les sons tenus sonnent juste en C-3");
  if (wrapped_button("WAV…")) wav_instrument(st);
  wrap(button_width("▶"));
  // The preview button is greyed out while the slot has no sample data.
  ImGui::BeginDisabled(st.copy.samples[slot].data.empty());
  // The preview is only flagged here; side_strip plays it after the group box is drawn.
  if (button("▶")) facts.preview_instrument = true;
  tooltip("écouter l'instrument (C-3)");
  ImGui::EndDisabled();
}

// ---- Pattern, keyboard and cell rows ----

void pattern_row(TrackerState& st) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Motif");
  ImGui::SameLine();
  // An empty song clamps the drag to 0; pattern_view then shows the "aucun motif" message.
  const size_t last = st.copy.patterns.empty() ? 0 : st.copy.patterns.size() - 1;
  uint64_t p = st.pattern, lo = 0, hi = last;
  ImGui::SetNextItemWidth(50);
  if (ImGui::DragScalar("##motif", ImGuiDataType_U64, &p, 0.25f, &lo, &hi, "%llu",
                        ImGuiSliderFlags_AlwaysClamp))
    st.pattern = size_t(p);
  ImGui::SameLine();
  if (button("+") && st.copy.patterns.size() < 64) {
    edit(st, EditAddPattern{});
    // edit has already grown the copy, so the size minus one is the new pattern.
    st.pattern = st.copy.patterns.size() - 1;
  }
  tooltip("nouveau motif vide");
  if (wrapped_button("▶ ce motif")) {
    // A copy of the song whose order holds only this pattern is played; passing the pattern marks
    // the playback as lone, so follow and highlight use it.
    tracker::Module alone = st.copy;
    alone.order = {uint8_t(st.pattern)};
    play_on_pc(st, alone, st.pattern);
  }
  tooltip("écoute seulement ce motif");
  wrap(150);
  ImGui::Checkbox("suivre la lecture", &st.follow);
  note("suivre la lecture");
}

void keyboard_panel(TrackerState& st) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Clavier : octave");
  for (uint8_t o : {uint8_t(1), uint8_t(2)}) {
    ImGui::SameLine();
    const std::string text = std::to_string(o);
    if (ImGui::Selectable(text.c_str(), st.octave == o, 0, ImGui::CalcTextSize(text.c_str())))
      st.octave = o;
  }
  wrap(90);
  ImGui::TextUnformatted("pas");
  ImGui::SameLine();
  // The step can be set from 0 to 16 rows.
  uint64_t step = st.step, lo = 0, hi = 16;
  ImGui::SetNextItemWidth(50);
  if (ImGui::DragScalar("##pas", ImGuiDataType_U64, &step, 0.25f, &lo, &hi, "%llu",
                        ImGuiSliderFlags_AlwaysClamp))
    st.step = size_t(step);
  ImGui::PushStyleColor(ImGuiCol_Text, vec(kSecondary));
  ImGui::TextWrapped(
      "cliquer une case, puis jouer : rangées W–M et A–U (comme ProTracker) · flèches · Suppr · "
      "Échap rend le clavier au dessin");
  ImGui::PopStyleColor();
}

void cell_editor(TrackerState& st) {
  // The structured binding takes a copy, so the cursor only moves where st.cursor is assigned.
  auto [row, channel] = *st.cursor;
  const bool exists = st.pattern < st.copy.patterns.size();
  ImGui::AlignTextToFramePadding();
  ImGui::Text("rangée %02zu, voie %zu", row, channel + 1);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110);
  const bool entered =
      ImGui::InputText("##case", &st.cell_text, ImGuiInputTextFlags_EnterReturnsTrue);
  tooltip("NOTE INS EFFET, ex. C-2 01 ... ou --- .. C00 ; Entrée pour valider");
  if (entered) {
    auto cell = tracker::parse_cell(st.cell_text);
    if (cell) {
      // On a pattern that does not exist the cell is parsed and the cursor still moves, but no
      // edit is made.
      if (exists) edit(st, EditCell{st.pattern, row, channel, *cell});
      // The cursor moves down one row, clamped to the last row. For example, with 64 rows an entry
      // on row 63 stays on row 63.
      row = std::min<size_t>(row + 1, tracker::kRows - 1);
      st.cursor = {row, channel};
      // The field is refilled with the text of the cell now under the cursor, so the next Enter
      // overwrites that cell.
      st.cell_text =
          exists ? tracker::format_cell(st.copy.patterns[st.pattern].rows[row][channel]) : "";
      // -1 gives focus back to the input field drawn just before, so entry can go on row after
      // row.
      ImGui::SetKeyboardFocusHere(-1);
    } else {
      st.status = cell.error();
    }
  }
  ImGui::SameLine();
  // effacer writes a default cell at the cursor.
  if (button("effacer") && exists) edit(st, EditCell{st.pattern, row, channel, {}});
}

void side_strip(TrackerState& st, FrameFacts& facts) {
  title_row(st);
  file_bar(st, facts.shared);
  if (!st.status.empty()) {
    // Wrapped, so that a long path after "enregistré : " shows whole.
    ImGui::PushStyleColor(ImGuiCol_Text, vec(kSecondary));
    ImGui::TextWrapped("%s", st.status.c_str());
    ImGui::PopStyleColor();
    note(("statut:" + st.status).c_str());
  }
  group_box("Chanson", [&] { song_order(st); });
  group_box("Instruments", [&] {
    instrument_picker(st);
    instrument_settings(st);
    instrument_editor(st, facts);
  });
  // The preview plays at the pitch given by kC3, with the instrument that is selected.
  if (facts.preview_instrument) preview_note(st, st.copy, st.instrument, kC3);
  pattern_row(st);
  keyboard_panel(st);
  if (st.cursor) cell_editor(st);
}

// ---- Pattern area ----

void header_strip(TrackerState& st, const FrameFacts& facts) {
  ImFont* font = theme::gras_font(13);
  const std::string head = fmt::format("MOTIF {:02}", st.pattern);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = font->CalcTextSizeA(13, FLT_MAX, 0.0f, head.c_str());
  ImGui::GetWindowDrawList()->AddText(font, 13, ImVec2(at.x, at.y + 3), kSecondary, head.c_str());
  ImGui::Dummy(ImVec2(size.x, ImGui::GetTextLineHeight()));
  // During a lone-pattern playback no order position is highlighted, because the position does not
  // index the real order.
  const bool lone = st.song_player && st.song_player->lone_pattern;
  // A long song goes on over more lines, so that every position can be seen and clicked.
  for (size_t i = 0; i < st.copy.order.size(); ++i) {
    const size_t entry = st.copy.order[i];
    const bool played = facts.play && !lone && facts.play->position == i;
    const uint32_t colour = played ? kPlayed : entry == st.pattern ? kCurrent : kSecondary;
    // The ##pos suffix gives each position its own ID, so repeated pattern numbers stay separate
    // items.
    const std::string text = fmt::format("{}##pos{}", entry, i);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, true);
    wrap(size.x);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
    // Clicking a position shows its pattern; the follow step in tracker_window can override it on
    // the next frame.
    if (ImGui::Selectable(text.c_str(), entry == st.pattern, 0, size)) st.pattern = entry;
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("position %zu de la chanson", i);
    const std::string position = fmt::format("position {}", i);
    note(position.c_str());
    gui::record_item(position);
  }
}

void pattern_view(TrackerState& st, const FrameFacts& facts) {
  // This guards the indexing below; tracker_window has already clamped the pattern, but an empty
  // song still gets here.
  if (st.pattern >= st.copy.patterns.size()) {
    label("aucun motif : MCP mod_new / mod_pattern, ou le bouton +", kSecondary);
    return;
  }
  const std::optional<size_t> played = played_pattern(st, facts);
  const bool following = st.follow && facts.play.has_value();
  // While the playback is followed the wheel does not scroll, and the scroll is set from the
  // playing row each frame.
  ImGui::BeginChild("##grille", ImVec2(0, 0), false,
                    following ? ImGuiWindowFlags_NoScrollWithMouse : 0);
  if (following) ImGui::SetScrollY(follow_offset(facts.play->row));
  ImGui::PushFont(theme::font(theme::TextStyle::Monospace));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  // The recorded rectangle covers the first grid row, so tests can find the grid.
  note("grille", ImGui::GetCursorScreenPos(),
       ImVec2(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x,
              ImGui::GetCursorScreenPos().y + kRowHeight + ImGui::GetStyle().ItemSpacing.y));
  ImGuiListClipper clipper;
  // The clipper gives only the visible row ranges, so pattern_grid draws just those rows.
  clipper.Begin(int(tracker::kRows), kRowHeight + ImGui::GetStyle().ItemSpacing.y);
  GridRows rows;
  rows.row_height = kRowHeight;
  rows.pattern = &st.copy.patterns[st.pattern];
  // The playing row is highlighted only when the pattern being heard is the one shown.
  if (played == st.pattern) rows.playing_row = facts.play->row;
  while (clipper.Step()) {
    rows.first = size_t(clipper.DisplayStart);
    rows.last = size_t(clipper.DisplayEnd);
    pattern_grid(rows, st.cursor, st.cell_text);
  }
  ImGui::PopStyleVar();
  ImGui::PopFont();
  ImGui::EndChild();
}

constexpr ImGuiWindowFlags kAreaFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;

// Frame step 2: the playback's position, none once its sound has ended.
std::optional<PlayPosition> playback_step(TrackerState& st) {
  if (!st.song_player) return std::nullopt;
  // Once the sound has ended the player is cleared, so the play button returns to its idle label
  // in the same frame.
  if (!platform::sound::playing(st.song_player->process)) {
    st.song_player.reset();
    return std::nullopt;
  }
  // The elapsed seconds since playback started are mapped to a position and row through the
  // timeline.
  const float t = std::chrono::duration<float>(Clock::now() - st.song_player->started).count();
  return play_position(st.song_player->timeline, t);
}

std::vector<KeyPress> frame_key_presses() {
  std::vector<KeyPress> keys;
  // Only press events are kept, with their repeat flag, so held keys arrive as repeated presses.
  for (const gui::InputEvent& e : gui::take_shortcut_input().events) {
    if (e.kind == gui::InputEvent::Kind::Press)
      keys.push_back({e.scancode, e.keycode, e.mods, e.repeat});
  }
  return keys;
}

}  // namespace

std::optional<double> tracker_window(TrackerState& st, std::shared_ptr<SharedState> shared, float x,
                                     float y, float w, float h) {
  collect_amiga_job(st);
  FrameFacts facts;
  facts.shared = shared;
  facts.play = playback_step(st);
  std::optional<double> repaint;
  // While a song plays, the result asks for a repaint after 0.030 s so the highlight keeps moving;
  // otherwise it gives none.
  if (st.song_player) repaint = 0.030;
  // take_copy comes before anything reads st.copy, and it clears the previous frame's edits.
  take_copy(st, *shared);
  // The order field is rewritten only when the song's order changed, so text being typed is not
  // overwritten every frame.
  if (st.copy.order != st.order_shown) {
    st.order_text = order_field_text(st.copy.order);
    st.order_shown = st.copy.order;
  }
  if (facts.play && st.follow) {
    if (st.song_player->lone_pattern) {
      st.pattern = *st.song_player->lone_pattern;
    } else {
      // A position past the order's end falls back to pattern 0.
      st.pattern =
          facts.play->position < st.copy.order.size() ? st.copy.order[facts.play->position] : 0;
    }
  }
  // st.pattern is clamped to the last pattern, so the widgets below may index patterns[st.pattern]
  // when the song is not empty.
  st.pattern = std::min(st.pattern, st.copy.patterns.empty() ? 0 : st.copy.patterns.size() - 1);

  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, vec(kBackground));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  if (ImGui::Begin("##musique", nullptr, kAreaFlags | ImGuiWindowFlags_NoScrollbar)) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(kStrip));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
    ImGui::BeginChild("##bande", ImVec2(kStripWidth, h), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    side_strip(st, facts);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // A one-point border line divides the strip from the pattern area; the 0.5 offset puts it on a
    // pixel.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x + kStripWidth - 0.5f, y),
                                        ImVec2(x + kStripWidth - 0.5f, y + h), kBorder);
    ImGui::SetCursorScreenPos(ImVec2(x + kStripWidth + 12, y + 12));
    ImGui::BeginChild("##motifs", ImVec2(w - kStripWidth - 24, h - 24), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    header_strip(st, facts);
    pattern_view(st, facts);
    ImGui::EndChild();
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();

  // Keys go to the tracker only with a cell selected and no ImGui field taking the keyboard, so
  // typing in the strip's fields does not enter notes.
  if (st.cursor && !ImGui::GetIO().WantCaptureKeyboard) {
    const auto keys = frame_key_presses();
    const KeyOutcome keyed = keyboard_step(st, keys);
    // A note is previewed only when the selected instrument has sample data.
    if (keyed.note && !st.copy.samples[st.instrument - 1].data.empty())
      preview_note(st, st.copy, st.instrument, *keyed.note);
  }
  // write_back runs after every control, so the edits of the whole frame reach the shared song
  // together.
  write_back(st, *shared);
  gui::write_items();
  return repaint;
}

void new_song(TrackerState& st) { replace_song(st, tracker::Module::make_new()); }

void open_song(TrackerState& st) {
  const auto path = platform::dialogs::open_file({{"ProTracker", {"mod"}}});
  if (!path) return;
  auto song = music::read_song(path->string());
  if (!song) return set_error(st, song.error());
  replace_song(st, std::move(*song));
  // A file opened resets the view to pattern 0, because the new song may have fewer patterns.
  st.pattern = 0;
}

std::vector<uint8_t> parse_order_numbers(std::string_view text) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < text.size()) {
    // Any character that is not a digit separates numbers. For example, "0, 1 300 2" gives {0, 1,
    // 2}.
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    uint32_t value = 0;
    bool big = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + uint32_t(text[i] - '0');
      // A run of digits above 255 is dropped whole instead of being wrapped into a byte.
      if (value > 255) {
        big = true;
        value = 256;  // stays above 255 without overflowing
      }
    }
    if (!big) out.push_back(uint8_t(value));
  }
  return out;
}

std::string order_field_text(const std::vector<uint8_t>& order) {
  return fmt::format("{}", fmt::join(order, " "));
}

std::vector<PickerEntry> picker_entries(const tracker::Module& song) {
  size_t last = 0;
  // last becomes the highest 1-based slot that holds data, or 0 when none does.
  for (size_t s = 1; s <= song.samples.size(); ++s) {
    if (!song.samples[s - 1].data.empty()) last = s;
  }
  std::vector<PickerEntry> out;
  for (size_t s = 1; s <= song.samples.size() && s <= tracker::kSampleSlots; ++s) {
    const tracker::Sample& sample = song.samples[s - 1];
    if (!sample.data.empty()) {
      out.push_back({s, fmt::format("{:02X} {}", s, sample.name)});
    } else if (s <= last + 1 || s == 1) {
      out.push_back({s, fmt::format("{:02X} —", s)});
    }
  }
  return out;
}

int shown_finetune(uint8_t nibble) {
  const int f = nibble & 15;
  // The nibble is read as a signed 4-bit value. For example, 9 gives 9 - 16 = -7, and
  // stored_finetune(-7) gives -7 & 15 = 9 again.
  return f < 8 ? f : f - 16;
}

uint8_t stored_finetune(int shown) { return uint8_t(shown & 15); }

std::string sample_summary(const tracker::Sample& sample) {
  if (sample.data.empty()) return "vide";
  // A loop length of 3 or more counts as looped.
  return fmt::format("{} octets{}", sample.data.size(), sample.loop_len >= 3 ? ", en boucle" : "");
}

std::expected<tracker::Sample, std::string> created_sound(const tracker::Sample& slot,
                                                          const std::string& kind, float duration,
                                                          float duty, size_t instrument) {
  auto made = music::synth_instrument(kind, duration, duty, instrument);
  if (!made) return std::unexpected(made.error());
  // Only the sound data, loop and finetune come from the synth; the slot's name and volume are
  // kept.
  tracker::Sample out = slot;
  out.data = made->data;
  out.loop_start = made->loop_start;
  out.loop_len = made->loop_len;
  out.finetune = made->finetune;
  if (out.name.empty()) out.name = kind;
  // A slot that was empty gets volume 48, while a filled slot keeps the volume it has.
  if (slot.data.empty()) out.volume = 48;
  return out;
}

std::string first_characters(std::string_view text, size_t max) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A byte that does not continue a character starts one.
    if ((uint8_t(text[i]) & 0xC0) != 0x80 && count++ == max) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::string wav_instrument_name(const std::filesystem::path& path) {
  return first_characters(path.stem().string(), 22);
}

std::string group_heading(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // Reading past the end gives 0, so a lead byte at the end of the name never pairs with a next
    // byte.
    const auto byte = [&](size_t k) { return k < name.size() ? uint8_t(name[k]) : uint8_t(0); };
    const uint8_t c = byte(i), next = byte(i + 1);
    if (c >= 'a' && c <= 'z') {
      out += char(c - 'a' + 'A');
    } else if (c == 0xC3 && next >= 0xA0 && next <= 0xBE && next != 0xB7) {  // à..þ but ÷
      // The two-byte letters have their second byte lowered by 0x20 to get the capital, and both
      // bytes are consumed.
      out += {char(c), char(next - 0x20)};
      ++i;
    } else if (c == 0xC3 && next == 0xBF) {  // ÿ: Ÿ lies outside Latin-1
      out += "Ÿ";
      ++i;
    } else if (c == 0xC5 && next == 0x93) {  // œ
      out += "Œ";
      ++i;
    } else {
      // Every other byte is copied as it is.
      out += char(c);
    }
  }
  return out;
}

std::string suggested_file_name(std::string_view title) {
  std::string out;
  for (char c : title) {
    // Spaces become hyphens and the rest is lowercased byte by byte. For example, "Ma Chanson"
    // gives "ma-chanson.mod".
    out += c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
  }
  return out + ".mod";
}

void collect_amiga_job(TrackerState& st) {
  if (!st.amiga_job) return;
  // A zero-wait poll keeps the frame from blocking; an unfinished job is checked again next frame.
  if (st.amiga_job->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  try {
    st.status = st.amiga_job->get();
  } catch (...) {
    // An exception thrown by the job becomes the status "erreur" instead of reaching the frame.
    st.status = "erreur";
  }
  // Resetting the future enables the Amiga buttons again.
  st.amiga_job.reset();
}

void start_amiga_job(TrackerState& st, std::function<std::string()> body,
                     std::function<void()> ended) {
  std::packaged_task<std::string()> task(std::move(body));
  // The future is stored before the task moves into the thread, so the state holds it before the
  // thread starts.
  st.amiga_job = task.get_future();
  // Detached: the window never waits for the Amiga, not even when it closes. Once the text is
  // handed over, the window is woken to collect it: the job's last message woke it too early.
  std::thread([task = std::move(task), ended = std::move(ended)]() mutable {
    task();
    // ended runs after task(), so the future is already ready when the window is woken.
    if (ended) ended();
  }).detach();
}

namespace {

std::string mod_amiga_text(SharedState& shared, bool stop) {
  amiga::AmigaBridge bridge(amiga::bridge_folder());
  // Success and failure both come back as text, which becomes the status line when the job is
  // collected.
  auto done = amiga::mod_amiga(shared, bridge, std::nullopt, stop);
  return done ? std::move(*done) : std::move(done.error());
}

}  // namespace

std::string amiga_play_thread(std::shared_ptr<SharedState> shared) {
  return mod_amiga_text(*shared, false);
}

std::string amiga_stop_thread(std::shared_ptr<SharedState> shared) {
  return mod_amiga_text(*shared, true);
}

}  // namespace pixoria::tracker_ui
