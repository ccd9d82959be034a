/*
 * Reads and writes the song and instrument files. Reading goes through read_file, which takes the
 * whole file up to file_io::kMaxSoundBytes and keeps only the error's detail text; the tracker's
 * MOD or WAV reader then parses the bytes. write_song builds the module in memory, writes it whole
 * and returns the byte count. synth_instrument hands its request to the tracker synthesiser with a
 * seed derived from the slot.
 */
#include "app/music/files.hpp"

#include <cstdint>
#include <vector>

#include "core/engine/file_io.hpp"
#include "core/tracker/mod_file.hpp"
#include "core/tracker/synth.hpp"
#include "core/tracker/wav.hpp"

namespace pixoria::music {

namespace {

// The whole file, refused as the system or the reader says.
std::expected<std::vector<uint8_t>, std::string> read_file(const std::string& path) {
  auto bytes = file_io::read_whole(path, file_io::kMaxSoundBytes);
  if (!bytes) return std::unexpected(bytes.error().detail);
  return std::move(*bytes);
}

}  // namespace

std::expected<tracker::Module, std::string> read_song(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return tracker::read_mod(*bytes);
}

std::expected<size_t, std::string> write_song(const std::string& path,
                                              const tracker::Module& song) {
  // The whole MOD is built before the file is touched, so the write itself is the only step that
  // can fail here.
  const auto mod = tracker::write_mod(song);
  if (auto ok = file_io::write_whole(path, mod); !ok) return std::unexpected(ok.error().detail);
  return mod.size();
}

std::expected<tracker::Sample, std::string> read_instrument(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return tracker::read_wav(*bytes);
}

std::expected<tracker::Sample, std::string> synth_instrument(std::string_view kind, float duration,
                                                             float duty, size_t slot) {
  // The seed is the slot times 7919, so slot 1 gives 7919 and slot 3 gives 23757; one slot always
  // yields one seed.
  return tracker::synth_sample(kind, duration, duty, uint32_t(slot) * 7919u);
}

}  // namespace pixoria::music
