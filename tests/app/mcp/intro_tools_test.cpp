// The intro_disk and scene_animation tools: the floppies they write as an independent reader,
// unadf and file see them, their reports and refusals, the emulator configuration and start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/mcp/server.hpp"
#include "app/mcp/tools/intro.hpp"
#include "app/mcp/tools/scene.hpp"
#include "core/anim/scene.hpp"
#include "core/formats/codec.hpp"
#include "core/tracker/mod_file.hpp"
#include "support/adf_verify.hpp"
#include "support/files.hpp"
#include "support/mcp_tools.hpp"
#include "support/shell.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::mcp;
using namespace pixoria::test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Big-endian 32-bit read at byte offset at. Nothing checks bounds, so at + 3 must lie inside b.
uint32_t u32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
// Big-endian 16-bit read, with the same bounds rule as u32.
uint16_t u16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// A picture file drawn by ImageMagick: stripes of a few colours.
std::string picture(const TempDir& dir, const std::string& name, const std::string& size,
                    const std::string& colours = "red blue") {
  // The colours are split at the first space into the two ends of the gradient, so "red blue"
  // gives gradient:red-blue. Only the file's existence is checked, not the command output.
  const std::string path = dir.file(name);
  capture("convert-im6.q16 -size " + size + " gradient:" + colours.substr(0, colours.find(' ')) +
          "-" + colours.substr(colours.find(' ') + 1) + " " + path);
  EXPECT_TRUE(fs::exists(path)) << path;
  return path;
}

// An emulated Amiga folder: amiga/hd/mcp is the bridge, amiga/config the configurations.
struct AmigaFolder {
  // The constructor creates bridge with its parents, so amiga and amiga/hd exist too.
  TempDir dir{"intro"};
  fs::path amiga = dir.path() / "amiga";
  fs::path hd = amiga / "hd";
  fs::path bridge = hd / "mcp";
  AmigaFolder() { fs::create_directories(bridge); }
};

struct Floppy {
  adfcheck::Disk disk;
  Bytes data;  // intro.dat
};

// Reads the image with the separate checker, and any fault fails the test. data stays empty when
// the disk has no intro.dat.
Floppy read_floppy(const std::string& path) {
  const Bytes img = read_bytes(path);
  Floppy f{adfcheck::read(img), {}};
  EXPECT_TRUE(f.disk.faults.empty()) << ::testing::PrintToString(f.disk.faults);
  if (f.disk.files.contains("intro.dat")) f.data = f.disk.files.at("intro.dat");
  return f;
}

// The 12-bit colour the Copper list gives register i before the first wait.
uint16_t register_colour(const Bytes& data, uint32_t i) {
  // The u32 at offset 4 gives the start of the Copper list. Entries are 4 bytes, and the colour is
  // the low word of entry 12 + i, so for i = 15 the word is read at start + 110.
  return u16(data, u32(data, 4) + 4 * (12 + i) + 2);
}

