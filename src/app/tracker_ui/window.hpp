#pragma once
// The music workspace: a side strip of controls (title row, file bar, status, the groups
// "Chanson" and "Instruments", the pattern and keyboard rows, the cell editor) and the pattern
// view with its header strip. One frame copies the shared song when it moved, applies what the
// person did as edits of the copy and writes them back (sync.hpp).
//
// The plain rules behind the controls are the functions below; the drawing is in window.cpp.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "app/tracker_ui/state.hpp"

namespace pixoria::tracker_ui {

// Draws one frame of the music workspace in the rectangle at (x, y) of w × h points; gives the
// delay after which it wants to be drawn again (while a song plays).
std::optional<double> tracker_window(TrackerState& st, std::shared_ptr<SharedState> shared, float x,
                                     float y, float w, float h);

// The song replaced by a new one, or by one read from a file chosen in the open dialog (nothing
// when it is cancelled; an unreadable file's error in the status): what "Nouveau" and "Ouvrir…"
// do once nothing would be lost or the person chose "Remplacer".
void new_song(TrackerState& st);
void open_song(TrackerState& st);

// Order numbers in a text: every run of ASCII digits is a number, runs above 255 are dropped.
std::vector<uint8_t> parse_order_numbers(std::string_view text);
// The order as the field shows it: "0 1 2 1".
std::string order_field_text(const std::vector<uint8_t>& order);

// One slot of the instrument picker: its number 1..31 and its label ("0A flute", "02 —").
struct PickerEntry {
  size_t slot = 0;
  std::string label;
  bool operator==(const PickerEntry&) const = default;
};
std::vector<PickerEntry> picker_entries(const tracker::Module& song);

// The finetune nibble as shown (-8..7) and a shown value as stored (its low four bits).
int shown_finetune(uint8_t nibble);
uint8_t stored_finetune(int shown);

// "4712 octets, en boucle", "4712 octets" or "vide".
std::string sample_summary(const tracker::Sample& sample);

// "Créer le son": the slot's new sample from the synthesiser, keeping a name and, for a slot that
// had sound, its volume.
std::expected<tracker::Sample, std::string> created_sound(const tracker::Sample& slot,
                                                          const std::string& kind, float duration,
                                                          float duty, size_t instrument);
// The instrument name of a WAV file: the first 22 characters of its name without extension.
std::string wav_instrument_name(const std::filesystem::path& path);

// A group's heading as the strip shows it: upper case, French accented letters included
// ("É", "Ç", "Œ"); other characters as written.
std::string group_heading(std::string_view name);

// The name the save dialog proposes: spaces turned to "-", lower case, ".mod".
std::string suggested_file_name(std::string_view title);

// `text` cut after `max` characters (UTF-8 code points).
std::string first_characters(std::string_view text, size_t max);

// Frame step 1: a finished Amiga job is joined and its text (or "erreur") becomes the status.
void collect_amiga_job(TrackerState& st);
// Starts `body` on a worker thread of its own, kept as the Amiga job; `ended` runs on that
// thread once the job's text can be collected (the window's wake).
void start_amiga_job(TrackerState& st, std::function<std::string()> body,
                     std::function<void()> ended = {});
// The two Amiga jobs: the shared song played by the emulated Amiga's player, or the player
// stopped, through this process's bridge folder; the report or the error text.
std::string amiga_play_thread(std::shared_ptr<SharedState> shared);
std::string amiga_stop_thread(std::shared_ptr<SharedState> shared);

}  // namespace pixoria::tracker_ui
