// The era, auto_cycle and amiga_import tools: their texts byte for byte, what they leave in the
// document and the message list, their refusals, and the pictures and GIFs they write as outside
// tools read them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/mcp/params/params.hpp"
#include "app/mcp/results.hpp"
#include "app/mcp/server.hpp"
#include "app/mcp/tools/retro.hpp"
#include "support/files.hpp"
#include "support/mcp_tools.hpp"
#include "support/shell.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::mcp;
namespace fs = std::filesystem;
using namespace pixoria::test;

// Expected texts that the tools must produce byte for byte; the era name appears both in the era
// tool's reply and, prefixed with "époque : ", in the message list.
const std::string kOcs = "1985 · OCS 32 couleurs";
const std::string kToday = "2026 · peinture";
const std::string kCycleMessage = "IA : cycle de couleurs automatique (Tab pour animer)";
const std::string kImportMessage = "IA : image convertie en page Amiga";

// Copies the list while the lock is held, so the lock is released before any comparison and a
// later tool call cannot block on it.
std::vector<std::string> messages(SharedState& state) {
  auto m = state.messages.lock();
  return {m->begin(), m->end()};
}

// "<w>x<h>" of the result's picture as ImageMagick reads it, after checking it is a PNG item.
std::string picture_size(const ToolResult& r, size_t i, const TempDir& dir) {
  // std::get throws if item i is not an image, so a result whose second item is text fails the
  // test here rather than comparing garbage.
  const auto& image = std::get<ImageContent>(r.content.at(i));
  EXPECT_EQ(image.mime_type, "image/png");
  const std::string path = dir.file("picture.png");
  write_bytes(path, base64_decode(image.base64()));
  // '%m %wx%h' prints the format and size, so a 320x256 page shown three times larger reads back
  // as "PNG 960x768".
  return capture("identify-im6.q16 -format '%m %wx%h' '" + path + "'");
}

// A 400x300 scene: dark ground, an orange fire block, a blue water block and a few white
// points of light; drawn by ImageMagick so that the decoder reads an outside file.
std::string scene_png(const TempDir& dir) {
  const std::string path = dir.file("scene.png");
  // The fire zone uses two oranges, the water zone two blues, and three 3x3 white squares act as
  // lights, so each detector of the default zones has something to find.
  const std::string cmd =
      "convert-im6.q16 -size 400x300 xc:'#202818' -fill '#ff5a00' -draw 'rectangle 20,150 140,290' "
      "-fill '#ffb000' -draw 'rectangle 50,200 110,290' -fill '#1a48c8' "
      "-draw 'rectangle 220,160 390,290' -fill '#3070e8' -draw 'rectangle 250,200 360,260' "
      "-fill white -draw 'rectangle 60,30 62,32' -draw 'rectangle 200,50 202,52' "
      "-draw 'rectangle 330,40 332,42' '" +
      path + "'";
  // An empty capture is taken as success: convert printed nothing.
  EXPECT_EQ(capture(cmd), "");
  return path;
}

// A 200x100 picture whose left half is red and right half green.
std::string halves_png(const TempDir& dir) {
  const std::string path = dir.file("halves.png");
  EXPECT_EQ(capture("convert-im6.q16 -size 100x100 xc:'#ff0000' -size 100x100 xc:'#00ff00' +append '" +
                    path + "'"),
            "");
  return path;
}

// ---- era ----

