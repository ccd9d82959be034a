// Renders a MOD file to a 44100 Hz WAV file as mod_save does, for the comparison script; or
// writes one of the benchmark songs as a MOD file.
//   mod_render IN.mod OUT.wav
//   mod_render --song busy|rules|table|note|silence|sine2|sines4|square|dense|effects OUT.mod
//   mod_render --residual OURS.wav PEER.wav     our sound against the peer's, in dB
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/file_io.hpp"
#include "core/tracker/mod_file.hpp"
#include "core/tracker/paula.hpp"
#include "core/tracker/wav.hpp"
#include "paula_songs.hpp"

using namespace pixoria;

namespace {

// The mono sum of a 16-bit stereo WAV file's frames, read past its 44-byte header.
std::vector<double> mono(const char* path) {
  std::vector<double> out;
  auto bytes = file_io::read_whole(path, file_io::kMaxSoundBytes);
  if (!bytes || bytes->size() < tracker::kWavHeaderBytes) return out;
  for (size_t i = tracker::kWavHeaderBytes; i + 3 < bytes->size(); i += 4) {
    const auto at = [&](size_t k) { return double(int16_t((*bytes)[k] | (*bytes)[k + 1] << 8)); };
    out.push_back(at(i) + at(i + 2));
  }
  return out;
}

// 10 log10 of what is left of our sound once the peer's, at its best lag within 64 frames and
// with one least-squares gain, is taken away, over our sound's energy.
double residual_db(const std::vector<double>& ours, const std::vector<double>& peer) {
  double best = std::numeric_limits<double>::infinity();
  for (long lag = -64; lag <= 64; ++lag) {
    double op = 0, pp = 0, oo = 0;
    const auto p_at = [&](size_t i) {
      const long j = long(i) + lag;
      return j >= 0 && size_t(j) < peer.size() ? peer[size_t(j)] : 0.0;
    };
    for (size_t i = 0; i < ours.size(); ++i) {
      op += ours[i] * p_at(i);
      pp += p_at(i) * p_at(i);
      oo += ours[i] * ours[i];
    }
    const double g = pp > 0 ? op / pp : 0;
    double e = 0;
    for (size_t i = 0; i < ours.size(); ++i) e += (ours[i] - g * p_at(i)) * (ours[i] - g * p_at(i));
    best = std::min(best, 10 * std::log10(e / oo));
  }
  return best;
}

tracker::Module named_song(const std::string& name) {
  if (name == "busy") return bench::busy_song();
  if (name == "rules") return bench::rules_song();
  if (name == "table") return bench::wavetable_song();
  if (name == "note") return bench::one_note();
  if (name == "silence") return bench::silent_minute();
  return bench::tone_song(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(
        stderr,
        "usage: mod_render IN.mod OUT.wav | --song NAME OUT.mod | --residual A.wav B.wav\n");
    return 2;
  }
  if (std::string(argv[1]) == "--song" && argc == 4) {
    return file_io::write_whole(argv[3], tracker::write_mod(named_song(argv[2]))) ? 0 : 1;
  }
  if (std::string(argv[1]) == "--residual" && argc == 4) {
    std::printf("%.1f\n", residual_db(mono(argv[2]), mono(argv[3])));
    return 0;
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
