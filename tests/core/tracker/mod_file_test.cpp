// MOD files: the byte layout written, the clamps, the refusals of the reader, and our files as
// openmpt123, xmp and libxmp read them.
#include "core/tracker/mod_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/shell.hpp"
#include "support/xmp_samples.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::tracker;
using ::testing::HasSubstr;

std::vector<int8_t> ramp(size_t n) {
  std::vector<int8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int8_t(i % 200 - 100);
  return v;
}

Sample sample(std::string name, size_t bytes, size_t loop_start, size_t loop_len,
              uint8_t volume = 64) {
  return Sample{std::move(name), SampleData(ramp(bytes)), loop_start, loop_len, 0, volume};
}

size_t word_at(const std::vector<uint8_t>& b, size_t at) { return size_t(b[at]) << 8 | b[at + 1]; }
size_t header(size_t slot) { return 20 + 30 * slot; }

TEST(ModFile, EmptySongIs2108Bytes) {
  const auto b = write_mod(Module::make_new());
  ASSERT_EQ(b.size(), 2108u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(b[i], 0);
  for (size_t s = 0; s < 31; ++s) {
    EXPECT_EQ(word_at(b, header(s) + 22), 0u);
    EXPECT_EQ(word_at(b, header(s) + 26), 0u);
    EXPECT_EQ(word_at(b, header(s) + 28), 1u) << s;
  }
  EXPECT_EQ(b[950], 1);
  EXPECT_EQ(b[951], 127);
  for (size_t i = 952; i < 1080; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");
  for (size_t i = 1084; i < 2108; ++i) EXPECT_EQ(b[i], 0);
}

TEST(ModFile, WriterClamps) {
  Module m = Module::make_new();
  m.title = "Mélodie über alles, très longue";
  m.samples[0] = sample("long", 131071, 0, 0);
  m.samples[1] = sample("seven", 7, 0, 0);
  m.samples[2] = sample("one-shot", 100, 0, 0);
  m.samples[3] = sample("looped", 100, 10, 40, 200);
  m.samples[3].finetune = 0xF7;
  m.samples[4] = sample("loop of 2 words", 100, 0, 1);
  m.order.assign(200, 0);
  m.order[150] = 9;  // beyond 128 entries: not written
  m.order[5] = 1;
  const auto b = write_mod(m);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 20), std::string("M\xE9lodie \374ber alles, "));
  EXPECT_EQ(word_at(b, header(0) + 22), 65535u);
  EXPECT_EQ(word_at(b, header(1) + 22), 3u);
  EXPECT_EQ(word_at(b, header(3) + 22), 50u);
  EXPECT_EQ(b[header(3) + 24], 7);
  EXPECT_EQ(b[header(3) + 25], 64);
  EXPECT_EQ(word_at(b, header(3) + 26), 5u);
  EXPECT_EQ(word_at(b, header(3) + 28), 20u);
  EXPECT_EQ(word_at(b, header(4) + 28), 1u);  // a loop below 2 bytes plays once
  EXPECT_EQ(b[950], 128);
  EXPECT_EQ(b[952 + 5], 1);
  const size_t samples_at = 1084 + 2 * 1024;
  ASSERT_EQ(b.size(), samples_at + 131070 + 6 + 100 + 100 + 100);
  const auto data_of = [&](size_t at) {
    return std::vector<uint8_t>(b.begin() + at, b.begin() + at + 4);
  };
  const auto raw = ramp(100);
  // One-shot sounds begin with a zero word in the file; looped ones are written as they are.
  EXPECT_EQ(data_of(samples_at + 131070 + 6),
            (std::vector<uint8_t>{0, 0, uint8_t(raw[2]), uint8_t(raw[3])}));
  EXPECT_EQ(
      data_of(samples_at + 131070 + 106),
      (std::vector<uint8_t>{uint8_t(raw[0]), uint8_t(raw[1]), uint8_t(raw[2]), uint8_t(raw[3])}));
  EXPECT_EQ(m.samples[2].data[0], raw[0]);  // the song's own sound is unchanged
}

