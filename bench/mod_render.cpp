// Renders a MOD file to a 44100 Hz WAV file as mod_save does, for the comparison script; or
// writes one of the benchmark songs as a MOD file.
//   mod_render IN.mod OUT.wav
//   mod_render --song busy|note|silence OUT.mod
#include <array>
#include <cstdio>
#include <string>

#include "core/engine/file_io.hpp"
#include "core/tracker/mod_file.hpp"
#include "core/tracker/paula.hpp"
#include "core/tracker/wav.hpp"
#include "paula_songs.hpp"

using namespace pixoria;

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: mod_render IN.mod OUT.wav | --song busy|note|silence OUT.mod\n");
    return 2;
  }
  if (std::string(argv[1]) == "--song" && argc == 4) {
    const std::string name = argv[2];
    const tracker::Module song = name == "busy"   ? bench::busy_song()
                                 : name == "note" ? bench::one_note()
                                                  : bench::silent_minute();
    return file_io::write_whole(argv[3], tracker::write_mod(song)) ? 0 : 1;
  }
  auto bytes = file_io::read_whole(argv[1], file_io::kMaxSoundBytes);
  if (!bytes) return std::fprintf(stderr, "%s\n", bytes.error().text().c_str()), 1;
  auto song = tracker::read_mod(*bytes);
  if (!song) return std::fprintf(stderr, "%s\n", song.error().c_str()), 1;
  const uint64_t frames = tracker::song_frames(*song, 44100, 3600);
  auto file = file_io::AtomicFile::create(argv[2]);
  if (!file) return 1;
  (void)file->write(tracker::wav_header(frames, 44100));
  tracker::Renderer renderer(std::move(*song), 44100, 3600);
  std::array<tracker::Frame, 16384> block;
  std::vector<uint8_t> out;
  while (const size_t n = renderer.render(block)) {
    out.clear();
    tracker::append_frames(out, std::span(block).first(n));
    (void)file->write(out);
  }
  return file->commit() ? 0 : 1;
}
