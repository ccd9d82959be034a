// The music tools on the shared song: their answers and refusals word for word, what they change
// of the song and its revision, the message lines, and the files mod_save writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/mcp/tools/music.hpp"
#include "app/mcp/tools/page.hpp"
#include "core/tracker/mod_file.hpp"
#include "core/tracker/pattern_text.hpp"
#include "core/tracker/paula.hpp"
#include "core/tracker/wav.hpp"
#include "support/files.hpp"
#include "support/mcp_tools.hpp"
#include "support/shell.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::mcp;
using Json = nlohmann::json;
using test::is_error;
using test::record;
using test::text_of;
using ::testing::HasSubstr;

// Each helper holds the lock only for its own expression; song_of returns the Module by value, so
// later tool calls do not change a snapshot the test already holds.
std::string last_line(SharedState& s) { return s.last_message(); }
size_t message_count(SharedState& s) { return s.messages.lock()->size(); }
uint64_t revision(SharedState& s) { return s.module.lock()->revision; }
tracker::Module song_of(SharedState& s) { return s.module.lock()->song; }

// A fresh mod_new with no arguments gives an empty title, shown as «  », one pattern and order
// [0]. It raises the show-music flag, and it leaves the revision at 1.
TEST(MusicTools, NewAndShow) {
  auto s = test::lores();
  auto r = mod_new(*s, record<ModNewParams>(Json::object()));
  EXPECT_EQ(text_of(r), "module «  » : 1 motif(s), ordre [0]");
  EXPECT_EQ(last_line(*s), "musique : nouveau module");
  EXPECT_TRUE(s->take_show_music());
  EXPECT_EQ(revision(*s), 1u);
  // With no sample set, the sample list after "échantillons : " is empty.
  EXPECT_EQ(text_of(mod_show(*s, record<ModShowParams>(Json::object()))),
            "«  » — 1 motif(s), ordre [0]\néchantillons : ");
  // With a pattern index, mod_show returns exactly pattern_text of that pattern, here the empty
  // default.
  EXPECT_EQ(text_of(mod_show(*s, record<ModShowParams>({{"pattern", 0}}))),
            tracker::pattern_text(tracker::Pattern{}));

  // Writing pattern 1 with empty rows appends it, giving 2 patterns. Samples are listed in slot
  // order as two-digit slot, kind, byte length and volume: kick keeps 64, square takes the asked
  // 20.
  mod_new(*s, record<ModNewParams>({{"title", "Chanson"}}));
  mod_sample(*s, record<ModSampleParams>({{"slot", 1}, {"kind", "kick"}}));
  mod_sample(*s, record<ModSampleParams>({{"slot", 3}, {"kind", "square"}, {"volume", 20}}));
  mod_pattern(*s, record<ModPatternParams>({{"index", 1}, {"rows", ""}}));
  // The count is taken after all the writes, so the refused read below can be shown to add no
  // message line.
  const size_t lines = message_count(*s);
  EXPECT_EQ(text_of(mod_show(*s, record<ModShowParams>(Json::object()))),
            "« Chanson » — 2 motif(s), ordre [0]\néchantillons : 01 kick (6630 o, vol 64) · 03 "
            "square (1268 o, vol 20)");
  const auto missing = mod_show(*s, record<ModShowParams>({{"pattern", 5}}));
  EXPECT_TRUE(is_error(missing));
  EXPECT_EQ(text_of(missing), "pas de motif 5");
  EXPECT_EQ(message_count(*s), lines);  // reading appends nothing
}