TEST(IntroDisk, CurrentPageMakesABootableFloppyEveryReaderAccepts) {
  AmigaFolder a;
  auto state = lores();
  McpServer server(state, a.bridge);
  const std::string adf = a.dir.file("intro.adf");
  const ToolResult r =
      intro_disk_body(server, record<IntroDiskParams>({{"path", adf}, {"text", "Salut !"}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  const Floppy f = read_floppy(adf);
  // The default 220x176 is the 320x256 lores page fitted to 176 rows (320 × 176 / 256 = 220). The
  // Ko figure is the data size divided by 1024, rounded down.
  EXPECT_EQ(text_of(r), adf + " : disquette 880 Ko, intro.dat " +
                            std::to_string(f.data.size() / 1024) +
                            " Ko (1 image(s) 220x176 en 16 couleurs, 0 étape(s), musique non)");
  EXPECT_EQ(f.disk.volume, "ORV Studio");
  const auto player = builtin_player();
  EXPECT_EQ(f.disk.files.at("ORVIntro"), Bytes(player.begin(), player.end()));
  EXPECT_EQ(f.disk.files.at("s/startup-sequence"),
            Bytes({'O', 'R', 'V', 'I', 'n', 't', 'r', 'o', '\n'}));
  // ORV1 is the magic for a single picture. The u32 at offset 8 is where a module starts; it is
  // zero here because the fresh page has no song with a sound.
  EXPECT_EQ(std::string(f.data.begin(), f.data.begin() + 4), "ORV1");
  EXPECT_EQ(u32(f.data, 8), 0u);
  EXPECT_EQ(state->last_message(), "intro : disquette écrite");

  // file and unadf read the floppy independently of the writer. The boot signature is matched
  // exactly as file prints it.
  const std::string kind = capture("file -b " + adf);
  EXPECT_NE(kind.find("Amiga DOS disk (DD 880 KiB), probably root block 880, bootable "
                      "0x43fa00184eaeffa0"),
            std::string::npos)
      << kind;
  EXPECT_NE(kind.find("\"ORV Studio\""), std::string::npos) << kind;
  const std::string listing = capture("unadf -lr " + adf);
  EXPECT_NE(listing.find("s/startup-sequence"), std::string::npos) << listing;
  // Extracting the disk and comparing the player checks the file's data blocks, not only its
  // directory entry.
  fs::create_directory(a.dir.file("x"));
  capture("unadf " + adf + " -d " + a.dir.file("x"));
  EXPECT_EQ(read_bytes(a.dir.file("x") + "/ORVIntro"), Bytes(player.begin(), player.end()));
  EXPECT_EQ(capture("file -b " + a.dir.file("x") + "/ORVIntro"),
            "AmigaOS loadseg()ble executable/binary\n");
}

TEST(IntroDisk, ColoursHeightsAndTheReport) {
  struct Case {
    std::string extra;  // JSON members
    std::string picture;
    std::string says;
  };
  AmigaFolder a;
  const std::string tall = picture(a.dir, "tall.png", "320x300");
  // Colours are kept within 2 to 32. The 320x300 picture is scaled by height: 8 rows are raised to
  // 16, giving 320 × 16 / 300 ≈ 17 columns, and 500 rows are lowered to 200, giving 320 × 200 /
  // 300 ≈ 213 columns.
  for (const Case& c : {Case{R"("colors": 0)", "", "220x176 en 2 couleurs"},
                        Case{R"("colors": 1)", "", "220x176 en 2 couleurs"},
                        Case{R"("colors": 40)", "", "220x176 en 32 couleurs"},
                        Case{R"("height": 8)", tall, "17x16 en 16 couleurs"},
                        Case{R"("height": 500)", tall, "213x200 en 16 couleurs"}}) {
    auto state = lores();
    McpServer server(state, a.bridge);
    const std::string adf = a.dir.file("c.adf");
    std::string json = R"({"path": ")" + adf + R"(", "text": "x", )" + c.extra;
    if (!c.picture.empty()) json += R"(, "image": ")" + c.picture + "\"";
    const ToolResult r = intro_disk_body(server, record_of_text<IntroDiskParams>(json + "}"));
    ASSERT_FALSE(is_error(r)) << text_of(r);
    EXPECT_NE(text_of(r).find("(1 image(s) " + c.says + ", 0 étape(s), musique non)"),
              std::string::npos)
        << text_of(r);
  }
}

TEST(IntroDisk, CartoonStepsKeptColoursAndModule) {
  AmigaFolder a;
  const std::string pa = picture(a.dir, "a.png", "320x176", "red yellow");
  const std::string pb = picture(a.dir, "b.png", "320x176", "blue green");
  const std::string mod = a.dir.file("song.mod");
  write_bytes(mod, Bytes{'M', '.', 'K', '.', 1, 2, 3});
  auto state = lores();
  McpServer server(state, a.bridge);
  const std::string adf = a.dir.file("cartoon.adf");
  // There are three steps but only two distinct files, and the third step reuses the first
  // picture.
  const ToolResult r = intro_disk_body(
      server, record<IntroDiskParams>({{"path", adf},
                                       {"text", "x"},
                                       {"name", "Été: démo/1"},
                                       {"module", mod},
                                       {"frames",
                                        {{{"image", pa}, {"duration", 50}, {"flash", true}},
                                         {{"image", pb}, {"duration", 0}},
                                         {{"image", pa}, {"duration", 7}}}},
                                       {"keep_colors", {"#ff0000", "bad", "00FF00"}}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  EXPECT_NE(text_of(r).find("(2 image(s) 320x176 en 16 couleurs, 3 étape(s), musique oui)"),
            std::string::npos)
      << text_of(r);
  const Floppy f = read_floppy(adf);
  // The volume name loses its non-ASCII letters, the colon and the slash: "Été: démo/1" becomes "t
  // dmo1".
  EXPECT_EQ(f.disk.volume, "t dmo1");
  const Bytes& d = f.data;
  // ORV2 holds the step count at 56, the step table at 60 and the size of one bitplane at 64. Each
  // 8-byte step holds a u32 picture offset, a u16 duration and a u16 that is 1 for the flashing
  // step.
  EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "ORV2");
  EXPECT_EQ(u32(d, 56), 3u);
  const uint32_t steps = u32(d, 60), plane = u32(d, 64);
  // 16 colours take 4 bitplanes, so the second picture starts 4 planes after the first.
  EXPECT_EQ(u32(d, steps + 8) - u32(d, steps), 4 * plane);  // second picture after the first
  EXPECT_EQ(u32(d, steps + 16), u32(d, steps));
  EXPECT_EQ(u16(d, steps + 4), 50);
  EXPECT_EQ(u16(d, steps + 6), 1);
  // The second step's duration of 0 is stored as 1.
  EXPECT_EQ(u16(d, steps + 12), 1);
  // The kept colour "#ff0000" ends up in register 15 and "00FF00" in register 13. "bad" is not
  // checked here.
  EXPECT_EQ(register_colour(d, 15), 0x0F00);
  EXPECT_EQ(register_colour(d, 13), 0x00F0);
  // The module is stored unchanged, from the offset at 8 up to the end of intro.dat.
  EXPECT_EQ(Bytes(d.begin() + u32(d, 8), d.end()), read_bytes(mod));
}

// A 320x176 picture in colours that no register of the start palette holds: a background of
// (40, 80, 120) around a square of (200, 30, 160).
std::string off_palette_picture(const TempDir& dir, const std::string& name) {
  // Red goes in the low byte and an opaque 0xFF alpha in the top byte.
  const auto word = [](uint32_t r, uint32_t g, uint32_t b) {
    return r | g << 8 | b << 16 | 0xFFu << 24;
  };
  std::vector<uint32_t> words(320 * 176, word(40, 80, 120));
  for (uint32_t y = 60; y < 120; ++y)
    for (uint32_t x = 130; x < 190; ++x) words[y * 320 + x] = word(200, 30, 160);
  const std::string path = dir.file(name);
  EXPECT_TRUE(codec::save_file(codec::from_words(320, 176, words), path));
  return path;
}

// The registers the Copper list sets before its first wait.
std::set<uint16_t> floppy_colours(const std::string& adf, uint32_t count) {
  const Bytes data = read_floppy(adf).data;
  std::set<uint16_t> out;
  for (uint32_t i = 0; i < count; ++i) out.insert(register_colour(data, i));
  return out;
}

// The game conversion alone reduces the pictures: their colours reach the floppy as its nearest
// 12-bit colours, not as registers of the start palette first.
TEST(IntroDisk, PicturesReachTheConversionInTrueColour) {
  AmigaFolder a;
  const std::string p = off_palette_picture(a.dir, "bleu.png");
  // The same picture goes in once as image and once as a single frame; both ways must keep true
  // colour.
  const nlohmann::json ways[] = {{{"image", p}}, {{"frames", {{{"image", p}, {"duration", 5}}}}}};
  for (const nlohmann::json& way : ways) {
    SCOPED_TRACE(way.dump());
    auto state = lores();
    McpServer server(state, a.bridge);
    const std::string adf = a.dir.file("vrai.adf");
    nlohmann::json args = {{"path", adf}, {"text", "x"}};
    args.update(way);
    const ToolResult r = intro_disk_body(server, record<IntroDiskParams>(args));
    ASSERT_FALSE(is_error(r)) << text_of(r);
    // The expected registers round each 8-bit channel over 17: (40, 80, 120) gives 2, 5, 7 →
    // 0x257, and (200, 30, 160) gives 12, 2, 9 → 0xC29.
    const std::set<uint16_t> colours = floppy_colours(adf, 16);
    EXPECT_TRUE(colours.contains(0x257)) << ::testing::PrintToString(colours);
    EXPECT_TRUE(colours.contains(0xC29)) << ::testing::PrintToString(colours);
  }
}

// Without `module` the current song goes on the floppy once it has a sound; with only empty
// samples it does not. The module on the floppy reads back in openmpt123 as the song.
TEST(IntroDisk, TheCurrentSongWhenItHasASound) {
  AmigaFolder a;
  for (const bool sound : {false, true}) {
    auto state = lores();
    {
      // The scope releases the lock before the server is built and the tool reads the song.
      auto slot = state->module.lock();
      slot->song.title = "Chanson";
      slot->song.samples[0].volume = 64;
      // Only the sound case gets sample data. The other keeps the volume and a note but has an
      // empty sample, which does not count as a sound.
      if (sound) slot->song.samples[0].data = tracker::SampleData(std::vector<int8_t>(400, 50));
      slot->song.patterns[0].rows[0][0] = tracker::Cell{428, 1, 0, 0};
    }
    McpServer server(state, a.bridge);
    const std::string adf = a.dir.file("song.adf");
    const ToolResult r =
        intro_disk_body(server, record<IntroDiskParams>({{"path", adf}, {"text", "x"}}));
    ASSERT_FALSE(is_error(r)) << text_of(r);
    EXPECT_TRUE(text_of(r).ends_with(sound ? "musique oui)" : "musique non)")) << text_of(r);
    const Bytes d = read_floppy(adf).data;
    if (!sound) {
      EXPECT_EQ(u32(d, 8), 0u);
      continue;
    }
    const Bytes module(d.begin() + u32(d, 8), d.end());
    // The stored module is byte for byte what write_mod makes of the current song.
    EXPECT_EQ(module, tracker::write_mod(state->module.lock()->song));
    const std::string mod = a.dir.file("song.mod");
    write_bytes(mod, module);
    // openmpt123 must read the stored module as ProTracker. 64 rows × 6 ticks make 384 ticks, and
    // at tempo 125 each tick lasts 2.5 / 125 = 0.02 s, so the duration is 7.68 s.
    const std::string info = capture("openmpt123 --info --subsong 0 '" + mod + "'");
    EXPECT_NE(info.find("Type.......: mod (ProTracker MOD (M.K.))"), std::string::npos) << info;
    EXPECT_NE(info.find("Title......: Chanson"), std::string::npos) << info;
    // 64 rows of 6 ticks at tempo 125.
    EXPECT_NE(info.find("Duration...: 00:07.68"), std::string::npos) << info;
  }
}

TEST(IntroDisk, LargeScenesGetTheChipMemoryRemark) {
  AmigaFolder a;
  nlohmann::json frames = nlohmann::json::array();
  // Eleven 320x200 pictures, alternating between two gradients.
  for (int i = 0; i < 11; ++i) {
    frames.push_back({{"image", picture(a.dir, "p" + std::to_string(i) + ".png", "320x200",
                                        i % 2 ? "red white" : "black cyan")},
                      {"duration", 5}});
  }
  auto state = lores();
  McpServer server(state, a.bridge);
  const std::string adf = a.dir.file("big.adf");
  const ToolResult r = intro_disk_body(
      server,
      record<IntroDiskParams>(
          {{"path", adf}, {"text", "x"}, {"colors", 32}, {"height", 200}, {"frames", frames}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  // The remark is appended to the report; the floppy check below uses 460800 = 450 × 1024 bytes.
  EXPECT_TRUE(
      text_of(r).ends_with(" — plus de 450 Ko en mémoire Chip : A1200 (ou A500 avec 1 Mo de Chip)"))
      << text_of(r);
  EXPECT_GT(read_floppy(adf).data.size(), 460800u);
}

TEST(IntroDisk, AnOwnPlayerInTheHardDiskFolderIsUsed) {
  AmigaFolder a;
  fs::create_directories(a.hd / "C");
  // A player at hd/C/ORVIntro beside the bridge replaces the built-in one on the floppy.
  write_bytes((a.hd / "C" / "ORVIntro").string(), Bytes{1, 2, 3, 4});
  auto state = lores();
  McpServer server(state, a.bridge);
  const std::string adf = a.dir.file("own.adf");
  ASSERT_FALSE(
      is_error(intro_disk_body(server, record<IntroDiskParams>({{"path", adf}, {"text", "x"}}))));
  EXPECT_EQ(read_floppy(adf).disk.files.at("ORVIntro"), (Bytes{1, 2, 3, 4}));
}

TEST(IntroDisk, RefusalsLeaveTheMessagesAlone) {
  AmigaFolder a;
  const std::string missing = a.dir.file("absent.png");
  struct Refusal {
    nlohmann::json args;
    std::string starts;
  };
  // The cases are a missing picture, a missing frame picture, a missing module, a folder that does
  // not exist and a text too long for one band. Each error text must start with the given prefix.
  const std::vector<Refusal> cases = {
      {{{"path", a.dir.file("d.adf")}, {"text", "x"}, {"image", missing}}, missing + " : "},
      {{{"path", a.dir.file("d.adf")},
        {"text", "x"},
        {"frames", {{{"image", missing}, {"duration", 1}}}}},
       missing + " : "},
      {{{"path", a.dir.file("d.adf")}, {"text", "x"}, {"module", missing}},
       missing + " : fichier : "},
      {{{"path", a.dir.file("no/such/dir/d.adf")}, {"text", "x"}},
       a.dir.file("no/such/dir/d.adf") + " : "},
      {{{"path", a.dir.file("d.adf")}, {"text", std::string(20000, 'W')}},
       "texte trop long pour une seule bande (environ 3 000 caractères au plus)"},
  };
  for (const Refusal& c : cases) {
    auto state = lores();
    McpServer server(state, a.bridge);
    const ToolResult r = intro_disk_body(server, record<IntroDiskParams>(c.args));
    ASSERT_TRUE(is_error(r)) << c.args.dump();
    EXPECT_EQ(text_of(r).rfind(c.starts, 0), 0u) << text_of(r);
    // A refused call adds no message, so the last message stays empty.
    EXPECT_EQ(state->last_message(), "");
  }
}

TEST(WinuaeConfig, KeptLines) {
  struct Case {
    std::string base;
    std::string kept;
  };
  // Carriage returns are dropped and a final newline is added. Lines that start with floppy0,
  // floppy0type, filesystem2 or uaehf0 are removed, but a leading space keeps such a line, and
  // floppy1 stays.
  for (const Case& c :
       {Case{"a=1\r\nb=2\r\n", "a=1\nb=2\n"},
        Case{"floppy0=x.adf\nfloppy0type=1\nfilesystem2=rw,hd\nuaehf0=dir\nkeep=1", "keep=1\n"},
        Case{" floppy0=stays\nfloppy1=stays\n", " floppy0=stays\nfloppy1=stays\n"}, Case{"", ""}}) {
    EXPECT_EQ(uae_config_kept_lines(c.base), c.kept) << c.base;
  }
}

// A stand-in emulator on PATH that records its arguments, one a line.
class EmulatorStart : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(a.amiga / "config");
    // The base configuration is written with CRLF, so that its conversion shows in the expected
    // output.
    std::ofstream(a.amiga / "config" / "DPaint-AROS-son.uae")
        << "chipmem_size=2\r\nfloppy0=old.adf\r\nfloppy0type=1\r\nfilesystem2=rw,DH0:x\r\nntsc="
           "false\r\n";
    fs::create_directories(bin);
    const fs::path script = bin / "fs-uae";
    // The fake fs-uae writes its arguments to a temporary file and then renames it, so
    // wait_for_args never reads a half-written list.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << args
                          << ".tmp\"\nmv \"" << args << ".tmp\" \"" << args << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    // The bin folder goes first on PATH so the tool starts the fake program. TearDown restores the
    // old value.
    old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path.c_str(), 1); }

  // Polls every 20 ms for up to 30 s, because the started program runs apart from the tool call.
  // On timeout it returns "(no start)", so the comparison fails with a readable value.
  std::string wait_for_args() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(args)) {
        std::ifstream in(args);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "(no start)";
  }

  AmigaFolder a;
  fs::path bin = a.dir.path() / "bin";
  fs::path args = a.dir.path() / "args.txt";
  std::string old_path;
};

TEST_F(EmulatorStart, TheFloppyConfigurationIsWrittenAndHandedOver) {
  auto state = lores();
  McpServer server(state, a.bridge);
  const std::string adf = a.dir.file("show.adf");
  const ToolResult r = intro_disk_body(
      server, record<IntroDiskParams>({{"path", adf}, {"text", "x"}, {"winuae", true}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  const std::string& text = text_of(r);
  // 16 is the length of " ; WinUAE : pid ", so the number begins right after it.
  const size_t pid = text.find(" ; WinUAE : pid ");
  ASSERT_NE(pid, std::string::npos) << text;
  EXPECT_GT(std::stoi(text.substr(pid + 16)), 0);
  const std::string floppy = fs::canonical(adf).string();
  const std::string config = (a.amiga / "config" / "ORV-disquette.uae").string();
  std::ifstream in(config);
  // The floppy configuration is the base's kept lines followed by floppy0 set to the canonical
  // floppy path and floppy0type=0.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "chipmem_size=2\nntsc=false\nfloppy0=" + floppy + "\nfloppy0type=0\n");
  // Each configuration line is passed as --uae_ followed by the line, with --uae_use_gui=no at the
  // end.
  EXPECT_EQ(wait_for_args(), "--uae_chipmem_size=2\n--uae_ntsc=false\n--uae_floppy0=" + floppy +
                                 "\n--uae_floppy0type=0\n--uae_use_gui=no\n");
}

TEST_F(EmulatorStart, Refusals) {
  // An empty hard-disk folder and a bare relative "hd" are both refused, because no amiga folder
  // is found from them.
  EXPECT_EQ(intro_disk_winuae("", "x.adf").error(), "dossier amiga introuvable");
  EXPECT_EQ(intro_disk_winuae("hd", "x.adf").error(), "dossier amiga introuvable");
  // A line feed in the floppy path would add its own line to the configuration. The path is
  // refused and no configuration file is written.
  const std::string odd = a.dir.file("odd\nfilesystem2=rw,Work:/,1.adf");
  EXPECT_EQ(intro_disk_winuae(a.hd, odd).error(),
            "chemin de disquette invalide pour la configuration");
  EXPECT_FALSE(fs::exists(a.amiga / "config" / "ORV-disquette.uae"));
  fs::remove(a.amiga / "config" / "DPaint-AROS-son.uae");
  // With the base configuration removed, the error starts with "fichier : ".
  EXPECT_EQ(intro_disk_winuae(a.hd, "x.adf").error().rfind("fichier : ", 0), 0u);
  // The floppy stays written when the start fails.
  auto state = lores();
  McpServer server(state, a.bridge);
  const std::string adf = a.dir.file("kept.adf");
  EXPECT_TRUE(is_error(intro_disk_body(
      server, record<IntroDiskParams>({{"path", adf}, {"text", "x"}, {"winuae", true}}))));
  // The floppy is written before the emulator start is tried, so it stays on disk although the
  // call reports an error.
  EXPECT_TRUE(fs::exists(adf));
}

// ---- scene_animation ----

struct SceneFolder : AmigaFolder {
  // background is a 640x256 gradient. red, green and blue are 10x20 sprites saved as PNG files in
  // the same folder.
  std::string background;
  std::string red, green, blue;
  SceneFolder() {
    background = picture(dir, "bg.png", "640x256", "navy skyblue");
    auto sprite = [&](const char* name, uint32_t word) {
      scene::ScenePicture s{10, 20, std::vector<uint32_t>(200, word)};
      // Pixel 0 is set to zero, so each sprite has one transparent top-left pixel.
      s.pixels[0] = 0;
      const std::string path = dir.file(name);
      EXPECT_TRUE(scene::save_png(s, path));
      return path;
    };
    red = sprite("red.png", 0xFF0000FFu);
    green = sprite("green.png", 0xFF00FF00u);
    blue = sprite("blue.png", 0xFFFF0000u);
  }
  // One step with one unnamed actor at x. The height the actor stands at comes from the scene's
  // floor.
  nlohmann::json step(const std::string& sprite, int x, int duration = 5) const {
    return {{"actors", {{{"sprite", sprite}, {"x", x}}}}, {"duration", duration}};
  }
};

// Decodes the result's preview image from base64 into a file and asks ImageMagick for its size.
std::string image_size(const ToolResult& r, const TempDir& dir) {
  const auto& image = std::get<ImageContent>(r.content.at(1));
  write_bytes(dir.file("preview.png"), base64_decode(image.base64()));
  return capture("identify-im6.q16 -format '%wx%h' " + dir.file("preview.png"));
}

TEST(SceneAnimation, RepeatedStepsShareTheirPicture) {
  SceneFolder s;
  auto state = lores();
  McpServer server(state, s.bridge);
  const std::string out = s.dir.file("out/deep");
  const ToolResult r = scene_animation_body(
      server, record<SceneAnimationParams>({{"background", s.background},
                                            {"out_dir", out},
                                            {"steps",
                                             {s.step(s.red, 50), s.step(s.green, 60),
                                              s.step(s.red, 50), s.step(s.green, 60)}}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  // Four steps with two distinct pictures write only etape-0 and etape-1.
  EXPECT_EQ(text_of(r), "2 image(s) distincte(s), 4 étape(s) dans " + out);
  EXPECT_TRUE(fs::exists(out + "/etape-1.png"));
  EXPECT_FALSE(fs::exists(out + "/etape-2.png"));
  // The sheet puts the two distinct 320x192 pictures side by side, and the preview is twice the
  // sheet in each direction.
  EXPECT_EQ(capture("identify-im6.q16 -format '%wx%h' " + out + "/planche.png"), "640x192");
  EXPECT_EQ(image_size(r, s.dir), "1280x384");
  // The red actor stands on the floor line 182 at x = 50.
  auto step0 = scene::load_rgba(out + "/etape-0.png");
  ASSERT_TRUE(step0);
  // With the default height of 192 the floor is row 182, ten rows above the bottom. The 20-row
  // sprite ends at row 181, and x = 50 is its left column.
  EXPECT_EQ(step0->pixels[181 * 320 + 50], 0xFF0000FFu);
  EXPECT_NE(step0->pixels[182 * 320 + 50], 0xFF0000FFu);
}

TEST(SceneAnimation, SheetGridAndSceneHeight) {
  SceneFolder s;
  auto state = lores();
  McpServer server(state, s.bridge);
  const std::string out = s.dir.file("five");
  nlohmann::json steps = nlohmann::json::array();
  for (int i = 0; i < 5; ++i) steps.push_back(s.step(s.blue, 20 + 40 * i));
  const ToolResult r = scene_animation_body(
      server,
      record<SceneAnimationParams>(
          {{"background", s.background}, {"out_dir", out}, {"height", 300}, {"steps", steps}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  auto sheet = scene::load_rgba(out + "/planche.png");
  ASSERT_TRUE(sheet);
  // A requested height of 300 gives 200-row cells. Five pictures fill two rows of a four-wide
  // grid, 1280x400, and the unused bottom-right cell stays opaque black.
  EXPECT_EQ(sheet->width, 1280u);
  EXPECT_EQ(sheet->height, 400u);
  EXPECT_EQ(sheet->pixels[size_t(399) * 1280 + 1279], 0xFF000000u);
  // The preview doubles the 1280x400 sheet.
  EXPECT_EQ(image_size(r, s.dir), "2560x800");  // enlarged while narrower than 1,401
  // Default floor 190: the sprite's last row is 189.
  auto step0 = scene::load_rgba(out + "/etape-0.png");
  EXPECT_EQ(step0->pixels[189 * 320 + 20], 0xFFFF0000u);
}

TEST(SceneAnimation, SizeRefusalsWriteNothing) {
  SceneFolder s;
  for (auto [w, h, text] :
       {std::tuple{0, 100, "0x100"}, {320, 0, "320x0"}, {16385, 100, "16385x100"}}) {
    auto state = lores();
    McpServer server(state, s.bridge);
    const std::string out = s.dir.file("never");
    const ToolResult r =
        scene_animation_body(server, record<SceneAnimationParams>({{"background", s.background},
                                                                   {"out_dir", out},
                                                                   {"width", w},
                                                                   {"height", h},
                                                                   {"steps", {s.step(s.red, 5)}}}));
    ASSERT_TRUE(is_error(r));
    EXPECT_EQ(text_of(r), std::string("taille de scène invalide : ") + text);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(SceneAnimation, DiskReservesEachCharactersColours) {
  SceneFolder s;
  auto state = lores();
  McpServer server(state, s.bridge);
  const std::string out = s.dir.file("disk");
  const std::string adf = s.dir.file("scene.adf");
  // Step one has a red and a green actor, both named hero, and step two an unnamed blue one. Their
  // colours are looked for in registers 23 to 31.
  nlohmann::json hero = s.step(s.red, 40);
  hero["actors"].push_back({{"sprite", s.green}, {"x", 80}, {"name", "hero"}});
  hero["actors"][0]["name"] = "hero";
  const ToolResult r = scene_animation_body(
      server, record<SceneAnimationParams>({{"background", s.background},
                                            {"out_dir", out},
                                            {"steps", {hero, s.step(s.blue, 200, 3)}},
                                            {"disk", {{"path", adf}, {"text", "Fin"}}}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  EXPECT_NE(text_of(r).find("\n" + adf + " : disquette 880 Ko"), std::string::npos) << text_of(r);
  EXPECT_NE(text_of(r).find("(2 image(s) 320x192 en 32 couleurs, 2 étape(s)"), std::string::npos)
      << text_of(r);
  // palette-personnages.png is written at the scene size, 320x192.
  EXPECT_EQ(capture("identify-im6.q16 -format '%wx%h' " + out + "/palette-personnages.png"),
            "320x192");
  const Floppy f = read_floppy(adf);
  // Floppies made from a scene carry the volume name ORV Scene.
  EXPECT_EQ(f.disk.volume, "ORV Scene");
  // Two characters share R = 9 registers from the top: the hero's red and green, the blue one.
  std::set<uint16_t> top;
  for (uint32_t i = 23; i < 32; ++i) top.insert(register_colour(f.data, i));
  for (uint16_t c : {0x0F00, 0x00F0, 0x000F}) EXPECT_TRUE(top.contains(c)) << std::hex << c;
}

TEST(SceneAnimation, TheFloppyKeepsTheBackgroundsColour) {
  SceneFolder s;
  auto state = lores();
  McpServer server(state, s.bridge);
  const std::string adf = s.dir.file("bleu.adf");
  const ToolResult r = scene_animation_body(
      server, record<SceneAnimationParams>({{"background", off_palette_picture(s.dir, "bleu.png")},
                                            {"out_dir", s.dir.file("bleu")},
                                            {"steps", {s.step(s.red, 40)}},
                                            {"disk", {{"path", adf}, {"text", "Fin"}}}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  // The background's (40, 80, 120) must keep its 12-bit colour 0x257 among the 32 registers, next
  // to the registers reserved for characters.
  EXPECT_TRUE(floppy_colours(adf, 32).contains(0x257));
}

TEST(SceneAnimation, AMissingSpriteEndsTheTool) {
  SceneFolder s;
  auto state = lores();
  McpServer server(state, s.bridge);
  const std::string missing = s.dir.file("nobody.png");
  const ToolResult r =
      scene_animation_body(server, record<SceneAnimationParams>({{"background", s.background},
                                                                 {"out_dir", s.dir.file("m")},
                                                                 {"steps", {s.step(missing, 5)}}}));
  ASSERT_TRUE(is_error(r));
  // The error text starts with the missing sprite's path.
  EXPECT_EQ(text_of(r).rfind(missing + " : ", 0), 0u) << text_of(r);
}

}  // namespace
