// A music session with the real executable over its standard streams: a song composed with
// mod_new, mod_sample, mod_pattern and mod_order, saved by mod_save, and both files judged by
// openmpt123, xmp, libxmp, soxi and sox.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/child.hpp"
#include "app/mcp_lines.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"
#include "support/xmp_samples.hpp"

namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace pixoria;

using pixoria::testing::tool_call;

// Eight lines go in and seven answers are expected, because the initialized notification draws
// none; answer i then belongs to the request with id i + 1.
TEST(McpMusicStdio, ComposeAndSaveASong) {
  test::TempDir dir;
  const std::string mod = dir.file("essai.mod"), wav = dir.file("essai.wav");
  // The session opens with initialize and its notification, then one tool call per step, ids 2 to
  // 7, in the order the song needs: a module before its samples, samples before the pattern that
  // plays them, and the order list before the save.
  const std::vector<std::string> lines = {
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"essai","version":"1"}}})",
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      tool_call(2, "mod_new", {{"title", "Essai"}}),
      tool_call(3, "mod_sample", {{"slot", 1}, {"kind", "kick"}}),
      tool_call(4, "mod_sample", {{"slot", 2}, {"kind", "bass"}, {"volume", 40}}),
      tool_call(
          5, "mod_pattern",
          {{"index", 1},
           {"rows", "0 | C-2 01 ... | C-1 02 ...\n8 | C-2 01 ...\n16 | C-2 01 ... | G-1 02 A02"}}),
      tool_call(6, "mod_order", {{"order", {1, 1}}}),
      tool_call(7, "mod_save", {{"path", mod}}),
  };
  std::string input;
  // The server reads one message per line, so every message, the last one included, must end with
  // a line feed or it is never read.
  for (const auto& l : lines) input += l + "\n";
  const auto r = pixoria::testing::run_child(
      {pixoria::testing::pixoria_binary(), "--mcp-stdio", "--headless"}, input);
  // Any diagnostic written to standard error during the whole session fails the test.
  EXPECT_EQ(r.err, "");
  std::vector<Json> a;
  for (const auto& line : pixoria::testing::lines_of(r.out)) a.push_back(Json::parse(line));
  ASSERT_EQ(a.size(), 7u) << r.out;
  // Picks the text of the first content item in answer i, which is where every tool reply here
  // puts its message.
  const auto text = [&](size_t i) {
    return a[i]["result"]["content"][0]["text"].get<std::string>();
  };
  // Index 0 is the initialize answer, which has no isError; value() with a default of false treats
  // a missing flag as success.
  for (size_t i = 1; i < a.size(); ++i)
    EXPECT_FALSE(a[i]["result"].value("isError", false)) << text(i);
  EXPECT_EQ(text(1), "module « Essai » : 1 motif(s), ordre [0]");
  EXPECT_EQ(text(2), "échantillon 01 « kick » : 6630 octets");
  EXPECT_EQ(text(3), "échantillon 02 « bass » : 1268 octets, en boucle");
  // The rows text holds three lines, at rows 0, 8 and 16, so three rows are reported written.
  EXPECT_THAT(text(4), StartsWith("motif 1 : 3 rangée(s) écrite(s)\n"));
  EXPECT_EQ(text(5), "ordre [1, 1]");
  // Two passes over pattern 1: 128 rows of 0.12 s.
  EXPECT_THAT(text(6), StartsWith(mod + " (" + std::to_string(1084 + 2 * 1024 + 6630 + 1268) +
                                  " octets) + " + wav + " : 15.4 s, crête "));

  // openmpt123 counts two patterns, pattern 0 made by mod_new and pattern 1, which matches the
  // size checked above: a 1084-byte header, 2 × 1024 bytes of patterns, then 6630 + 1268 bytes of
  // samples, 11030 in all.
  const std::string info = test::capture("openmpt123 --info --subsong 0 '" + mod + "'");
  for (const char* line : {"Type.......: mod (ProTracker MOD (M.K.))", "Title......: Essai",
                           "Orders.....: 2", "Patterns...: 2"})
    EXPECT_THAT(info, HasSubstr(line));
  // 15.36 s, which openmpt123 truncates to the millisecond below.
  EXPECT_THAT(info, ::testing::ContainsRegex("Duration\\.\\.\\.: 00:15\\.3(59|60)"));
  const std::string loaded = test::capture("xmp --norc --load-only -vvv '" + mod + "'");
  EXPECT_THAT(loaded, HasSubstr("Module type  : Protracker M.K."));
  // The bass line expects 28 where the kick has 40, and 28 is 40 written in hexadecimal, the
  // volume asked for in its mod_sample call.
  EXPECT_THAT(loaded, ::testing::ContainsRegex("01 kick .*\\] 40 40 "));
  EXPECT_THAT(loaded, ::testing::ContainsRegex("02 bass .*\\] 40 28 "));
  // Reads the saved file back through libxmp. The kick keeps its 6630 bytes with no loop, and the
  // bass, announced as looping, carries its 1268 bytes again in the third field and the loop flag.
  const auto samples = test::xmp_samples(test::read_bytes(mod));
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ((*samples)[0], (test::PeerSample{6630, 0, 0, false}));
  EXPECT_EQ((*samples)[1], (test::PeerSample{1268, 0, 1268, true}));

  // 15.36 s at 44100 frames per second is 677376 frames, stereo, in 16 bits.
  const std::string soxi = test::capture("soxi '" + wav + "'");
  for (const char* line :
       {"Channels       : 2", "Sample Rate    : 44100", "Precision      : 16-bit",
        "Duration       : 00:00:15.36 = 677376 samples"})
    EXPECT_THAT(soxi, HasSubstr(line));
  const std::string answer = text(6);
  // "crête " is 7 bytes in UTF-8, because ê takes two, so adding 7 lands on the first digit; stoi
  // stops at the first character after the number.
  const int percent = std::stoi(answer.substr(answer.find("crête ") + 7));
  const std::string stats = test::capture("sox '" + wav + "' -n stats");
  // sox prints the peak level after the 9-character label "Pk lev dB"; stod skips the spaces that
  // follow it.
  const size_t at = stats.find("Pk lev dB");
  ASSERT_NE(at, std::string::npos) << stats;
  // Converts the peak from decibels to a percentage of full scale: -6.02 dB gives 10^(-0.301) ×
  // 100 ≈ 50. The 0.6 margin absorbs the server's rounding to a whole percent.
  EXPECT_NEAR(std::pow(10.0, std::stod(stats.substr(at + 9)) / 20) * 100, percent, 0.6);
  EXPECT_GT(percent, 5);
}

