// WAV files: the header written, sound files read into instruments (widths, chunk order, the
// picking down to 16574 Hz, the refusals), and files made by sox read as the same sound.
#include "core/tracker/wav.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/samples.hpp"
#include "support/shell.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::tracker;
using Bytes = std::vector<uint8_t>;

// Writes `v` little-endian in `n` bytes, low byte first: 44100 in 4 bytes is 0x44 0xAC 0 0.
void put(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put_tag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// The size field counts only the body. An odd body gets one pad byte after it, so a 5-byte LIST
// chunk takes 14 bytes in all.
Bytes chunk(const char* tag, const Bytes& body) {
  Bytes b;
  put_tag(b, tag);
  put(b, body.size(), 4);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
  return b;
}

// Byte rate and block align use bits rounded up to whole bytes: 12 bits on 3 channels gives 2
// bytes a value and a block of 6. `tag` 1 is integer PCM.
Bytes fmt_body(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1) {
  Bytes b;
  put(b, tag, 2);
  put(b, channels, 2);
  put(b, rate, 4);
  put(b, rate * channels * ((bits + 7) / 8), 4);
  put(b, channels * ((bits + 7) / 8), 2);
  put(b, bits, 2);
  return b;
}

// The RIFF size counts "WAVE" and every chunk, but not the first eight bytes.
Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  put_tag(body, "WAVE");
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  put_tag(b, "RIFF");
  put(b, body.size(), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// 16-bit frames of `channels`, channel 0 a slow ramp and the others loud noise.
Bytes pcm16(size_t frames, uint16_t channels) {
  Bytes b;
  for (size_t i = 0; i < frames; ++i) {
    put(b, uint16_t(int16_t((i % 2000) * 10 - 10000)), 2);
    for (uint16_t c = 1; c < channels; ++c) put(b, uint16_t(i * 7919 % 65536), 2);
  }
  return b;
}

using pixoria::test::peak_of;

// Worked numbers for an empty file at 44100 Hz: 44 bytes, RIFF size 36 ('$'), stereo 16-bit, byte
// rate 176400 = 0x2B110 and block align 4. One frame {1, -1} adds 4 data bytes, making the RIFF
// size 40 and the data size 4, with -1 stored as 0xFFFF.
TEST(Wav, HeaderWritten) {
  const auto empty = write_wav({}, 44100);
  ASSERT_EQ(empty.size(), 44u);
  EXPECT_EQ(std::string(empty.begin(), empty.begin() + 16), std::string("RIFF$\0\0\0WAVEfmt ", 16));
  const Bytes rest(empty.begin() + 16, empty.end());
  EXPECT_EQ(rest, (Bytes{16, 0, 0, 0, 1,  0, 2,   0,   0x44, 0xAC, 0, 0, 0x10, 0xB1,
                         2,  0, 4, 0, 16, 0, 'd', 'a', 't',  'a',  0, 0, 0,    0}));
  const Frame one[] = {{1, -1}};
  const auto b = write_wav(one, 44100);
  ASSERT_EQ(b.size(), 48u);
  EXPECT_EQ(Bytes(b.end() - 4, b.end()), (Bytes{1, 0, 0xFF, 0xFF}));
  EXPECT_EQ(b[4], 40);
  EXPECT_EQ(b[40], 4);
}

// The refused inputs are these. `bare` stops one byte short of a 44-byte header. `not_wave` spoils
// the 'W' of "WAVE". A rate of 0 is refused. A 4-bit width is refused. A single data byte is under
// one 16-bit value. Five points at 96000 Hz pick down to 5 × 16574 / 96000 ≈ 0.86 points, which is
// none.
TEST(Wav, ReaderRefusals) {
  Bytes empty_data = riff({chunk("fmt ", fmt_body(1, 44100, 16)), chunk("data", {})});
  Bytes bare = riff({});
  bare.resize(43);
  Bytes not_wave = empty_data;
  not_wave[8] = 'X';
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {empty_data, "WAV sans données"},
      {riff({chunk("data", {}), chunk("LIST", Bytes(16))}), "WAV sans données"},
      {bare, "WAV attendu"},
      {not_wave, "WAV attendu"},
      {riff({chunk("fmt ", fmt_body(1, 0, 16)), chunk("data", pcm16(10, 1))}), "WAV attendu"},
      {riff({chunk("fmt ", fmt_body(1, 44100, 4)), chunk("data", Bytes(100))}), "WAV sans données"},
      {riff({chunk("fmt ", fmt_body(1, 44100, 16)), chunk("data", {7})}), "WAV sans données"},
      // Sound that picks down to no point at the instrument rate is no sample.
      {riff({chunk("fmt ", fmt_body(1, 4294967295u, 16)), chunk("data", pcm16(1000, 1))}),
       "WAV attendu"},
      {riff({chunk("fmt ", fmt_body(1, 96000, 16)), chunk("data", pcm16(5, 1))}), "WAV attendu"},
  };
  // The header is 12 bytes, plus 24 for the fmt chunk and 8 for the empty data chunk.
  ASSERT_EQ(empty_data.size(), 44u);
  for (const auto& [bytes, error] : cases) {
    const auto r = read_wav(bytes);
    ASSERT_FALSE(r.has_value()) << error;
    EXPECT_EQ(r.error(), error);
  }
}

// `bytes` is the sample length expected after picking down to 16574 Hz.
struct ReadCase {
  std::string what;
  Bytes file;
  size_t bytes;
};

// These are the worked lengths. One second at 44100 Hz becomes 16574 points. Ten seconds would be
// 165740 points but stop at 131070. Data read before any format uses the defaults: 1001 frames ×
// 16574 / 44100 ≈ 376.2, giving 376, and the later format is not applied. Twelve bits on three
// channels takes 6 bytes a frame, so 125 bytes give 20 frames and the trailing 5 bytes are
// dropped.
TEST(Wav, LengthsAfterPicking) {
  Bytes u8(1000);
  // Unsigned 8-bit sound, centred on 128.
  for (size_t i = 0; i < u8.size(); ++i) u8[i] = uint8_t(128 + 60 * std::sin(i * 0.1));
  const std::vector<ReadCase> cases = {
      {"8-bit mono at the instrument rate",
       riff({chunk("fmt ", fmt_body(1, 16574, 8)), chunk("data", u8)}), 1000},
      {"16-bit stereo, one second",
       riff({chunk("fmt ", fmt_body(2, 44100, 16)), chunk("data", pcm16(44100, 2))}), 16574},
      {"ten seconds cut",
       riff({chunk("fmt ", fmt_body(1, 44100, 16)), chunk("data", pcm16(441000, 1))}), 131070},
      // Read at the defaults: 16-bit mono at 44100 Hz.
      {"data before its format: 16-bit mono",
       riff({chunk("data", pcm16(1001, 1)), chunk("fmt ", fmt_body(2, 8000, 8))}), 376},
      {"an odd chunk before the data",
       riff({chunk("LIST", Bytes(5, 'x')), chunk("fmt ", fmt_body(1, 16574, 16)),
             chunk("data", pcm16(10, 1))}),
       10},
      {"12-bit: two bytes a value",
       riff({chunk("fmt ", fmt_body(3, 16574, 12)), chunk("data", Bytes(6 * 20 + 5))}), 20},
  };
  for (const auto& c : cases) {
    const auto s = read_wav(c.file);
    ASSERT_TRUE(s.has_value()) << c.what << ": " << s.error();
    EXPECT_EQ(s->data.size(), c.bytes) << c.what;
    EXPECT_EQ(s->name, "wav");
    EXPECT_EQ(s->volume, 64);
    EXPECT_EQ(s->loop_len, 0u);
  }
}

// At 16574 Hz nothing is picked, so point k is frame k. The left ramp's largest magnitude, 10000,
// maps to 127. Frame 1000 holds exactly 0.
TEST(Wav, FirstChannelNormalised) {
  const auto s =
      read_wav(riff({chunk("fmt ", fmt_body(2, 16574, 16)), chunk("data", pcm16(3000, 2))}));
  ASSERT_TRUE(s.has_value());
  // The left ramp from -10000 to 9990 becomes -127 .. 126: the noisy right channel is not read.
  EXPECT_EQ(s->data[0], -127);
  EXPECT_EQ(s->data[1000], 0);
  EXPECT_EQ(s->data[1999], 126);
  EXPECT_EQ(peak_of(*s), 127);
}

// sox's sine at middle C for 1000 points at the instrument rate, in every width sox writes.
TEST(Wav, SoxFilesOfEveryWidthReadAsTheSameSound) {
  test::TempDir dir;
  const std::vector<std::string> widths = {"-b 8 -c 1", "-b 16 -c 2", "-b 24", "-b 32",
                                           "-e floating-point -b 32"};
  std::vector<Sample> read;
  for (size_t i = 0; i < widths.size(); ++i) {
    const std::string path = dir.file("f" + std::to_string(i) + ".wav");
    // The "1000s" argument asks sox for 1000 points at the instrument rate, so each width must
    // read back as 1000 points unpicked.
    test::capture("sox -r 16574 -n " + widths[i] + " '" + path + "' synth 1000s sine 261.6256");
    const auto s = read_wav(test::read_bytes(path));
    ASSERT_TRUE(s.has_value()) << widths[i] << ": " << s.error();
    EXPECT_EQ(s->data.size(), 1000u) << widths[i];
    EXPECT_EQ(peak_of(*s), 127) << widths[i];
    read.push_back(*s);
  }
  for (size_t i = 0; i < read.size(); ++i) {
    for (size_t k = 0; k < 1000; ++k) {
      const double want = 127 * std::sin(2 * M_PI * 261.6256 * double(k) / 16574);
      // Each point is compared with the ideal full-scale sine. The 8-bit file gets the wider
      // tolerance for its coarser steps.
      ASSERT_NEAR(read[i].data[k], want, i == 0 ? 2.5 : 1.5) << widths[i] << " point " << k;
    }
  }
}

}  // namespace
