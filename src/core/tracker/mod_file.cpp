/*
 * Serializes a `Module` to MOD bytes and parses them back at fixed offsets. `write_mod` emits the
 * title, the 31 instrument headers, the song length, restart byte, order table and signature. It
 * then writes patterns up to the largest order entry, and finally the sample bytes. `read_mod`
 * walks the same layout in the same order. It keeps sample lengths aside until the patterns are
 * read, since the sound follows them.
 */
#include "core/tracker/mod_file.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/engine/utf8.hpp"

namespace pixoria::tracker {

namespace {

constexpr size_t kTitleBytes = 20;
constexpr size_t kNameBytes = 22;
// The offsets follow from the layout: 20 + 31·30 = 950, 952 + 128 = 1080, and each pattern is
// 64·4·4 = 1024 bytes.
constexpr size_t kHeaderBytes = 30;
constexpr size_t kSongLengthAt = 950;
constexpr size_t kOrderAt = 952;
constexpr size_t kOrderBytes = 128;
constexpr size_t kSignatureAt = 1080;
constexpr size_t kPatternsAt = 1084;
constexpr size_t kPatternBytes = kRows * kChannels * 4;
constexpr std::array<uint8_t, 4> kSignature = {'M', '.', 'K', '.'};

// The characters of `text` (UTF-8) that Latin-1, the Amiga's character set, holds, one byte
// each, at most `width` bytes, NUL-padded to `width`. Other characters, and bytes that start no
// well-formed sequence, are dropped. A name read from a file is written back byte for byte.
void put_name(std::vector<uint8_t>& out, std::string_view text, size_t width) {
  size_t n = 0;
  for (size_t i = 0; i < text.size() && n < width;) {
    const utf8::Scalar c = utf8::decode(text, i);
    // Advancing at least one byte keeps malformed input from stalling the loop.
    i += std::max<size_t>(c.length, 1);
    if (c.length != 0 && c.value < 0x100) {
      out.push_back(uint8_t(c.value));
      ++n;
    }
  }
  // n never exceeds width, so the padding count cannot wrap.
  out.insert(out.end(), width - n, 0);
}

void put_word(std::vector<uint8_t>& out, size_t v) {
  out.push_back(uint8_t(v >> 8 & 0xFF));
  out.push_back(uint8_t(v & 0xFF));
}

// Bytes up to the first NUL, each the character of the same ISO 8859-1 code, in UTF-8.
std::string get_name(std::span<const uint8_t> field) {
  std::string out;
  for (const uint8_t b : field) {
    if (b == 0) break;
    if (b < 0x80) {
      out.push_back(char(b));
    } else {
      // A byte of 0x80 or more becomes two UTF-8 bytes: 0xE9 becomes C3 A9.
      out.push_back(char(0xC0 | b >> 6));
      out.push_back(char(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

size_t get_word(std::span<const uint8_t> bytes, size_t at) {
  return size_t(bytes[at]) << 8 | bytes[at + 1];
}

size_t pattern_count(std::span<const uint8_t> order_table) {
  // An all-zero table still gives one pattern.
  return size_t(*std::max_element(order_table.begin(), order_table.end())) + 1;
}

bool one_shot(const Sample& s) { return s.loop_len < 2; }

}  // namespace

std::vector<uint8_t> write_mod(const Module& module) {
  std::vector<uint8_t> out;
  put_name(out, module.title, kTitleBytes);
  const Sample empty;
  const auto slot = [&](size_t i) -> const Sample& {
    return i < module.samples.size() ? module.samples[i] : empty;
  };
  for (size_t i = 0; i < kSampleSlots; ++i) {
    const Sample& s = slot(i);
    put_name(out, s.name, kNameBytes);
    // Odd lengths round down to whole words. Anything at or above the limit is written as 0xFFFF
    // words, matching the truncation of the data below.
    put_word(out, s.data.size() < kMaxSampleBytes ? s.data.size() / 2 : 0xFFFF);
    out.push_back(s.finetune & 0x0F);
    out.push_back(std::min<uint8_t>(s.volume, 64));
    // A one-shot sample is written with loop start 0 and a length of one word.
    if (one_shot(s)) {
      put_word(out, 0);
      put_word(out, 1);
    } else {
      put_word(out, s.loop_start / 2 & 0xFFFF);
      put_word(out, s.loop_len / 2 & 0xFFFF);
    }
  }
  // An empty order is written as one position, which the zeroed table points at pattern 0. Orders
  // past 128 are cut.
  out.push_back(module.order.empty() ? 1 : uint8_t(std::min<size_t>(module.order.size(), 128)));
  out.push_back(127);
  std::array<uint8_t, kOrderBytes> table{};
  std::copy_n(module.order.begin(), std::min(module.order.size(), kOrderBytes), table.begin());
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), kSignature.begin(), kSignature.end());

  // The count comes from the whole 128-entry table as written, including the zero padding.
  // Patterns the module lacks are written blank.
  const size_t patterns = pattern_count(table);
  const Pattern blank;
  out.reserve(out.size() + patterns * kPatternBytes);
  for (size_t p = 0; p < patterns; ++p) {
    const Pattern& pattern = p < module.patterns.size() ? module.patterns[p] : blank;
    for (const Row& row : pattern.rows) {
      for (const Cell& c : row) {
        // The instrument's high nibble shares byte 0 with the 12-bit period, and its low nibble
        // shares byte 2 with the effect. Instrument 0x12, period 428, effect C, param 0x20 give 11
        // AC 2C 20.
        out.push_back(uint8_t((c.sample & 0xF0) | (c.period >> 8 & 0x0F)));
        out.push_back(uint8_t(c.period & 0xFF));
        out.push_back(uint8_t((c.sample & 0x0F) << 4 | (c.effect & 0x0F)));
        out.push_back(c.param);
      }
    }
  }
  // Empty slots padded in the headers have length 0, so they add no bytes.
  for (size_t i = 0; i < std::min(module.samples.size(), kSampleSlots); ++i) {
    const Sample& s = module.samples[i];
    // The data is cut to an even length at most the maximum, so the bytes match the header's word
    // count.
    const auto data = s.data.bytes().first(std::min(s.data.size(), kMaxSampleBytes) & ~size_t{1});
    const size_t start = out.size();
    for (const int8_t v : data) out.push_back(uint8_t(v));
    // The Amiga's one-shot convention: the player loops over the first word once the sound ends.
    if (data.size() > 1 && one_shot(s)) out[start] = out[start + 1] = 0;
  }
  return out;
}

std::expected<Module, std::string> read_mod(std::span<const uint8_t> bytes) {
  // A file shorter than the pattern offset cannot hold the headers and signature, so it is refused
  // before any read.
  if (bytes.size() < kPatternsAt ||
      !std::equal(kSignature.begin(), kSignature.end(), bytes.begin() + kSignatureAt))
    return std::unexpected("pas un module ProTracker M.K.");
  Module m;
  m.title = get_name(bytes.subspan(0, kTitleBytes));
  std::vector<size_t> lengths;
  for (size_t i = 0; i < kSampleSlots; ++i) {
    const auto h = bytes.subspan(kTitleBytes + kHeaderBytes * i, kHeaderBytes);
    Sample s;
    s.name = get_name(h.first(kNameBytes));
    // Lengths are kept aside because the sound is read only after the patterns.
    lengths.push_back(get_word(h, 22) * 2);
    s.finetune = h[24] & 0x0F;
    s.volume = h[25];
    s.loop_start = get_word(h, 26) * 2;
    const size_t repeat = get_word(h, 28);
    // A repeat below 2 words marks a one-shot sample, stored as loop length 0.
    s.loop_len = repeat < 2 ? 0 : repeat * 2;
    m.samples.push_back(std::move(s));
  }
  const size_t song_length = std::min<size_t>(bytes[kSongLengthAt], kOrderBytes);
  const auto table = bytes.subspan(kOrderAt, kOrderBytes);
  m.order.assign(table.begin(), table.begin() + song_length);

  // The count is taken over the whole table, as the writer did, not only the first song-length
  // positions.
  const size_t patterns = pattern_count(table);
  // The size is at least kPatternsAt here, so the subtraction cannot wrap.
  if (bytes.size() - kPatternsAt < patterns * kPatternBytes)
    return std::unexpected("module tronqué");
  m.patterns.resize(patterns);
  size_t at = kPatternsAt;
  for (Pattern& pattern : m.patterns) {
    for (Row& row : pattern.rows) {
      for (Cell& c : row) {
        c.period = uint16_t((bytes[at] & 0x0F) << 8 | bytes[at + 1]);
        c.sample = uint8_t((bytes[at] & 0xF0) | bytes[at + 2] >> 4);
        c.effect = bytes[at + 2] & 0x0F;
        c.param = bytes[at + 3];
        at += 4;
      }
    }
  }
  for (size_t i = 0; i < kSampleSlots; ++i) {
    // A short sample area is read as far as it goes, and later samples come out empty.
    const size_t n = std::min(lengths[i], bytes.size() - at);
    const auto data = bytes.subspan(at, n);
    m.samples[i].data = SampleData(std::vector<int8_t>(data.begin(), data.end()));
    at += n;
  }
  return m;
}

}  // namespace pixoria::tracker