// A WAV whose rate picks down to no point at the instrument rate is refused, the slot is left
// as it was, and the server goes on.
TEST(McpMusicStdio, AWavOfNoPointIsRefused) {
  // The WAV below is otherwise well formed, so the only thing the server can object to is its
  // rate.
  test::TempDir dir;
  const std::string wav = dir.file("rapide.wav");
  std::vector<uint8_t> bytes;
  // Appends v as n little-endian bytes, the byte order RIFF fields use.
  const auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  };
  const auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
  const uint32_t data = 2000;
  tag("RIFF");
  // The RIFF size counts everything after this field: 4 bytes of "WAVE", 8 + 16 for the fmt chunk
  // and 8 for the data header make 36, plus the data itself.
  put(36 + data, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);           // PCM
  put(1, 2);           // mono
  // Both the frame rate and the byte rate take the largest 32-bit value.
  put(0xFFFFFFFF, 4);  // frames per second
  put(0xFFFFFFFF, 4);  // bytes per second, as the rate makes it
  // Block alignment of 2 bytes: one channel of 16-bit samples.
  put(2, 2);
  put(16, 2);
  tag("data");
  put(data, 4);
  // 2000 bytes of data is 1000 mono frames; i * 37 only fills them with changing values.
  for (uint32_t i = 0; i < data; ++i) bytes.push_back(uint8_t(i * 37));
  test::write_bytes(wav, bytes);
  // No initialized notification is sent; the calls are answered regardless.
  const std::vector<std::string> lines = {
      pixoria::testing::kInit,
      tool_call(2, "mod_sample", {{"slot", 3}, {"wav", wav}}),
      tool_call(3, "mod_show", Json::object()),
      R"({"jsonrpc":"2.0","id":4,"method":"ping"})",
  };
  std::string input;
  for (const auto& l : lines) input += l + "\n";
  const auto r = pixoria::testing::run_child(
      {pixoria::testing::pixoria_binary(), "--mcp-stdio", "--headless"}, input);
  std::vector<Json> a;
  for (const auto& line : pixoria::testing::lines_of(r.out)) a.push_back(Json::parse(line));
  // Four answers, including the ping, show that the refusal did not end the service.
  ASSERT_EQ(a.size(), 4u) << r.out;
  EXPECT_TRUE(a[1]["result"]["isError"].get<bool>());
  EXPECT_EQ(a[1]["result"]["content"][0]["text"], "WAV attendu");
  // The listing ends right after the samples label, so slot 3 received nothing from the refused
  // file.
  EXPECT_THAT(a[2]["result"]["content"][0]["text"].get<std::string>(),
              ::testing::EndsWith("échantillons : "));
  EXPECT_EQ(a[3]["id"], 4);
  EXPECT_EQ(a[3]["result"], Json::object());
}

}  // namespace
