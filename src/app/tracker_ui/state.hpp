#pragma once
// The tracker window's memory between frames, held by the App for the window's life: the cursor
// and editor settings, the PC playback and note preview, the Amiga job, and the window's copy of
// the shared song with the revision it was copied at and the edits made to it in this frame.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/tracker/module.hpp"
#include "core/tracker/paula.hpp"
#include "platform/sound.hpp"

namespace pixoria::tracker_ui {

using Clock = std::chrono::steady_clock;

// A song or pattern sounding on the PC: its voice, when its first frame is heard, its rows' start
// times, and the pattern played alone (none for the song).
struct PcPlayback {
  platform::sound::Playing process;
  Clock::time_point started;
  std::vector<tracker::TimelineEntry> timeline;
  std::optional<size_t> lone_pattern;
};

// The small changes a frame makes to the song. Each is applied to the window's copy at once and,
// when a tool changed the song meanwhile, applied again to the song as it then is.
struct EditCell {
  size_t pattern = 0, row = 0, channel = 0;
  tracker::Cell cell;
};
struct EditSampleName {
  size_t slot = 0;  // 0 to 30
  std::string name;
};
struct EditSampleVolume {
  size_t slot = 0;
  uint8_t volume = 0;
};
struct EditSampleFinetune {
  size_t slot = 0;
  uint8_t finetune = 0;
};
struct EditSound {  // a sound made or read: the slot's whole sample
  size_t slot = 0;
  tracker::Sample sample;
};
struct EditTitle {
  std::string title;
};
struct EditOrder {  // the order, with empty patterns appended for the numbers it names
  std::vector<uint8_t> order;
};
struct EditAddPattern {};
struct EditNewModule {  // "Nouveau" or a file opened
  tracker::Module module;
};
using Edit = std::variant<EditCell, EditSampleName, EditSampleVolume, EditSampleFinetune, EditSound,
                          EditTitle, EditOrder, EditAddPattern, EditNewModule>;

// The text a worker of the Amiga buttons gives back.
using AmigaJob = std::future<std::string>;

// The song replacements that ask first when the song is not saved: "Nouveau" and "Ouvrir…".
enum class SongReplace : uint8_t { New, Open };

struct TrackerState {
  std::optional<std::pair<size_t, size_t>> cursor;  // (row, channel)
  std::optional<PcPlayback> song_player;
  std::optional<platform::sound::Playing> note_player;
  std::string cell_text;
  std::string order_text;
  std::vector<uint8_t> order_shown;
  std::string status;
  std::string kind = "square";
  size_t pattern = 0;
  std::optional<AmigaJob> amiga_job;
  size_t instrument = 1;
  size_t step = 1;
  float duration = 0.4f;
  float duty = 0.5f;
  bool follow = true;
  uint8_t octave = 2;
  bool music_shown = false;

  // The window's copy of the shared song, the slot revision it was taken at, and this frame's
  // edits (none: nothing to write back).
  tracker::Module copy = tracker::Module::make_new();
  std::optional<uint64_t> copy_revision;
  std::vector<Edit> edits;
  // A song made new or read from a file this frame: what the shared song counts as saved at once
  // it is written back.
  std::optional<tracker::Module> opened;
  // A replacement clicked over a song not saved this frame: the window asks before it is done.
  std::optional<SongReplace> replace_asked;

  static TrackerState make_new() { return {}; }
  // Ends the song playback, if one runs.
  void stop_player();
};

// Applies one edit to a song; an edit naming a pattern or slot the song lacks does nothing.
void apply_edit(tracker::Module& song, const Edit& edit);

// Applies `edit` to the window's copy and keeps it for the write-back.
void edit(TrackerState& st, Edit e);

}  // namespace pixoria::tracker_ui
