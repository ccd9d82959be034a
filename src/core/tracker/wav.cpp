/*
 * Writes rendered songs as RIFF WAV files and reads sound files into 8-bit instruments. On the
 * writing side, wav_header builds a fixed 44-byte header for 16-bit stereo PCM and append_frames
 * adds frames after it. The header can therefore go out first and the frames follow block by
 * block, which is what write_wav does in one call. On the reading side, read_wav walks the chunks
 * in file order. Each fmt chunk updates a Format, and each data chunk is captured with the Format
 * in force at that point. It then picks the first channel at the instrument rate, scales it to its
 * own peak and stores it as signed bytes.
 */
#include "core/tracker/wav.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/tracker/mod_file.hpp"

namespace pixoria::tracker {

namespace {

// Little-endian, as RIFF stores every number: put32(at, 0x12345678) writes 78 56 34 12.
void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* at, uint16_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}
uint32_t get32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
uint16_t get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
// With this tag the real one is the first two bytes of the subformat, at offset 24 of the fmt
// body.
constexpr uint16_t kExtensible = 0xFFFE;

// These defaults are what a data chunk met before any fmt chunk is read with.
struct Format {
  uint16_t channels = 1;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  bool is_float = false;
};

// The sound of a data chunk as read with the format in force before it.
struct Data {
  std::span<const uint8_t> body;
  Format format;
  size_t bytes_per_value = 0;  // of one channel
  size_t frame_bytes = 0;
  size_t count() const { return frame_bytes == 0 ? 0 : body.size() / frame_bytes; }

  // The first channel of frame i, in [-1, 1].
  float value(size_t i) const {
    const uint8_t* at = body.data() + i * frame_bytes;
    if (format.bits == 8) return (float(at[0]) - 128.0f) / 128.0f;
    if (format.is_float && (bytes_per_value == 4 || bytes_per_value == 8)) {
      double v = 0;
      if (bytes_per_value == 4) {
        v = std::bit_cast<float>(get32(at));
      } else {
        uint64_t raw = uint64_t(get32(at)) | uint64_t(get32(at + 4)) << 32;
        v = std::bit_cast<double>(raw);
      }
      // NaN is the only value unequal to itself; it is read as silence.
      if (!(v == v)) return 0.0f;
      return float(std::clamp(v, -1.0, 1.0));
    }
    // The two most significant bytes of a wider sample; a 16-bit one as it is.
    return float(int16_t(get16(at + bytes_per_value - 2))) / 32768.0f;
  }
};

Format read_format(std::span<const uint8_t> body, Format current) {
  Format f = current;
  f.channels = get16(body.data() + 2);
  f.rate = get32(body.data() + 4);
  f.bits = get16(body.data() + 14);
  uint16_t tag = get16(body.data());
  // A short extensible body keeps the extensible tag, so the sound is read as integers.
  if (tag == kExtensible && body.size() >= 26) tag = get16(body.data() + 24);
  f.is_float = tag == kFloat;
  return f;
}

Data data_of(std::span<const uint8_t> body, const Format& f) {
  Data d{body, f};
  // 24-bit stereo: 3 bytes a value, 6 a frame, and value() reads bytes 1 and 2 of each frame. Bits
  // below 8, or 9 to 15 packed in fewer than two bytes, give frame_bytes 0, so count() is 0 and
  // read_wav fails with "WAV sans données".
  d.bytes_per_value = (size_t(f.bits) + 7) / 8;
  d.frame_bytes = d.bytes_per_value * std::max<size_t>(f.channels, 1);
  // 8-bit sound is one byte a value; any other needs two bytes to read from.
  if (f.bits < 8 || (f.bits != 8 && d.bytes_per_value < 2)) d.frame_bytes = 0;
  return d;
}

}  // namespace