// Names are written in Latin-1, the Amiga's character set, up to 20 and 22 bytes; characters it
// does not hold and bytes that are not UTF-8 are left out.
TEST(ModFile, NamesAreWrittenAsLatin1Bytes) {
  const struct {
    std::string name;
    std::string title_bytes;   // the 20-byte field without its padding
    std::string sample_bytes;  // the 22-byte field without its padding
  } cases[] = {
      {"« fête été ça »", "\xAB f\xEAte \xE9t\xE9 \347a \xBB", "\xAB f\xEAte \xE9t\xE9 \347a \xBB"},
      {std::string(40, 'x').replace(0, 0, "\u00E9"), "\xE9" + std::string(19, 'x'),
       "\xE9" + std::string(21, 'x')},
      {"", "", ""},
      {"œuvre à 5 € 🎵 ÿ", "uvre \xE0 5   \xFF", "uvre \xE0 5   \xFF"},
      {"a\351b\xC3", "ab", "ab"},  // Latin-1 bytes are not UTF-8
      {"\u00A0\u0080\u009F", "\xA0\x80\x9F", "\xA0\x80\x9F"},
  };
  std::string many;
  for (int i = 0; i < 23; ++i) many += "é";
  for (const auto& c : cases) {
    Module m = Module::make_new();
    m.title = c.name;
    m.samples[4].name = c.name;
    const auto b = write_mod(m);
    std::string title(b.begin(), b.begin() + 20),
        name(b.begin() + long(header(4)), b.begin() + long(header(4) + 22));
    EXPECT_EQ(title, c.title_bytes + std::string(20 - c.title_bytes.size(), '\0')) << c.name;
    EXPECT_EQ(name, c.sample_bytes + std::string(22 - c.sample_bytes.size(), '\0')) << c.name;
  }
  // The limits count bytes: twenty é fill the title, twenty-two a sample name.
  Module m = Module::make_new();
  m.title = m.samples[0].name = many;
  const auto b = write_mod(m);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 20), std::string(20, '\xE9'));
  EXPECT_EQ(std::string(b.begin() + long(header(0)), b.begin() + long(header(0) + 22)),
            std::string(22, '\xE9'));
  EXPECT_EQ(b[header(0) + 22], 0);  // the length word follows
}

// A module whose names hold Latin-1 bytes, read and saved back, is the same file.
TEST(ModFile, ReadThenWriteKeepsTheNamesBytes) {
  auto b = write_mod(Module::make_new());
  const std::string title = "F\xEAte \xE0 l'\xE9t\xE9 \xA9 1990";
  std::copy(title.begin(), title.end(), b.begin());
  // Every byte from 0x80 to 0xFF in the sample names, 20 of them to a name.
  for (int v = 0x80; v <= 0xFF; ++v) {
    const size_t i = size_t(v - 0x80);
    b[header(i / 20) + i % 20] = uint8_t(v);
  }
  b[header(30)] = 'z';
  b[header(30) + 21] = 0xE9;  // a name that fills its 22 bytes
  for (size_t k = 1; k < 21; ++k) b[header(30) + k] = 'a';
  auto m = read_mod(b);
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->title, "Fête à l'été © 1990");
  EXPECT_EQ(m->samples[0].name.substr(0, 8), "\u0080\u0081\u0082\u0083");
  EXPECT_EQ(write_mod(*m), b);
}

// openmpt123 prints what it reads as UTF-8: the title on its title line, the sample names in the
// message it makes of them.
TEST(ModFile, OpenmptReadsAccentedNames) {
  test::TempDir dir;
  const std::string path = dir.file("accents.mod");
  Module m = Module::make_new();
  m.title = "« fête été ça »";
  m.samples[0].name = "clé à molette";
  test::write_bytes(path, write_mod(m));
  const std::string info = test::capture("openmpt123 --info --message --subsong 0 '" + path + "'");
  EXPECT_THAT(info, HasSubstr("Title......: « fête été ça »\n"));
  EXPECT_THAT(info, HasSubstr("Message....: clé à molette\n"));
}

TEST(ModFile, PatternsUpToTheLargestOrderByte) {
  Module m = Module::make_new();
  m.patterns.resize(2);
  m.patterns[1].rows[3][2] = Cell{856, 0x1F, 0xC, 0x40};
  m.order = {0, 9};
  const auto b = write_mod(m);
  ASSERT_EQ(b.size(), 1084u + 10 * 1024);
  const size_t cell = 1084 + 1024 + (3 * 4 + 2) * 4;
  EXPECT_EQ((std::vector<uint8_t>(b.begin() + cell, b.begin() + cell + 4)),
            (std::vector<uint8_t>{0x13, 0x58, 0xFC, 0x40}));
  Module empty_order = Module::make_new();
  empty_order.order.clear();
  const auto e = write_mod(empty_order);
  EXPECT_EQ(e.size(), 2108u);
  EXPECT_EQ(e[950], 1);
}

TEST(ModFile, ReaderRefusals) {
  const auto good = write_mod(Module::make_new());
  std::vector<uint8_t> short_file(good.begin(), good.begin() + 1083);
  std::vector<uint8_t> signature_only(good.begin(), good.begin() + 1084);
  std::vector<uint8_t> other = good;
  other[1083] = '!';
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {short_file, "pas un module ProTracker M.K."},
      {other, "pas un module ProTracker M.K."},
      {signature_only, "module tronqué"},
      {{good.begin(), good.end() - 1}, "module tronqué"},
  };
  for (const auto& [bytes, error] : cases) {
    const auto r = read_mod(bytes);
    ASSERT_FALSE(r.has_value()) << bytes.size();
    EXPECT_EQ(r.error(), error);
  }
}