// mod_pattern appends empty patterns up to the index it is given, and parses all rows before
// writing any of them.
TEST(MusicTools, PatternsAppendedAndRowsAllOrNothing) {
  auto s = test::lores();
  const uint64_t before = revision(*s);
  // On a one-pattern song, index 2 appends patterns 1 and 2. "4 | C-2 01 C20" targets row 4,
  // channel 1: note, sample number, effect.
  auto r = mod_pattern(*s, record<ModPatternParams>({{"index", 2}, {"rows", "4 | C-2 01 C20"}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  // The reply counts the rows written, then echoes the whole pattern from row 00.
  EXPECT_THAT(text_of(r), ::testing::StartsWith("motif 2 : 1 rangée(s) écrite(s)\n00 | "));
  // Channels not written show as "--- .. ...".
  EXPECT_THAT(text_of(r), HasSubstr("\n04 | C-2 01 C20 | --- .. ... |"));
  EXPECT_EQ(last_line(*s), "musique : motif 2 écrit");
  EXPECT_EQ(song_of(*s).patterns.size(), 3u);
  EXPECT_GT(revision(*s), before);

  // Indices run 0 to 63, so 64 is refused before anything is appended.
  const auto refused = mod_pattern(*s, record<ModPatternParams>({{"index", 64}, {"rows", ""}}));
  EXPECT_TRUE(is_error(refused));
  EXPECT_EQ(text_of(refused), "motif 0 à 63");

  // A refused line: the appended patterns stay, the rows before it do not go in.
  const size_t lines = message_count(*s);
  const uint64_t rev = revision(*s);
  const auto bad = mod_pattern(*s, record<ModPatternParams>({{"index", 9}, {"rows", "D-2\nH-2"}}));
  EXPECT_TRUE(is_error(bad));
  EXPECT_EQ(text_of(bad), "ligne 2, voie 1 : note « H-2 » inconnue");
  const auto song = song_of(*s);
  EXPECT_EQ(song.patterns.size(), 10u);
  EXPECT_EQ(song.patterns[9], tracker::Pattern{});
  EXPECT_EQ(message_count(*s), lines);
  EXPECT_GT(revision(*s), rev);

  // 63 is the last index allowed, giving 64 patterns in all.
  mod_pattern(*s, record<ModPatternParams>({{"index", 63}, {"rows", ""}}));
  EXPECT_EQ(song_of(*s).patterns.size(), 64u);
  // clear empties the pattern before the rows go in.
  mod_pattern(*s, record<ModPatternParams>({{"index", 2}, {"rows", "5 | D-2"}, {"clear", true}}));
  EXPECT_EQ(song_of(*s).patterns[2].rows[4][0], tracker::Cell{});
  EXPECT_EQ(song_of(*s).patterns[2].rows[5][0].period, 381);
}

// An order may name patterns that do not exist yet. They are not appended; the reply lists them,
// duplicates kept, as still empty.
TEST(MusicTools, Order) {
  auto s = test::lores();
  auto r = mod_order(*s, record<ModOrderParams>({{"order", {0, 5, 5}}}));
  EXPECT_EQ(text_of(r), "ordre [0, 5, 5] — motifs encore vides : [5, 5]");
  EXPECT_EQ(last_line(*s), "musique : ordre de la chanson");
  EXPECT_EQ(song_of(*s).patterns.size(), 1u);
  // When every named pattern exists, the reply has no "encore vides" tail.
  EXPECT_EQ(text_of(mod_order(*s, record<ModOrderParams>({{"order", {0, 0}}}))), "ordre [0, 0]");
  const size_t lines = message_count(*s);
  // An empty order, 129 entries and a pattern number of 64 all get the same refusal. The order
  // stays {0, 0} and no message line is added.
  for (const Json& order : {Json::array(), Json(std::vector<int>(129, 0)), Json({0, 64})}) {
    const auto refused = mod_order(*s, record<ModOrderParams>({{"order", order}}));
    EXPECT_TRUE(is_error(refused)) << order.dump();
    EXPECT_EQ(text_of(refused), "ordre : 1 à 128 motifs numérotés 0-63");
  }
  EXPECT_EQ(song_of(*s).order, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(message_count(*s), lines);
}

// One refused mod_sample call: its arguments and the exact error text expected.
struct SampleRefusal {
  Json args;
  std::string text;
};

TEST(MusicTools, SampleSlotsKindsAndRefusals) {
  auto s = test::lores();
  // The slot must be 1 to 31, and kind or wav must be given. Kind is matched case-sensitively.
  // Once a wav path is given, its file error wins over a valid kind, and a device such as
  // /dev/zero is refused as not a regular file.
  const std::vector<SampleRefusal> refusals = {
      {{{"slot", 0}, {"kind", "kick"}}, "slot : 1 à 31"},
      {{{"slot", 32}, {"kind", "kick"}}, "slot : 1 à 31"},
      {{{"slot", 1}}, "donner kind ou wav"},
      {{{"slot", 1}, {"kind", "Square"}},
       "échantillon « Square » inconnu : square, saw, triangle, sine, flute, reed, bass, pad, "
       "pluck, kick, snare, hihat, noise"},
      {{{"slot", 1}, {"wav", "/nonexistent/x.wav"}, {"kind", "kick"}},
       "No such file or directory (os error 2)"},
      {{{"slot", 1}, {"wav", "/dev/zero"}}, "/dev/zero : pas un fichier ordinaire"},
  };
  for (const auto& c : refusals) {
    const auto r = mod_sample(*s, record<ModSampleParams>(c.args));
    EXPECT_TRUE(is_error(r)) << c.args.dump();
    EXPECT_EQ(text_of(r), c.text);
  }
  // No refusal touched the song or the message list.
  EXPECT_EQ(message_count(*s), 0u);
  EXPECT_EQ(song_of(*s), tracker::Module::make_new());

  EXPECT_EQ(text_of(mod_sample(*s, record<ModSampleParams>({{"slot", 1}, {"kind", "kick"}}))),
            "échantillon 01 « kick » : 6630 octets");
  EXPECT_EQ(last_line(*s), "musique : échantillon 01 « kick » : 6630 octets");
  // Volume 200 is clamped to 64 and finetune 31 to 15. The given name replaces the kind in the
  // reply, and square is reported as looping.
  EXPECT_EQ(text_of(mod_sample(*s, record<ModSampleParams>({{"slot", 31},
                                                            {"kind", "square"},
                                                            {"name", "lead"},
                                                            {"volume", 200},
                                                            {"finetune", 31}}))),
            "échantillon 31 « lead » : 1268 octets, en boucle");
  const auto song = song_of(*s);
  EXPECT_EQ(song.samples[30].volume, 64);
  EXPECT_EQ(song.samples[30].finetune, 15);
  EXPECT_EQ(song.samples[30].name, "lead");
  // A huge duration is capped, not billions of points.
  const auto huge = mod_sample(
      *s, record<ModSampleParams>({{"slot", 2}, {"kind", "noise"}, {"duration", 1e300}}));
  EXPECT_EQ(text_of(huge), "échantillon 02 « noise » : 131070 octets");
}

TEST(MusicTools, SampleFromAWavFileAndNewFromAModFile) {
  auto s = test::lores();
  test::TempDir dir;
  const std::string wav = dir.file("son.wav");
  std::vector<tracker::Frame> frames(2000);
  // A ramp of 2000 frames with the second channel zero, written at 16574 Hz; the test expects one
  // sample byte per frame.
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = {int16_t(i * 16 - 16000), 0};
  test::write_bytes(wav, tracker::write_wav(frames, 16574));
  // wav wins over kind.
  EXPECT_EQ(text_of(mod_sample(
                *s, record<ModSampleParams>({{"slot", 4}, {"wav", wav}, {"kind", "kick"}}))),
            "échantillon 04 « wav » : 2000 octets");

  tracker::Module m = tracker::Module::make_new();
  m.title = "Dans le fichier";
  m.patterns.resize(3);
  m.order = {2, 1};
  const std::string mod = dir.file("song.mod");
  test::write_bytes(mod, tracker::write_mod(m));
  // A valid MOD file given as wav is refused with "WAV attendu".
  EXPECT_EQ(text_of(mod_sample(*s, record<ModSampleParams>({{"slot", 4}, {"wav", mod}}))),
            "WAV attendu");
  // Loading from a path takes title, patterns and order from the file, so the title argument is
  // ignored.
  EXPECT_EQ(text_of(mod_new(*s, record<ModNewParams>({{"path", mod}, {"title", "ignoré"}}))),
            "module « Dans le fichier » : 3 motif(s), ordre [2, 1]");
  // A file of zeros of this length lacks the tag mod_new checks, so it is refused as not M.K.
  test::write_bytes(dir.file("bad.mod"), std::vector<uint8_t>(1084, 0));
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {dir.file("bad.mod"), "pas un module ProTracker M.K."},
      {dir.file("absent.mod"), "No such file or directory (os error 2)"},
      {dir.path().string(), dir.path().string() + " : pas un fichier ordinaire"},
  };
  // The FIFO is made before the loop but is tested by its own call after it.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const auto& [path, text] : refusals) {
    const auto r = mod_new(*s, record<ModNewParams>({{"path", path}}));
    EXPECT_TRUE(is_error(r));
    EXPECT_EQ(text_of(r), text);
  }
  const auto fifo = mod_new(*s, record<ModNewParams>({{"path", dir.file("fifo")}}));
  EXPECT_EQ(text_of(fifo), dir.file("fifo") + " : pas un fichier ordinaire");
  // After every refused load, the song loaded from song.mod is still there.
  EXPECT_EQ(song_of(*s).title, "Dans le fichier");
}

TEST(MusicTools, WavPathBesideTheModule) {
  // The last extension of the file name is replaced by .wav, whatever its case, and .wav is
  // appended when there is none. Dots in a directory name and the leading dot of a hidden name are
  // not extensions.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/song.mod", "a/song.wav"}, {"a/song.MOD", "a/song.wav"}, {"a/song", "a/song.wav"},
      {"a.d/song", "a.d/song.wav"}, {"a/.song", "a/.song.wav"},   {"x.tar.mod", "x.tar.wav"},
      {".hidden", ".hidden.wav"}};
  for (const auto& [mod, wav] : cases) EXPECT_EQ(wav_path_for(mod), wav) << mod;
}

TEST(MusicTools, SaveWritesTheModuleAndItsRecording) {
  auto s = test::lores();
  test::TempDir dir;
  const std::string path = dir.file("vide.mod");
  // mod_save writes the module and a WAV beside it. It replies with the module size, the WAV path,
  // the recorded seconds to one decimal and the peak as a percentage.
  auto r = mod_save(*s, record<ModSaveParams>({{"path", path}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  EXPECT_EQ(text_of(r), path + " (2108 octets) + " + dir.file("vide.wav") + " : 7.7 s, crête 0 %");
  EXPECT_EQ(last_line(*s), "musique : module enregistré");
  // The files equal write_mod of the song and write_wav of render_paula at 44100 Hz with 300, byte
  // for byte.
  EXPECT_EQ(test::read_bytes(path), tracker::write_mod(tracker::Module::make_new()));
  EXPECT_EQ(
      test::read_bytes(dir.file("vide.wav")),
      tracker::write_wav(tracker::render_paula(tracker::Module::make_new(), 44100, 300), 44100));

  // max_seconds 0 records nothing: the WAV is 44 bytes, a header with no samples.
  auto zero = mod_save(*s, record<ModSaveParams>({{"path", dir.file("zero")}, {"max_seconds", 0}}));
  EXPECT_EQ(text_of(zero),
            dir.file("zero") + " (2108 octets) + " + dir.file("zero.wav") + " : 0.0 s, crête 0 %");
  EXPECT_EQ(test::read_bytes(dir.file("zero.wav")).size(), 44u);
  // Negative limits, however large, act as 0, while 1e300 records the whole 7.7 s.
  for (const double seconds : {-1.0, -1e300}) {
    auto none = mod_save(
        *s, record<ModSaveParams>({{"path", dir.file("n.mod")}, {"max_seconds", seconds}}));
    EXPECT_THAT(text_of(none), HasSubstr(" : 0.0 s, crête 0 %"));
  }
  auto all =
      mod_save(*s, record<ModSaveParams>({{"path", dir.file("all.mod")}, {"max_seconds", 1e300}}));
  EXPECT_THAT(text_of(all), HasSubstr(" : 7.7 s, crête 0 %"));

  const size_t lines = message_count(*s);
  // A missing directory is not created; the OS error is returned and no message line is added.
  const auto missing = mod_save(*s, record<ModSaveParams>({{"path", dir.file("absent/x.mod")}}));
  EXPECT_TRUE(is_error(missing));
  EXPECT_EQ(text_of(missing), "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent")));
  EXPECT_EQ(message_count(*s), lines);
}

// The reported peak is checked against the sox stats of the saved WAV, so sox must be runnable.
TEST(MusicTools, SavedPeakMatchesSoxStats) {
  auto s = test::lores();
  test::TempDir dir;
  mod_sample(*s, record<ModSampleParams>({{"slot", 1}, {"kind", "square"}, {"volume", 64}}));
  mod_sample(*s, record<ModSampleParams>({{"slot", 2}, {"kind", "saw"}, {"volume", 30}}));
  mod_pattern(*s,
              record<ModPatternParams>({{"index", 0},
                                        {"rows",
                                         "0 | C-2 01 ... | C-3 01 ... | C-1 01 ... | E-2 02 ...\n"
                                         "32 | ... | ... | ... | --- .. C00"}}));
  const std::string path = dir.file("fort.mod");
  const auto r = mod_save(*s, record<ModSaveParams>({{"path", path}, {"max_seconds", 2}}));
  const std::string text = text_of(r);
  ASSERT_THAT(text, HasSubstr(" : 2.0 s, crête "));
  // Adding 7 skips "crête ", whose ê takes two bytes in UTF-8.
  const int percent = std::stoi(text.substr(text.find("crête ") + 7));
  const std::string stats = test::capture("sox '" + dir.file("fort.wav") + "' -n stats");
  const size_t at = stats.find("Pk lev dB");
  ASSERT_NE(at, std::string::npos) << stats;
  // Adding 9 skips the label "Pk lev dB".
  const double db = std::stod(stats.substr(at + 9));
  // sox gives 20 log10(P / 32768) for the peak P.
  EXPECT_NEAR(std::pow(10.0, db / 20) * 100, percent, 0.6) << stats;
  // A peak above 10 % makes sure the comparison is not between two silences.
  EXPECT_GT(percent, 10);
}

TEST(MusicTools, SaveWorksOnACopyThatSharesTheSound) {
  auto s = test::lores();
  mod_sample(*s, record<ModSampleParams>({{"slot", 1}, {"kind", "pad"}}));
  const tracker::Module copy = song_of(*s);
  // Copying the Module shares the sample data with the live song rather than duplicating it.
  EXPECT_TRUE(copy.samples[0].data.shares(s->module.lock()->song.samples[0].data));
}

}  // namespace

namespace {

// What the window's close asks about: a song changed by the tools is unsaved until mod_save
// writes it; mod_new gives a song with nothing unsaved; a page the save tool wrote is saved.
TEST(MusicTools, ToolsMarkWhatIsSavedForTheWindowsClose) {
  auto s = test::lores();
  test::TempDir dir;
  EXPECT_FALSE(s->has_unsaved_work());
  // Any song change by a tool counts as unsaved, and a successful mod_save clears it.
  mod_pattern(*s, record<ModPatternParams>({{"index", 0}, {"rows", "0 | C-2 01 C20"}}));
  EXPECT_TRUE(s->has_unsaved_work());
  ASSERT_FALSE(is_error(
      mod_save(*s, record<ModSaveParams>({{"path", dir.file("a.mod")}, {"max_seconds", 1}}))));
  EXPECT_FALSE(s->has_unsaved_work());
  mod_order(*s, record<ModOrderParams>({{"order", {0, 0}}}));
  EXPECT_TRUE(s->has_unsaved_work());
  // mod_new, blank or loaded from a file, leaves nothing unsaved.
  mod_new(*s, record<ModNewParams>({{"title", "Neuve"}}));
  EXPECT_FALSE(s->has_unsaved_work());
  mod_new(*s, record<ModNewParams>({{"path", dir.file("a.mod")}}));
  EXPECT_FALSE(s->has_unsaved_work());
  // A page edit with its revision bumped counts as unsaved until the save tool writes the page.
  s->document.lock()->page.set_index(1, 1, 4);
  ++s->document.lock()->revision;
  EXPECT_TRUE(s->has_unsaved_work());
  const auto saved = save(*s, record<SaveParams>({{"path", dir.file("p.png")}}));
  ASSERT_FALSE(is_error(saved)) << text_of(saved);
  EXPECT_FALSE(s->has_unsaved_work());
}

}  // namespace