std::array<uint8_t, kWavHeaderBytes> wav_header(uint64_t frames, uint32_t rate) {
  // 4 bytes a frame, two channels of 16 bits. 44100 frames give a data size of 176400 and a RIFF
  // size of 176436. The cap keeps 36 plus the data size within 32 bits.
  const uint32_t data = uint32_t(std::min(frames, kMaxWavFrames) * 4);
  std::array<uint8_t, kWavHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  put32(&h[4], 36 + data);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put32(&h[16], 16);
  put16(&h[20], kPcm);
  put16(&h[22], 2);
  put32(&h[24], rate);
  put32(&h[28], rate * 4);
  put16(&h[32], 4);
  put16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], data);
  return h;
}

void append_frames(std::vector<uint8_t>& out, std::span<const Frame> frames) {
  const size_t at = out.size();
  out.resize(at + frames.size() * 4);
  uint8_t* p = out.data() + at;
  for (const Frame& f : frames) {
    // The cast keeps the two's-complement bits of a negative value.
    put16(p, uint16_t(f.left));
    put16(p + 2, uint16_t(f.right));
    p += 4;
  }
}

std::vector<uint8_t> write_wav(std::span<const Frame> frames, uint32_t rate) {
  const auto head = wav_header(frames.size(), rate);
  std::vector<uint8_t> out(head.begin(), head.end());
  append_frames(out, frames);
  return out;
}

std::expected<Sample, std::string> read_wav(std::span<const uint8_t> bytes) {
  if (bytes.size() < kWavHeaderBytes || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return std::unexpected("WAV attendu");
  Format format;
  std::optional<Data> sound;
  uint64_t at = 12;
  // `at` never passes the end (see below), so the subtraction cannot wrap, and a chunk head is
  // read only when all 8 of its bytes are there.
  while (bytes.size() - at >= 8) {
    const uint8_t* head = bytes.data() + at;
    const uint64_t size = get32(head + 4);
    const uint64_t start = at + 8;
    // A size past the end is cut to what the file holds.
    const auto body = bytes.subspan(start, std::min<uint64_t>(size, bytes.size() - start));
    if (std::memcmp(head, "fmt ", 4) == 0 && body.size() >= 16) {
      format = read_format(body, format);
      if (format.rate == 0) return std::unexpected("WAV attendu");
    } else if (std::memcmp(head, "data", 4) == 0) {
      // A later data chunk replaces an earlier one.
      sound = data_of(body, format);
    }
    // RIFF pads an odd-sized chunk with one byte that its size does not count.
    at = std::min<uint64_t>(start + size + (size & 1), bytes.size());
  }
  const size_t count = sound ? sound->count() : 0;
  if (count == 0) return std::unexpected("WAV sans données");

  // Picked, not interpolated: point i is the value at floor(i * r).
  const float ratio = float(sound->format.rate) / float(kInstrumentRate);
  // At 44100 Hz the ratio is about 2.661: 44100 frames give 16574 points, and point 1 takes frame
  // 2.
  const size_t length =
      size_t(std::min<double>(std::floor(double(count) / double(ratio)), double(kMaxSampleBytes)));
  // A rate so high that the sound is shorter than one point at the instrument rate: no sound.
  if (length == 0) return std::unexpected("WAV attendu");
  std::vector<float> points(length);
  // Starting above zero means all-silent sound divides 0 by a tiny number rather than by zero. The
  // loudest point becomes ±127, so a peak of 0.5 maps 0.5 to 127.
  float peak = 0.000001f;
  for (size_t i = 0; i < length; ++i) {
    const size_t from = std::min(size_t(std::floor(double(i) * double(ratio))), count - 1);
    points[i] = sound->value(from);
    peak = std::max(peak, std::fabs(points[i]));
  }
  std::vector<int8_t> data(length);
  for (size_t i = 0; i < length; ++i)
    data[i] = int8_t(std::clamp(points[i] / peak * 127.0f, -128.0f, 127.0f));
  // Keeps the length even by adding one silent byte.
  if (data.size() % 2 == 1) data.push_back(0);
  return Sample{"wav", SampleData(std::move(data)), 0, 0, 0, 64};
}

}  // namespace pixoria::tracker
