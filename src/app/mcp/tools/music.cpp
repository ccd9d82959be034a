/*
 * Edits the shared tracker song for the MCP tools. Each tool takes state.module's lock only around
 * its reads and writes, bumps the revision on each change, and logs after releasing the lock.
 * Saving writes the module file, marks that song as saved, then renders it to a WAV file beside
 * it.
 */
#include "app/mcp/tools/music.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/music/files.hpp"
#include "core/engine/file_io.hpp"
#include "core/tracker/pattern_text.hpp"
#include "core/tracker/paula.hpp"
#include "core/tracker/wav.hpp"

namespace pixoria::mcp {

namespace {

// Sample rate of the WAV file; it also turns the frame count into seconds in the save report.
constexpr uint32_t kRate = 44100;
// An order holds 1 to 128 entries, each a pattern number from 0 to 63.
constexpr size_t kMaxOrder = 128;
constexpr uint8_t kMaxPattern = 63;
// Frames rendered per block; memory for rendering stays at one block, whatever the song's length.
constexpr size_t kSaveBlockFrames = 16384;

// For example, {0, 1, 2} gives "[0, 1, 2]".
std::string order_text(const std::vector<uint8_t>& order) {
  return fmt::format("[{}]", fmt::join(order, ", "));
}

// For example, slot 3 with 1024 bytes at volume 64 gives "03 name (1024 o, vol 64)".
std::string sample_line(size_t slot, const tracker::Sample& s) {
  return fmt::format("{:02} {} ({} o, vol {})", slot, s.name, s.data.size(), s.volume);
}

// A WAV file wins when both are given; a synthesized one defaults to 0.4 duration and 0.5 duty.
// With neither, the request is refused.
std::expected<tracker::Sample, std::string> make_sample(const ModSampleParams& p) {
  if (p.wav) return music::read_instrument(*p.wav);
  if (p.kind)
    return music::synth_instrument(*p.kind, p.duration.value_or(0.4f), p.duty.value_or(0.5f),
                                   p.slot);
  return std::unexpected("donner kind ou wav");
}

// Frames rendered, and the largest absolute value seen on either channel.
struct Recording {
  uint64_t frames = 0;
  uint32_t peak = 0;
};

// Renders the song block by block straight into the WAV file: memory stays the same whatever
// the song's length. The header's size comes from walking the song without sound first.
std::expected<Recording, std::string> record_wav(tracker::Module song, float max_seconds,
                                                 const std::string& path) {
  Recording rec;
  // The header is written first, from the count of a silent walk of the song. Blocks follow, and
  // the file is committed only after every block is written.
  const uint64_t expected = tracker::song_frames(song, kRate, max_seconds);
  auto file = file_io::AtomicFile::create(path);
  if (!file) return std::unexpected(file.error().detail);
  const auto head = tracker::wav_header(expected, kRate);
  if (auto ok = file->write(head); !ok) return std::unexpected(ok.error().detail);
  tracker::Renderer renderer(std::move(song), kRate, max_seconds);
  std::vector<tracker::Frame> block(kSaveBlockFrames);
  std::vector<uint8_t> bytes;
  while (const size_t n = renderer.render(block)) {
    // Samples are widened to int32_t before abs, so -32768 counts as 32768.
    for (const auto& f : std::span(block).first(n))
      rec.peak = std::max(
          {rec.peak, uint32_t(std::abs(int32_t(f.left))), uint32_t(std::abs(int32_t(f.right)))});
    bytes.clear();
    tracker::append_frames(bytes, std::span(block).first(n));
    if (auto ok = file->write(bytes); !ok) return std::unexpected(ok.error().detail);
    rec.frames += n;
  }
  if (auto ok = file->commit(); !ok) return std::unexpected(ok.error().detail);
  return rec;
}

}  // namespace

// Examples: "a/song.mod" gives "a/song.wav"; "a/.mod" gives "a/.mod.wav"; "dir.x/song" gives
// "dir.x/song.wav", since a dot before the last slash is not an extension.
std::string wav_path_for(const std::string& mod_path) {
  const size_t slash = mod_path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = mod_path.rfind('.');
  // A name that only begins with a dot has no extension.
  if (dot == std::string::npos || dot <= name) return mod_path + ".wav";
  return mod_path.substr(0, dot + 1) + "wav";
}

ToolResult mod_new(SharedState& state, const ModNewParams& params) {
  tracker::Module song;
  if (params.path) {
    auto read = music::read_song(*params.path);
    if (!read) return error_result(read.error());
    song = std::move(*read);
  } else {
    song = tracker::Module::make_new();
    song.title = params.title.value_or("");
  }
  std::string text = fmt::format("module « {} » : {} motif(s), ordre {}", song.title,
                                 song.patterns.size(), order_text(song.order));
  {
    auto slot = state.module.lock();
    // Read from a file or new and empty: nothing of it is unsaved yet.
    slot->saved = song;
    slot->song = std::move(song);
    ++slot->revision;
  }
  log_action(state, "musique : nouveau module");
  return text_result(std::move(text));
}

ToolResult mod_show(SharedState& state, const ModShowParams& params) {
  std::string text;
  {
    auto slot = state.module.lock();
    const tracker::Module& song = slot->song;
    if (params.pattern) {
      // A pattern number at or past the count is refused. The summary lists only samples that hold
      // data, numbered from 1.
      if (*params.pattern >= song.patterns.size())
        return error_result(fmt::format("pas de motif {}", *params.pattern));
      text = tracker::pattern_text(song.patterns[*params.pattern]);
    } else {
      std::vector<std::string> lines;
      for (size_t i = 0; i < song.samples.size(); ++i)
        if (!song.samples[i].data.empty()) lines.push_back(sample_line(i + 1, song.samples[i]));
      text = fmt::format("« {} » — {} motif(s), ordre {}\néchantillons : {}", song.title,
                         song.patterns.size(), order_text(song.order), fmt::join(lines, " · "));
    }
  }
  return text_result(std::move(text));
}

ToolResult mod_pattern(SharedState& state, const ModPatternParams& params) {
  // Numbers above 63 are refused before the lock is taken.
  if (params.index > kMaxPattern) return error_result("motif 0 à 63");
  const size_t index = size_t(params.index);
  std::expected<std::string, std::string> outcome;
  {
    auto slot = state.module.lock();
    auto& patterns = slot->song.patterns;
    // Growth and clearing act on the shared list directly, so they stay even when the rows are
    // refused. For that reason the revision is bumped on any of the three.
    const bool grows = patterns.size() <= index;
    if (grows) patterns.resize(index + 1);
    if (params.clear.value_or(false)) patterns[index] = tracker::Pattern{};
    // Rows go in whole or not at all: a refused line leaves the pattern as it was.
    tracker::Pattern written = patterns[index];
    // Rows are written from row 0 into the copy, which replaces the pattern only on success.
    const auto rows = tracker::write_rows(written, params.rows, 0);
    if (rows) {
      patterns[index] = written;
      outcome = fmt::format("motif {} : {} rangée(s) écrite(s)\n{}", index, *rows,
                            tracker::pattern_text(written));
    } else {
      outcome = std::unexpected(rows.error());
    }
    if (rows || grows || params.clear.value_or(false)) ++slot->revision;
  }
  if (!outcome) return error_result(outcome.error());
  log_action_owned(state, fmt::format("musique : motif {} écrit", index));
  return text_result(std::move(*outcome));
}

ToolResult mod_order(SharedState& state, const ModOrderParams& params) {
  const auto& order = params.order;
  if (order.empty() || order.size() > kMaxOrder ||
      std::any_of(order.begin(), order.end(), [](uint8_t p) { return p > kMaxPattern; }))
    return error_result("ordre : 1 à 128 motifs numérotés 0-63");
  std::vector<uint8_t> missing;
  {
    auto slot = state.module.lock();
    for (const uint8_t p : order)
      if (p >= slot->song.patterns.size()) missing.push_back(p);
    slot->song.order = order;
    ++slot->revision;
  }
  log_action(state, "musique : ordre de la chanson");
  std::string text;
  {
    // The lock is taken again to read the order back for the answer.
    auto slot = state.module.lock();
    text = "ordre " + order_text(slot->song.order);
  }
  if (!missing.empty()) text += " — motifs encore vides : " + order_text(missing);
  return text_result(std::move(text));
}

ToolResult mod_sample(SharedState& state, const ModSampleParams& params) {
  // Slots run from 1 to tracker::kSampleSlots and are stored at index slot-1.
  if (params.slot == 0 || params.slot > tracker::kSampleSlots) return error_result("slot : 1 à 31");
  auto sample = make_sample(params);
  if (!sample) return error_result(sample.error());
  if (params.name) sample->name = *params.name;
  // Volume defaults to 64 and is capped there; finetune keeps its low four bits, so 17 gives 1.
  sample->volume = std::min<uint8_t>(params.volume.value_or(64), 64);
  sample->finetune = params.finetune.value_or(0) & 0x0F;
  std::string message = fmt::format("échantillon {:02} « {} » : {} octets", params.slot,
                                    sample->name, sample->data.size());
  if (sample->loop_len != 0) message += ", en boucle";
  {
    auto slot = state.module.lock();
    auto& samples = slot->song.samples;
    if (samples.size() < params.slot) samples.resize(params.slot);
    samples[params.slot - 1] = std::move(*sample);
    ++slot->revision;
  }
  log_action_owned(state, "musique : " + message);
  return text_result(std::move(message));
}

ToolResult mod_save(SharedState& state, const ModSaveParams& params) {
  tracker::Module song;
  {
    auto slot = state.module.lock();
    song = slot->song;  // the sound is shared, not copied
  }
  const auto mod_size = music::write_song(params.path, song);
  if (!mod_size) return error_result(mod_size.error());
  // The saved mark is set once the module file is written and before the WAV. A WAV failure
  // returns an error, but the module file and the mark stand.
  state.module.lock()->saved = song;
  const std::string wav_path = wav_path_for(params.path);
  // Rendering stops at 300 seconds unless the request gives another limit.
  const auto rec = record_wav(std::move(song), params.max_seconds.value_or(300.0f), wav_path);
  if (!rec) return error_result(rec.error());
  log_action(state, "musique : module enregistré");
  // The peak shows as a percentage of 32767: 32767 gives 100, and 16384 gives 50. Seconds are
  // frames / 44100, with one decimal.
  return text_result(fmt::format("{} ({} octets) + {} : {:.1f} s, crête {} %", params.path,
                                 *mod_size, wav_path, double(rec->frames) / kRate,
                                 std::lround(rec->peak / 327.67)));
}

}  // namespace pixoria::mcp