TEST(EraTool, DownToOcsTextMessagePictureAndOneUndoStep) {
  auto state = lores();
  TempDir dir;
  {
    auto doc = state->document.lock();
    doc->palette[3 * 5] = 200;  // a colour of no 12-bit palette, so the conversion shows
    // Filling with register 5 puts the altered colour on every pixel, so the era conversion must
    // change the palette and the assertion below can see it.
    doc->page.fill(Color::index(5), doc->palette);
  }
  // Snapshots taken before the call, so the single undo step can be checked to restore both page
  // and palette.
  const Surface before = state->document.lock()->page;
  const Palette palette_before = state->document.lock()->palette;
  const ToolResult r = era_tool(*state, record<EraParams>({{"era", "ocs1985"}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_EQ(text_of(r), kOcs + " — page 320x256");
  // Item 1 is the picture that follows the text item: the 320x256 page drawn at three times its
  // size.
  EXPECT_EQ(picture_size(r, 1, dir), "PNG 960x768");
  EXPECT_EQ(messages(*state), std::vector<std::string>{"époque : " + kOcs});
  {
    auto doc = state->document.lock();
    EXPECT_NE(doc->palette, palette_before);
    EXPECT_EQ(doc->undo_stack.size(), 1u);
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->page, before);
    EXPECT_EQ(doc->palette, palette_before);
  }
}

TEST(EraTool, OcsIsAcceptedFromAFreeColourPage) {
  // A free-colour PC page of 40x30 with dithering off is still accepted as a starting point for
  // the descent, and the page keeps its size.
  auto state = SharedState::create(Document(ScreenMode::Pc, 40, 30));
  const ToolResult r = era_tool(*state, record<EraParams>({{"era", "ocs1985"}, {"dither", 0}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  EXPECT_EQ(text_of(r), kOcs + " — page 40x30");
  EXPECT_EQ(messages(*state), std::vector<std::string>{"époque : " + kOcs});
}

TEST(EraTool, GoingUpIsRefusedNamingBothErasAndChangesNothing) {
  auto state = lores();
  const ToolResult down = era_tool(*state, record<EraParams>({{"era", "ocs1985"}}));
  ASSERT_FALSE(is_error(down)) << text_of(down);
  // Revision and undo depth after the one accepted descent; the refusals below must leave both
  // untouched.
  const uint64_t revision = state->document.lock()->revision;
  const size_t steps = state->document.lock()->undo_stack.size();
  // Both targets lie above the current era, so each refusal names the current era first and the
  // requested one second.
  const std::pair<const char*, std::string> refused[] = {
      {"today", "monter de " + kOcs + " à " + kToday + " demande l'IA (remastériser)"},
      {"aga1993", "monter de " + kOcs + " à 1993 · AGA 256 couleurs demande l'IA (remastériser)"},
  };
  for (const auto& [target, message] : refused) {
    const ToolResult r = era_tool(*state, record<EraParams>({{"era", target}}));
    EXPECT_TRUE(is_error(r)) << target;
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_EQ(text_of(r), message);
  }
  EXPECT_EQ(state->document.lock()->revision, revision);
  EXPECT_EQ(state->document.lock()->undo_stack.size(), steps);
  // Only the descent's message is in the list; refusals log nothing.
  EXPECT_EQ(messages(*state).size(), 1u);
}

// ---- auto_cycle ----

TEST(AutoCycleTool, WithoutZonesAnimatesFireWaterAndLights) {
  TempDir dir;
  const std::string picture = scene_png(dir);
  auto state = lores();
  const ToolResult r = auto_cycle(*state, record<AutoCycleParams>({{"path", picture}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_EQ(picture_size(r, 1, dir), "PNG 960x768");

  // The same picture through the engine with the three zones spelled out gives the same lines.
  const std::vector<cycling::Zone> zones =
      record<AutoCycleParams>({{"path", picture},
                               {"zones",
                                {{{"effect", "fire"}, {"detect", "fire"}},
                                 {{"effect", "flow"}, {"detect", "water"}},
                                 {{"effect", "twinkle"}, {"detect", "lights"}}}}})
          .zones;
  // The catalogue's default zones equal these three spelled-out zones, so running the engine with
  // them on a fresh 320x256 document reproduces what auto_cycle did without zones.
  EXPECT_EQ(cycling::default_zones(), zones);
  Document reference(ScreenMode::PalLores, 320, 256);
  // The reference goes straight through the engine with 256 colours; its three report lines must
  // match the tool's text joined by newlines.
  auto lines = reference.import_image_cycling(picture, ScreenMode::PalLores, zones, 256, 0.4f);
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ(text_of(r), (*lines)[0] + "\n" + (*lines)[1] + "\n" + (*lines)[2]);
  EXPECT_TRUE(text_of(r).starts_with("zone 0 (Fire) : ")) << text_of(r);
  EXPECT_NE(text_of(r).find("\nzone 1 (Flow) : "), std::string::npos);
  EXPECT_NE(text_of(r).find("\nzone 2 (Twinkle) : "), std::string::npos);
  // No zone line contains "vide", so each of the three detectors found pixels in the scene.
  EXPECT_EQ(text_of(r).find("vide"), std::string::npos) << text_of(r);

  EXPECT_EQ(messages(*state), std::vector<std::string>{kCycleMessage});
  auto doc = state->document.lock();
  EXPECT_TRUE(doc->page.is_indexed());
  // Page, palette and cycles equal the reference, so the tool added nothing beyond the engine's
  // import.
  EXPECT_EQ(doc->page, reference.page);
  EXPECT_EQ(doc->palette, reference.palette);
  EXPECT_EQ(doc->cycles, reference.cycles);
  EXPECT_FALSE(doc->cycles.empty());
  EXPECT_EQ(doc->undo_stack.size(), 1u);
}

TEST(AutoCycleTool, GivenZonesModeAndTheirReport) {
  TempDir dir;
  const std::string picture = scene_png(dir);
  auto state = lores();
  // Mode and colour count override the defaults: the document becomes an NTSC lores page of
  // 320x200. The single zone pulses over 2 levels on fire.
  const ToolResult r = auto_cycle(
      *state, record<AutoCycleParams>(
                  {{"path", picture},
                   {"mode", "ntsc_lores"},
                   {"colors", 64},
                   {"zones", {{{"effect", "pulse"}, {"detect", "fire"}, {"levels", 2}}}}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  EXPECT_TRUE(text_of(r).starts_with("zone 0 (Pulse) : ")) << text_of(r);
  // One zone gives one report line and no newline.
  EXPECT_EQ(text_of(r).find('\n'), std::string::npos);
  auto doc = state->document.lock();
  EXPECT_EQ(doc->mode, ScreenMode::NtscLores);
  EXPECT_EQ(doc->page.width(), 320u);
  EXPECT_EQ(doc->page.height(), 200u);
}

TEST(AutoCycleTool, WritesTheCyclingGifThatGifsicleReads) {
  TempDir dir;
  const std::string picture = scene_png(dir);
  const std::string gif = dir.file("cycle.gif");
  auto state = lores();
  const ToolResult r = auto_cycle(
      *state, record<AutoCycleParams>({{"path", picture}, {"gif", gif}, {"gif_seconds", 2}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  EXPECT_TRUE(text_of(r).ends_with("\nGIF animé : " + gif)) << text_of(r);
  // Three zone lines plus the GIF line make three newlines.
  EXPECT_EQ(std::count(text_of(r).begin(), text_of(r).end(), '\n'), 3);
  const std::string info = capture("gifsicle --info '" + gif + "'");
  // 2 s at 25 frames per second, each page pixel as 3 x 3.
  EXPECT_NE(info.find("50 images"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 960x768"), std::string::npos) << info;
  // 0.04 s is 1/25 s, the frame delay at 25 frames per second.
  EXPECT_NE(info.find("delay 0.04s"), std::string::npos) << info;
  EXPECT_EQ(messages(*state), std::vector<std::string>{kCycleMessage});
}

TEST(AutoCycleTool, UnwritableGifIsReportedInsideASuccess) {
  TempDir dir;
  const std::string picture = scene_png(dir);
  auto state = lores();
  // The parent directory does not exist, so writing the GIF fails after the page has already been
  // converted.
  const std::string gif = dir.file("absent/cycle.gif");
  const ToolResult r =
      auto_cycle(*state, record<AutoCycleParams>({{"path", picture}, {"gif", gif}}));
  ASSERT_FALSE(is_error(r));
  ASSERT_EQ(r.content.size(), 2u);
  const std::string& text = text_of(r);
  // The GIF report is the last line; the zone lines before it are unchanged.
  const size_t last = text.rfind('\n');
  ASSERT_NE(last, std::string::npos);
  EXPECT_TRUE(text.substr(last + 1).starts_with("GIF impossible : ")) << text;
  EXPECT_TRUE(text.starts_with("zone 0 (Fire) : "));
  // The failed write leaves no file behind. The conversion itself still stands: its message, and
  // an indexed page.
  EXPECT_FALSE(fs::exists(gif));
  EXPECT_EQ(messages(*state), std::vector<std::string>{kCycleMessage});
  EXPECT_TRUE(state->document.lock()->page.is_indexed());
}

TEST(AutoCycleTool, FailuresAreErrorsAndLeaveTheDocument) {
  TempDir dir;
  const std::string picture = scene_png(dir);
  const std::string junk = dir.file("junk.png");
  std::ofstream(junk) << "pas une image";
  auto state = lores();
  const std::string missing = dir.file("absent.png");
  const std::vector<CycleRange> cycles_before = state->document.lock()->cycles;
  // Each case pairs arguments with the start of the error text. The empty prefix for the junk file
  // only asks for a non-empty text. The third case has a zone with an effect but neither shape nor
  // detect.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"path", missing}}, "fichier : No such file or directory (os error 2)"},
      {{{"path", junk}}, ""},
      {{{"path", picture}, {"zones", {{{"effect", "fire"}}}}},
       "zone 0 : `shape` ou `detect` requis"},
  };
  for (const auto& [args, begins] : cases) {
    const ToolResult r = auto_cycle(*state, record<AutoCycleParams>(args));
    EXPECT_TRUE(is_error(r)) << args.dump();
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_FALSE(text_of(r).empty());
    EXPECT_TRUE(text_of(r).starts_with(begins)) << text_of(r);
  }
  // The zone refusal is checked against its whole text, not just its start.
  EXPECT_EQ(text_of(auto_cycle(*state, record<AutoCycleParams>(cases[2].first))),
            "zone 0 : `shape` ou `detect` requis");
  auto doc = state->document.lock();
  // None of the three failures changed the document's revision, its undo stack, its cycles or the
  // message list.
  EXPECT_EQ(doc->revision, 0u);
  EXPECT_TRUE(doc->undo_stack.empty());
  EXPECT_EQ(doc->cycles, cycles_before);
  EXPECT_TRUE(messages(*state).empty());
}

// ---- amiga_import ----

TEST(AmigaImportTool, SixteenColoursSummaryMessageAndOneUndoStep) {
  TempDir dir;
  const std::string picture = scene_png(dir);
  auto state = lores();
  {
    auto doc = state->document.lock();
    // The page is filled and the revision bumped by hand, without an undo step. The import
    // therefore reports révision 2, and one undo must bring back this filled page.
    doc->page.fill(Color::index(7), doc->palette);
    ++doc->revision;
  }
  const Surface before = state->document.lock()->page;
  const ToolResult r =
      amiga_import(*state, record<AmigaImportParams>({{"path", picture}, {"colors", 16}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_EQ(text_of(r), "PAL Lowres 320×256 320x256, révision 2");
  EXPECT_EQ(picture_size(r, 1, dir), "PNG 960x768");
  EXPECT_EQ(messages(*state), std::vector<std::string>{kImportMessage});
  auto doc = state->document.lock();
  ASSERT_TRUE(doc->page.is_indexed());
  EXPECT_EQ(doc->mode, ScreenMode::PalLores);
  EXPECT_EQ(doc->page.width(), 320u);
  EXPECT_EQ(doc->page.height(), 256u);
  const std::vector<uint8_t> indices = doc->page.indices();
  // Distinct registers on the page: at most 16, all below 16, and more than 3, so the scene was
  // not flattened to a few colours.
  const std::set<uint8_t> used(indices.begin(), indices.end());
  EXPECT_LE(used.size(), 16u);
  EXPECT_LT(*used.rbegin(), 16);
  EXPECT_GT(used.size(), 3u);
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->page, before);
  // The import is the only step on the stack, so a second undo has nothing to take back.
  EXPECT_FALSE(doc->undo());
}

TEST(AmigaImportTool, CropModeAndPictureShape) {
  TempDir dir;
  const std::string picture = halves_png(dir);
  // The crop is read as x, y, width, height, here {100,0,100,100}, which covers only the green
  // half. The hires page is 640x256 and its picture is 640x512, doubled in height only.
  auto state = lores();
  // The right half only: every pixel of the page is green.
  const ToolResult r = amiga_import(
      *state, record<AmigaImportParams>(
                  {{"path", picture}, {"mode", "pal_hires"}, {"crop", {100, 0, 100, 100}}}));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  EXPECT_EQ(text_of(r), "PAL Hires 640×256 640x256, révision 1");
  EXPECT_EQ(picture_size(r, 1, dir), "PNG 640x512");
  auto doc = state->document.lock();
  EXPECT_EQ(doc->mode, ScreenMode::PalHires);
  for (uint8_t reg : doc->page.indices()) {
    // Every register used on the page is pure green: red 0 and green 255.
    ASSERT_EQ(doc->palette[3 * reg], 0);
    ASSERT_EQ(doc->palette[3 * reg + 1], 255);
  }
}

TEST(AmigaImportTool, UnreadableFilesAreErrorsAndLeaveThePage) {
  TempDir dir;
  const std::string junk = dir.file("junk.jpg");
  std::ofstream(junk) << "rien";
  auto state = lores();
  // Three unreadable paths: a missing file, a JPEG-named text file, and dir.file("").
  for (const std::string& path : {dir.file("absent.png"), junk, dir.file("")}) {
    const ToolResult r = amiga_import(*state, record<AmigaImportParams>({{"path", path}}));
    EXPECT_TRUE(is_error(r)) << path;
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_FALSE(text_of(r).empty());
  }
  // The missing-file text is checked in full once; the loop only checks that each error is
  // non-empty.
  EXPECT_EQ(
      text_of(amiga_import(*state, record<AmigaImportParams>({{"path", dir.file("absent.png")}}))),
      "fichier : No such file or directory (os error 2)");
  EXPECT_EQ(state->document.lock()->revision, 0u);
  EXPECT_TRUE(state->document.lock()->undo_stack.empty());
  EXPECT_TRUE(messages(*state).empty());
}

// ---- routes and locks ----

TEST(RetroToolRoutes, CatalogueRunsTheBodiesAndRefusesUnreadableArguments) {
  TempDir dir;
  const std::string picture = halves_png(dir);
  auto state = lores();
  // A real server, so each call goes through the catalogue's argument decoding and not straight to
  // the tool body.
  McpServer server(state, fs::temp_directory_path() / "pixoria-no-bridge");
  const auto call = [&](std::string_view name, const nlohmann::json& args) {
    return server.catalogue().find(name)->spec->call(CallContext{name, args, server});
  };
  // Each pair cannot be decoded: an unknown era, a missing era, an unknown effect, negative colour
  // counts, and a crop of two numbers instead of four.
  const std::pair<std::string_view, nlohmann::json> unreadable[] = {
      {"era", {{"era", "c64"}}},
      {"era", nlohmann::json::object()},
      {"auto_cycle", {{"path", picture}, {"zones", {{{"effect", "boil"}}}}}},
      {"auto_cycle", {{"path", picture}, {"colors", -1}}},
      {"amiga_import", {{"path", picture}, {"crop", {1, 2}}}},
      {"amiga_import", {{"path", picture}, {"colors", -16}}},
  };
  for (const auto& [name, args] : unreadable) {
    auto r = call(name, args);
    // A decoding failure is a protocol error carrying kInvalidParams, not a tool result, and it
    // never reaches the body.
    ASSERT_FALSE(r.has_value()) << name << " " << args.dump();
    EXPECT_EQ(r.error().code, kInvalidParams);
    EXPECT_TRUE(r.error().message.starts_with("failed to deserialize parameters: "))
        << r.error().message;
  }
  EXPECT_EQ(state->document.lock()->revision, 0u);
  EXPECT_TRUE(messages(*state).empty());

  // Once decoding succeeds the bodies run, and each call adds its own message in call order.
  auto imported = call("amiga_import", {{"path", picture}, {"colors", 2}});
  ASSERT_TRUE(imported.has_value());
  EXPECT_EQ(text_of(*imported), "PAL Lowres 320×256 320x256, révision 1");
  auto cycled = call("auto_cycle", {{"path", picture}});
  ASSERT_TRUE(cycled.has_value());
  EXPECT_TRUE(text_of(*cycled).starts_with("zone 0 (Fire) : ")) << text_of(*cycled);
  auto down = call("era", {{"era", "ocs1985"}});
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(text_of(*down), kOcs + " — page 320x256");
  EXPECT_EQ(messages(*state),
            (std::vector<std::string>{kImportMessage, kCycleMessage, "époque : " + kOcs}));
}

TEST(RetroToolRoutes, TheDocumentIsFreeWhenTheRepaintHookRuns) {
  TempDir dir;
  const std::string picture = scene_png(dir);
  auto state = lores();
  std::vector<bool> free_at_hook;
  *state->repaint.lock() = [&] {
    // The probe locks the document from another thread. If the tool body still held the lock while
    // the hook ran, the probe would wait and the future would not be ready within 5 s.
    auto probe = std::async(std::launch::async, [&] { return state->document.lock()->revision; });
    free_at_hook.push_back(probe.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
  };
  amiga_import(*state, record<AmigaImportParams>({{"path", picture}}));
  // A GIF is written here too, so the hook is checked after the GIF step as well.
  auto_cycle(*state, record<AutoCycleParams>(
                         {{"path", picture}, {"gif", dir.file("c.gif")}, {"gif_seconds", 0.5}}));
  era_tool(*state, record<EraParams>({{"era", "ocs1985"}}));
  // One hook run per tool call: three calls, each finding the document free.
  EXPECT_EQ(free_at_hook, std::vector<bool>(3, true));
  *state->repaint.lock() = nullptr;
}

}  // namespace