TEST(ModFile, ReaderFields) {
  auto b = write_mod(Module::make_new());
  b[0] = 0xE9;  // é in ISO 8859-1
  b[1] = 't';
  b[header(0) + 25] = 99;    // kept above 64
  b[header(0) + 24] = 0xF3;  // finetune nibble
  b[header(1) + 29] = 0;     // repeat length 0: one-shot
  b[header(2) + 29] = 2;     // two words: a loop of 4 bytes
  b[header(2) + 27] = 3;
  b[header(3) + 23] = 4;  // 8 bytes claimed, 3 present
  b[950] = 200;
  b.insert(b.end(), {1, 2, 3});
  auto m = read_mod(b);
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->title, "ét");
  EXPECT_EQ(m->samples.size(), 31u);
  EXPECT_EQ(m->samples[0].volume, 99);
  EXPECT_EQ(m->samples[0].finetune, 3);
  EXPECT_EQ(m->samples[0].loop_len, 0u);
  EXPECT_EQ(m->samples[1].loop_len, 0u);
  EXPECT_EQ(m->samples[2].loop_len, 4u);
  EXPECT_EQ(m->samples[2].loop_start, 6u);
  EXPECT_EQ(m->samples[3].data, SampleData({1, 2, 3}));
  EXPECT_EQ(m->order.size(), 128u);
  b[950] = 0;
  EXPECT_TRUE(read_mod(b)->order.empty());
}

Module busy_song() {
  Module m = Module::make_new();
  m.title = "essai";
  m.samples[0] = sample("kick", 6630, 0, 0, 40);
  m.samples[1] = sample("square", 1268, 0, 1268, 64);
  m.samples[2] = sample("odd", 1001, 100, 300, 12);
  m.samples[2].finetune = 5;
  m.patterns.resize(3);
  for (size_t r = 0; r < kRows; r += 3)
    m.patterns[2].rows[r][r % 4] = Cell{PERIODS[r % 36], 2, 0xA, 0x0F};
  m.order = {2, 0, 1, 2};
  return m;
}

TEST(ModFile, WriteReadWriteKeepsTheSong) {
  const Module m = busy_song();
  const auto b = write_mod(m);
  auto back = read_mod(b);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->patterns, m.patterns);
  EXPECT_EQ(back->order, m.order);
  EXPECT_EQ(back->samples[1], m.samples[1]);
  EXPECT_EQ(back->samples[2].data.size(), 1000u);  // rounded down to whole words
  EXPECT_EQ(back->samples[2].loop_start, 100u);
  EXPECT_EQ(write_mod(*back), b);
}

TEST(ModFile, OpenmptReadsTheEmptySong) {
  test::TempDir dir;
  const std::string path = dir.file("vide.mod");
  test::write_bytes(path, write_mod(Module::make_new()));
  const std::string info = test::capture("openmpt123 --info --subsong 0 '" + path + "'");
  for (const char* line :
       {"Size.......: 2108B", "Type.......: mod (ProTracker MOD (M.K.))", "Duration...: 00:07.680",
        "Orders.....: 1", "Patterns...: 1", "Samples....: 31"})
    EXPECT_THAT(info, HasSubstr(line));
}

TEST(ModFile, XmpReadsNamesVolumesLengthsAndLoops) {
  test::TempDir dir;
  const std::string path = dir.file("essai.mod");
  const auto bytes = write_mod(busy_song());
  test::write_bytes(path, bytes);
  const std::string info = test::capture("xmp --norc --load-only -vvv '" + path + "'");
  EXPECT_THAT(info, HasSubstr("Module type  : Protracker M.K."));
  EXPECT_THAT(info, ::testing::ContainsRegex("01 kick .*\\] 40 28 "));
  EXPECT_THAT(info, ::testing::ContainsRegex("02 square .*\\] 40 40 "));
  EXPECT_THAT(info, ::testing::ContainsRegex("03 odd .*\\] 40 0c \\+080"));
  const auto peer = test::xmp_samples(bytes);
  ASSERT_TRUE(peer.has_value());
  ASSERT_GE(peer->size(), 3u);
  EXPECT_EQ((*peer)[0], (test::PeerSample{6630, 0, 0, false}));
  EXPECT_EQ((*peer)[1], (test::PeerSample{1268, 0, 1268, true}));
  EXPECT_EQ((*peer)[2], (test::PeerSample{1000, 100, 400, true}));
}

}  // namespace
