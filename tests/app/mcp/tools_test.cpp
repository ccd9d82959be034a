// The bodies of the drawing, palette, undo, view, new-canvas, load and save tools: their texts
// byte for byte, what they leave in the document and in the message list, and the pictures and
// files they produce as outside tools read them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/child.hpp"
#include "app/mcp/params/params.hpp"
#include "app/mcp/results.hpp"
#include "app/mcp/server.hpp"
#include "app/mcp/tools/drawing.hpp"
#include "app/mcp/tools/page.hpp"
#include "app/mcp/tools/suggestion.hpp"
#include "support/files.hpp"
#include "support/mcp_tools.hpp"
#include "support/shell.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::mcp;
namespace fs = std::filesystem;
using namespace pixoria::test;

// The refusal text for the colour "zz"; draw, set_palette and suggest all reuse it inside their
// own messages.
const std::string kBadColor =
    "couleur invalide : zz (attendu #rrggbb, #rrggbbaa, p<n> ou un registre 0-255)";

ToolResult draw_json(SharedState& state, const std::string& arguments) {
  return draw(state, record_of_text<DrawParams>(arguments));
}

size_t message_count(SharedState& state) { return state.messages.lock()->size(); }

// "<width>x<height>" of the picture's frames, one line per frame, as ImageMagick reads it.
std::string identify(const std::string& path) {
  // One "<w>x<h>" line per frame, so an animation gives several lines and a still picture gives
  // one line ending in a newline.
  return capture("identify-im6.q16 -format '%wx%h\\n' '" + path + "'");
}

// The page picture of a result written to a file.
std::string image_file(const ToolResult& r, size_t i, const TempDir& dir, const std::string& name) {
  // Decodes item i of the result into a file so that outside tools can read it.
  const std::string path = dir.file(name);
  write_bytes(path, base64_decode(std::get<ImageContent>(r.content.at(i)).base64()));
  return path;
}

// ---- draw ----

TEST(DrawTool, RefusedOperationRollsTheBatchBackAndLogsNothing) {
  auto state = lores();
  // The second of three operations has an unreadable colour. Numbering starts at 0, so the text
  // names operation 1, and the first operation's pixel is undone with the whole batch.
  const ToolResult r = draw_json(*state,
                                 R"({"ops":[{"op":"pixel","x":1,"y":1,"color":5},
                                            {"op":"pixel","x":2,"y":2,"color":"zz"},
                                            {"op":"pixel","x":3,"y":3,"color":6}]})");
  EXPECT_TRUE(is_error(r));
  ASSERT_EQ(r.content.size(), 1u);
  EXPECT_EQ(text_of(r), "opération 1 refusée : " + kBadColor + " (lot annulé)");
  auto doc = state->document.lock();
  EXPECT_EQ(doc->page.index_at(1, 1), 0);
  // A refused batch leaves no undo step and no message.
  EXPECT_TRUE(doc->undo_stack.empty());
  EXPECT_TRUE(state->messages.lock()->empty());
}

TEST(DrawTool, CountsSummarisesAndLogs) {
  auto state = lores();
  // An empty batch is still a step: the revision becomes 1 and a message is logged.
  const ToolResult empty = draw_json(*state, R"({"ops":[]})");
  EXPECT_FALSE(is_error(empty));
  EXPECT_EQ(text_of(empty), "0 opération(s) dessinée(s) ; PAL Lowres 320×256 320x256, révision 1");
  EXPECT_EQ(state->last_message(), "IA : 0 opération(s)");

  // The object form and the array form with a "p6" colour are accepted side by side in one batch.
  const ToolResult two =
      draw_json(*state, R"({"ops":[{"op":"pixel","x":1,"y":1,"color":5},["pixel",2,2,"p6"]]})");
  ASSERT_EQ(two.content.size(), 1u);
  EXPECT_EQ(text_of(two), "2 opération(s) dessinée(s) ; PAL Lowres 320×256 320x256, révision 2");
  EXPECT_EQ(state->last_message(), "IA : 2 opération(s)");
  EXPECT_EQ(message_count(*state), 2u);
  auto doc = state->document.lock();
  EXPECT_EQ(doc->page.index_at(1, 1), 5);
  EXPECT_EQ(doc->page.index_at(2, 2), 6);
  // Two undo steps, because the empty batch also pushed one.
  EXPECT_EQ(doc->undo_stack.size(), 2u);
}

TEST(DrawTool, PreviewFollowsTheTextAsAPagePicture) {
  auto state = lores();
  // Register 0 becomes blue and register 2 red, and a 10x10 square is filled with register 2, so
  // the preview shows red on blue.
  const ToolResult r =
      draw_json(*state, R"({"ops":[{"op":"set_palette","index":2,"color":"#ff0000"},
                         {"op":"set_palette","index":0,"color":"#0000ff"},
                         {"op":"rect","x":0,"y":0,"w":10,"h":10,"color":2,"fill":true}],
                  "preview":true})");
  ASSERT_FALSE(is_error(r));
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TextContent>(r.content[0]));
  EXPECT_EQ(std::get<ImageContent>(r.content[1]).mime_type, "image/png");
  TempDir dir;
  const std::string png = image_file(r, 1, dir, "apercu.png");
  // At three times the page size, page pixel 9 covers picture pixels 27–29 and page pixel 10
  // starts at 30. Picture pixel 29 is therefore the square's red and 30 the blue background, with
  // no blending between them.
  EXPECT_EQ(identify(png), "960x768\n");
  // Three times larger without blur: the red square's last page pixel and the blue beyond it.
  EXPECT_EQ(capture("convert-im6.q16 '" + png + "' -format '%[hex:p{29,29}] %[hex:p{30,30}]' info:",
                    Stderr::Dropped),
            "FF0000FF 0000FFFF");
}

// ---- set_palette and get_palette ----

TEST(PaletteTools, RegistersFromStartAndDroppedOverflow) {
  // Registers run from start to 255, so start 250 takes 6 colours and drops the rest; start 255
  // with no colours takes none.
  EXPECT_EQ(palette_ops(250, std::vector<std::string>(10, "#123456")).size(), 6u);
  EXPECT_TRUE(palette_ops(255, {}).empty());
  auto state = lores();
  // Eight colours from register 250: #000001 to #000006 land in 250–255 and the last two are
  // dropped.
  const ToolResult r = set_palette(*state, record_of_text<PaletteParams>(R"({"start":250,"colors":[
      "#000001","#000002","#000003","#000004","#000005","#000006","#000007","#000008"]})"));
  EXPECT_EQ(text_of(r), "6 opération(s) dessinée(s) ; PAL Lowres 320×256 320x256, révision 1");
  EXPECT_EQ(state->last_message(), "IA : 6 opération(s)");
  {
    auto doc = state->document.lock();
    // Offset 3*n+2 is the blue byte of register n: register 255 got #000006 and register 250 got
    // #000001.
    EXPECT_EQ(doc->palette[3 * 255 + 2], 6);
    EXPECT_EQ(doc->palette[3 * 250 + 2], 1);
    EXPECT_EQ(doc->undo_stack.size(), 1u);
  }
  const ToolResult none =
      set_palette(*state, record_of_text<PaletteParams>(R"({"start":255,"colors":[]})"));
  // An empty list is still a step, so the revision rises to 2.
  EXPECT_EQ(text_of(none), "0 opération(s) dessinée(s) ; PAL Lowres 320×256 320x256, révision 2");
}

TEST(PaletteTools, UnreadableColourRefusesTheWholeListAtItsPosition) {
  auto state = lores();
  const Palette before = state->document.lock()->palette;
  // The third colour, position 2, is unreadable, so none of the three is written and nothing is
  // logged.
  const ToolResult r = set_palette(
      *state, record_of_text<PaletteParams>(R"({"start":10,"colors":["#ffffff","#000000","zz"]})"));
  EXPECT_TRUE(is_error(r));
  EXPECT_EQ(text_of(r), "opération 2 refusée : " + kBadColor + " (lot annulé)");
  EXPECT_EQ(state->document.lock()->palette, before);
  EXPECT_EQ(message_count(*state), 0u);
}

TEST(PaletteTools, GetPaletteIsOneCompactArrayInRegisterOrder) {
  auto state = lores();
  set_palette(*state,
              record_of_text<PaletteParams>(R"({"start":0,"colors":["#ABCDEF","#0a0b0c"]})"));
  // Reading the palette must not log, so the count is taken after the setup call.
  const size_t logged = message_count(*state);
  const ToolResult r = get_palette(*state);
  EXPECT_FALSE(is_error(r));
  const std::string& text = text_of(r);
  // Colours come out in lower case without spaces, even though "#ABCDEF" was given in upper case.
  EXPECT_TRUE(text.starts_with(R"(["#abcdef","#0a0b0c",")")) << text.substr(0, 40);
  EXPECT_EQ(text.find(' '), std::string::npos);
  const auto list = nlohmann::json::parse(text);
  ASSERT_EQ(list.size(), 256u);
  const Palette palette = state->document.lock()->palette;
  const std::vector<std::string> hex = palette_hex(palette);
  for (size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(list[i], hex[i]);
    EXPECT_EQ(hex[i].size(), 7u);
  }
  EXPECT_EQ(message_count(*state), logged);
}

// ---- undo, redo ----

TEST(UndoRedoTools, WalkTheStacksAndAlwaysLog) {
  auto state = lores();
  // Undo and redo log even when there is nothing to do.
  EXPECT_EQ(text_of(undo(*state)), "rien à annuler");
  EXPECT_EQ(state->last_message(), "IA : annuler");
  draw_json(*state, R"({"ops":[{"op":"pixel","x":4,"y":4,"color":9}]})");
  EXPECT_EQ(text_of(undo(*state)), "annulé");
  EXPECT_EQ(state->document.lock()->page.index_at(4, 4), 0);
  const ToolResult back = redo(*state);
  EXPECT_FALSE(is_error(back));
  EXPECT_EQ(text_of(back), "rétabli");
  EXPECT_EQ(state->document.lock()->page.index_at(4, 4), 9);
  EXPECT_EQ(text_of(redo(*state)), "rien à rétablir");
  EXPECT_EQ(state->last_message(), "IA : rétablir");
  // Five messages: the empty undo, the draw, the undo, the redo and the empty redo.
  EXPECT_EQ(message_count(*state), 5u);
}

TEST(UndoRedoTools, UndoDropsTheGhostLayer) {
  auto state = lores();
  draw_json(*state, R"({"ops":[]})");
  {
    auto doc = state->document.lock();
    // A proposal is set by hand: a copy of the page and a 320x256 mask of zeros. Undo must clear
    // it along with the step.
    doc->suggestion = Suggestion{doc->page, std::vector<uint8_t>(320 * 256, 0), "note", 0, 0};
  }
  EXPECT_EQ(text_of(undo(*state)), "annulé");
  EXPECT_FALSE(state->document.lock()->suggestion.has_value());
}

// ---- view ----

TEST(ViewTool, TargetIsHeldBetween64And4096) {
  // view_target clamps the requested side to 64–4096 and uses 1024 when none is given.
  const std::pair<std::optional<uint32_t>, uint32_t> cases[] = {
      {std::nullopt, 1024}, {10, 64}, {64, 64}, {500, 500}, {4096, 4096}, {10000, 4096}};
  for (const auto& [given, target] : cases) EXPECT_EQ(view_target(given), target);
}

TEST(ViewTool, SummaryFirstThenThePictureAndNoMessage) {
  TempDir dir;
  struct Case {
    ScreenMode mode;
    uint32_t w, h;
    std::string args, summary, size;
  };
  // With max_side 10 the target is raised to 64. A 64x16 page fits and stays whole, while 100x50
  // exceeds it and is halved to 50x25. The 3840x2160 page against the default 1024 is quartered to
  // 960x540.
  const Case cases[] = {
      {ScreenMode::PalLores, 320, 256, "{}", "PAL Lowres 320×256 320x256, révision 0", "960x768"},
      {ScreenMode::Pc, 1, 1, "{}", "PC (couleurs libres) 1x1, révision 0", "8x8"},
      {ScreenMode::PalLoresLaced, 320, 512, "{}",
       "PAL Lowres entrelacé 320×512 320x512, révision 0", "640x512"},
      {ScreenMode::Pc, 64, 16, R"({"max_side":10})", "PC (couleurs libres) 64x16, révision 0",
       "64x16"},
      // Longer than the target: reduced, and the text says so.
      {ScreenMode::Pc, 100, 50, R"({"max_side":10})",
       "PC (couleurs libres) 100x50, révision 0\naperçu réduit au 1/2", "50x25"},
      {ScreenMode::SuperHires, 1280, 256, R"({"max_side":960})",
       "Super-Hires 1280×256 1280x256, révision 0\naperçu réduit au 1/2", "640x256"},
      {ScreenMode::Pc, 3840, 2160, "{}",
       "PC (couleurs libres) 3840x2160, révision 0\naperçu réduit au 1/4", "960x540"},
  };
  for (const Case& c : cases) {
    auto state = SharedState::create(Document(c.mode, c.w, c.h));
    const ToolResult r = view(*state, record_of_text<ViewParams>(c.args));
    EXPECT_FALSE(is_error(r));
    ASSERT_EQ(r.content.size(), 2u);
    EXPECT_EQ(text_of(r), c.summary);
    EXPECT_EQ(identify(image_file(r, 1, dir, "vue.png")), c.size + "\n") << c.summary;
    EXPECT_EQ(message_count(*state), 0u);
  }
}

// ---- new_canvas ----

TEST(NewCanvasTool, SizesTextsAndMessages) {
  struct Case {
    std::string args, text;
    uint32_t w, h;
  };
  // pal_lores ignores the width given and keeps 320x256. For pc, width 0 becomes 1 and height
  // 99999 is held at 16384.
  const Case cases[] = {
      {R"({"mode":"pc"})", "PC (couleurs libres) 1920x1080", 1920, 1080},
      {R"({"mode":"pc","width":800,"height":600})", "PC (couleurs libres) 800x600", 800, 600},
      {R"({"mode":"pal_lores","width":800})", "PAL Lowres 320×256 320x256", 320, 256},
      {R"({"mode":"pc","width":0,"height":99999})", "PC (couleurs libres) 1x16384", 1, 16384},
      {R"({"mode":"ntsc_hires_laced"})", "NTSC Hires entrelacé 640×400 640x400", 640, 400},
  };
  for (const Case& c : cases) {
    auto state = lores();
    const ToolResult r = new_canvas(*state, record_of_text<NewCanvasParams>(c.args));
    EXPECT_FALSE(is_error(r));
    EXPECT_EQ(text_of(r), c.text);
    EXPECT_EQ(state->last_message(), "IA : " + c.text);
    auto doc = state->document.lock();
    EXPECT_EQ(doc->page.width(), c.w);
    EXPECT_EQ(doc->page.height(), c.h);
    // Each new canvas is one undo step.
    EXPECT_EQ(doc->undo_stack.size(), 1u);
  }
}

TEST(NewCanvasTool, ConvertKeepsThePictureAndUndoesInOneStep) {
  auto state = lores();
  draw_json(*state, R"({"ops":[{"op":"set_palette","index":7,"color":"#102030"},
                               {"op":"pixel","x":3,"y":3,"color":7}]})");
  // convert turns the indexed page into free colour, keeping what was drawn.
  const ToolResult r =
      new_canvas(*state, record_of_text<NewCanvasParams>(R"({"mode":"pc","width":320,"height":256,
                                                    "convert":true})"));
  EXPECT_EQ(text_of(r), "PC (couleurs libres) 320x256");
  {
    auto doc = state->document.lock();
    EXPECT_TRUE(doc->page.is_rgba());
    // #102030 reads back as 0x302010 once alpha is masked off: red sits in the lowest byte.
    EXPECT_EQ(doc->page.rgba_at(3, 3) & 0xFFFFFFu, 0x302010u);
  }
  // The conversion is one step: undo restores the lores mode, the indexed page and register 7 at
  // (3,3).
  EXPECT_EQ(text_of(undo(*state)), "annulé");
  auto doc = state->document.lock();
  EXPECT_EQ(doc->mode, ScreenMode::PalLores);
  EXPECT_TRUE(doc->page.is_indexed());
  EXPECT_EQ(doc->page.index_at(3, 3), 7);
}

// ---- save and load ----

TEST(SaveTool, FormatsByExtensionAndTheirTexts) {
  TempDir dir;
  auto state = lores();
  const std::string png = dir.file("page.png");
  // The format follows the extension: .png writes a PNG at page size, 320x256.
  const ToolResult saved =
      save(*state, record_of_text<SaveParams>(nlohmann::json{{"path", png}}.dump()));
  EXPECT_FALSE(is_error(saved));
  EXPECT_EQ(text_of(saved), "enregistré : " + png);
  EXPECT_EQ(identify(png), "320x256\n");

  // An unknown extension is refused, named in lower case, and no file is created.
  const ToolResult bad = save(
      *state, record_of_text<SaveParams>(nlohmann::json{{"path", dir.file("page.XyZ")}}.dump()));
  EXPECT_TRUE(is_error(bad));
  EXPECT_EQ(text_of(bad), "format non géré : xyz");
  EXPECT_FALSE(fs::exists(dir.file("page.XyZ")));

  // resize wins over scale.
  const std::string small = dir.file("small.png");
  // With both resize and scale given, resize decides the size: 100x80.
  save(*state, record_of_text<SaveParams>(
                   nlohmann::json{{"path", small}, {"scale", 4}, {"resize", {100, 80}}}.dump()));
  EXPECT_EQ(identify(small), "100x80\n");
  const std::string big = dir.file("big.png");
  // Scale 2 doubles the page to 640x512. Saving never logs.
  save(*state, record_of_text<SaveParams>(nlohmann::json{{"path", big}, {"scale", 2}}.dump()));
  EXPECT_EQ(identify(big), "640x512\n");
  EXPECT_EQ(message_count(*state), 0u);

  // A path inside a missing directory is an error result.
  const ToolResult unwritable = save(
      *state, record_of_text<SaveParams>(nlohmann::json{{"path", dir.file("nope/x.png")}}.dump()));
  EXPECT_TRUE(is_error(unwritable));
}

TEST(SaveTool, GifOfSeveralFramesIsAnimatedWhateverTheCase) {
  TempDir dir;
  auto state = lores();
  // The upper-case .GIF extension is still recognised.
  const std::string still = dir.file("one.GIF");
  save(*state, record_of_text<SaveParams>(nlohmann::json{{"path", still}}.dump()));
  EXPECT_EQ(identify(still), "320x256\n");

  // add_frames 2 gives three frames. The save writes an animation of three images at page size and
  // ignores the resize.
  draw_json(*state, R"({"ops":[{"op":"add_frames","count":2}]})");
  ASSERT_EQ(state->document.lock()->frames.size(), 3u);
  const std::string anim = dir.file("anim.GIF");
  // resize does not apply to the animation.
  const ToolResult r =
      save(*state,
           record_of_text<SaveParams>(nlohmann::json{{"path", anim}, {"resize", {10, 10}}}.dump()));
  EXPECT_EQ(text_of(r), "enregistré : " + anim);
  const std::string info = capture("gifsicle --info '" + anim + "'", Stderr::Dropped);
  EXPECT_NE(info.find("3 images"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 320x256"), std::string::npos) << info;
}

// nPlanes of the BMHD chunk of an IFF ILBM.
int ilbm_planes(const std::vector<uint8_t>& iff) {
  // BMHD's tag and length take 8 bytes, and nPlanes is byte 8 of its data, so it sits at at+16.
  // The result is -1 when the chunk is absent or too short.
  const std::string s(iff.begin(), iff.end());
  const size_t at = s.find("BMHD");
  return at == std::string::npos || at + 16 >= s.size() ? -1 : iff[at + 16];
}

TEST(SaveTool, Ilbm24ChoosesTwentyFourBitsOtherwiseIndexedPlanes) {
  TempDir dir;
  auto state = SharedState::create(Document(ScreenMode::Pc, 16, 8));
  const std::string indexed = dir.file("a.iff"), deep = dir.file("b.ilbm");
  // Without ilbm24 the free-colour page is written with 1 to 8 planes; with it, 24 planes.
  save(*state, record_of_text<SaveParams>(nlohmann::json{{"path", indexed}}.dump()));
  save(*state, record_of_text<SaveParams>(nlohmann::json{{"path", deep}, {"ilbm24", true}}.dump()));
  const int planes = ilbm_planes(read_bytes(indexed));
  EXPECT_TRUE(planes >= 1 && planes <= 8) << planes;
  EXPECT_EQ(ilbm_planes(read_bytes(deep)), 24);
}

TEST(LoadTool, IffPictureSetsItsModeAndPalette) {
  TempDir dir;
  const std::string path = dir.file("laced.iff");
  {
    // The source document exists only to write a laced hires IFF with register 3 at #a1b2c3 and
    // one pixel of it.
    auto source = SharedState::create(Document(ScreenMode::PalHiresLaced, 640, 512));
    draw_json(*source, R"({"ops":[{"op":"set_palette","index":3,"color":"#a1b2c3"},
                                 {"op":"pixel","x":5,"y":6,"color":3}]})");
    save(*source, record_of_text<SaveParams>(nlohmann::json{{"path", path}}.dump()));
  }
  auto state = lores();
  const ToolResult r =
      load(*state, record_of_text<LoadParams>(nlohmann::json{{"path", path}}.dump()));
  ASSERT_FALSE(is_error(r)) << text_of(r);
  EXPECT_EQ(text_of(r), "ouvert ; PAL Hires entrelacé 640×512 640x512, révision 1");
  EXPECT_EQ(state->last_message(), "IA : ouvert " + path);
  auto doc = state->document.lock();
  EXPECT_EQ(doc->mode, ScreenMode::PalHiresLaced);
  EXPECT_EQ(doc->page.index_at(5, 6), 3);
  // Offsets 9 and 11 are the red and blue bytes of register 3.
  EXPECT_EQ(doc->palette[9], 0xa1);
  EXPECT_EQ(doc->palette[11], 0xc3);
}

TEST(LoadTool, MissingOrUndecodableFileIsAnErrorAndThePageStays) {
  TempDir dir;
  auto state = lores();
  draw_json(*state, R"({"ops":[{"op":"pixel","x":0,"y":0,"color":4}]})");
  // Failed loads must not log, and the drawn pixel must remain.
  const size_t logged = message_count(*state);
  const ToolResult missing = load(
      *state, record_of_text<LoadParams>(nlohmann::json{{"path", dir.file("absent.png")}}.dump()));
  EXPECT_TRUE(is_error(missing));
  EXPECT_TRUE(text_of(missing).starts_with("fichier : ")) << text_of(missing);

  const std::string junk = dir.file("junk.png");
  write_bytes(junk, {1, 2, 3, 4, 5});
  const ToolResult undecodable =
      load(*state, record_of_text<LoadParams>(nlohmann::json{{"path", junk}}.dump()));
  EXPECT_TRUE(is_error(undecodable));
  EXPECT_EQ(message_count(*state), logged);
  EXPECT_EQ(state->document.lock()->page.index_at(0, 0), 4);
}

// ---- suggest, accept_suggestion, reject_suggestion ----

ToolResult suggest_json(SharedState& state, const std::string& arguments) {
  return suggest(state, record_of_text<SuggestParams>(arguments));
}

// A filled 3x3 square in register 15: 9 proposed pixels.
const char* const kSquare =
    R"({"ops":[{"op":"rect","x":0,"y":0,"w":3,"h":3,"color":15,"fill":true}],"note":"plus clair"})";

TEST(SuggestionTools, SuggestProposesOnTheGhostLayerOnly) {
  auto state = lores();
  const uint64_t revision = state->document.lock()->revision;
  const ToolResult r = suggest_json(*state, kSquare);
  EXPECT_FALSE(is_error(r));
  EXPECT_EQ(text_of(r), "suggestion prête : 9 pixels proposés (calque fantôme). « plus clair »");
  EXPECT_EQ(state->last_message(), "suggestion : plus clair");
  auto doc = state->document.lock();
  // The page stays untouched and no undo step is pushed, yet the revision rises so that a new
  // proposal is seen.
  EXPECT_EQ(doc->page.index_at(1, 1), 0);
  EXPECT_TRUE(doc->undo_stack.empty());
  ASSERT_TRUE(doc->suggestion.has_value());
  EXPECT_EQ(doc->suggestion->note, "plus clair");
  EXPECT_GT(doc->revision, revision);
}

TEST(SuggestionTools, NothingVisibleGivesAnEmptyProposal) {
  auto state = lores();
  // Drawing register 0 on a page already at 0 proposes no visible pixel, but a proposal is still
  // stored.
  const ToolResult r = suggest_json(*state, R"({"ops":[{"op":"pixel","x":0,"y":0,"color":0}],
                                               "note":"rien"})");
  EXPECT_EQ(text_of(r), "suggestion prête : 0 pixels proposés (calque fantôme). « rien »");
  EXPECT_TRUE(state->document.lock()->suggestion.has_value());
}

TEST(SuggestionTools, RefusalsKeepTheEarlierProposalAndLogNothing) {
  // Refusals by the suggestion rules: a palette change, or a change of frame or size.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"ops":[["pixel",1,1,3],["pixel",2,2,3],{"op":"set_palette","index":1,"color":"#fff"}],
           "note":"n"})",
       "opération 2 refusée : une suggestion ne change pas la palette ni les cycles : proposez "
       "avec les couleurs existantes"},
      {R"({"ops":[["pixel",1,1,3],{"op":"add_frames","count":1},{"op":"goto_frame","index":1}],
           "note":"n"})",
       "opération 3 refusée : une suggestion ne peut pas changer d'image ni de taille"},
  };
  for (const auto& [args, text] : cases) {
    auto state = lores();
    suggest_json(*state, kSquare);
    const size_t logged = message_count(*state);
    const ToolResult r = suggest_json(*state, args);
    EXPECT_TRUE(is_error(r));
    EXPECT_EQ(text_of(r), text);
    EXPECT_EQ(message_count(*state), logged);
    auto doc = state->document.lock();
    ASSERT_TRUE(doc->suggestion.has_value());
    EXPECT_EQ(doc->suggestion->note, "plus clair");
    // The refused set_palette did not reach the palette.
    EXPECT_EQ(doc->palette, document::default_palette());
  }
  // A refusal by the engine drops the proposal with the rollback.
  auto state = lores();
  suggest_json(*state, kSquare);
  const ToolResult r = suggest_json(*state, R"({"ops":[["pixel",1,1,"zz"]],"note":"n"})");
  EXPECT_EQ(text_of(r), "opération 0 refusée : " + kBadColor);
}

TEST(SuggestionTools, AcceptByDiscThenWholeThenNothingLeft) {
  auto state = lores();
  suggest_json(*state, kSquare);
  // A disc of radius 0 centred on (1,1) accepts that one pixel and keeps the other 8 pending.
  const ToolResult one =
      accept_suggestion(*state, record_of_text<AcceptParams>(R"({"disc":[1,1,0]})"));
  EXPECT_FALSE(is_error(one));
  EXPECT_EQ(text_of(one), "1 pixels acceptés");
  EXPECT_EQ(state->last_message(), "suggestion acceptée");
  {
    auto doc = state->document.lock();
    EXPECT_EQ(doc->page.index_at(1, 1), 15);
    EXPECT_EQ(doc->page.index_at(0, 0), 0);
    EXPECT_TRUE(doc->suggestion.has_value());
    EXPECT_EQ(doc->undo_stack.size(), 1u);
  }
  // A disc far off the page takes nothing but is still a step and a message.
  EXPECT_EQ(
      text_of(accept_suggestion(
          *state, record_of_text<AcceptParams>(R"({"disc":[-2147483648,2147483647,2147483647]})"))),
      "0 pixels acceptés");
  // The whole accept takes the 8 pixels left and clears the proposal.
  EXPECT_EQ(text_of(accept_suggestion(*state, record_of_text<AcceptParams>("{}"))),
            "8 pixels acceptés");
  {
    auto doc = state->document.lock();
    EXPECT_EQ(doc->page.index_at(0, 0), 15);
    EXPECT_FALSE(doc->suggestion.has_value());
  }
  const size_t logged = message_count(*state);
  // With nothing pending, accept is an error and logs nothing.
  const ToolResult none = accept_suggestion(*state, record_of_text<AcceptParams>("{}"));
  EXPECT_TRUE(is_error(none));
  EXPECT_EQ(text_of(none), "aucune suggestion en attente");
  EXPECT_EQ(message_count(*state), logged);
  // The whole accept is one undo step.
  undo(*state);
  // Undo takes back only the whole accept: (0,0) returns to 0, while (1,1) keeps the 15 from the
  // earlier disc accept.
  EXPECT_EQ(state->document.lock()->page.index_at(0, 0), 0);
  EXPECT_EQ(state->document.lock()->page.index_at(1, 1), 15);
}

TEST(SuggestionTools, StaleProposalIsDroppedWithoutAStep) {
  auto state = lores();
  suggest_json(*state, kSquare);
  uint64_t revision;
  {
    auto doc = state->document.lock();
    doc->suggestion->frame = 1;  // made for another frame
    revision = doc->revision;
  }
  // The proposal was made for frame 1 while the page shows another frame. Accept drops it, raises
  // the revision by one, pushes no step and reports nothing pending.
  const ToolResult r = accept_suggestion(*state, record_of_text<AcceptParams>("{}"));
  EXPECT_TRUE(is_error(r));
  EXPECT_EQ(text_of(r), "aucune suggestion en attente");
  auto doc = state->document.lock();
  EXPECT_FALSE(doc->suggestion.has_value());
  EXPECT_EQ(doc->revision, revision + 1);
  EXPECT_TRUE(doc->undo_stack.empty());
  EXPECT_EQ(doc->page.index_at(0, 0), 0);
}

TEST(SuggestionTools, RejectAlwaysAnswersAndLogs) {
  auto state = lores();
  // Reject answers alike with or without a proposal, and raises the revision by one each time.
  for (bool with_proposal : {true, false}) {
    if (with_proposal) suggest_json(*state, kSquare);
    const uint64_t revision = state->document.lock()->revision;
    const ToolResult r = reject_suggestion(*state);
    EXPECT_FALSE(is_error(r));
    EXPECT_EQ(text_of(r), "suggestion refusée");
    EXPECT_EQ(state->last_message(), "suggestion refusée");
    auto doc = state->document.lock();
    EXPECT_FALSE(doc->suggestion.has_value());
    EXPECT_EQ(doc->revision, revision + 1);
    EXPECT_EQ(doc->page.index_at(0, 0), 0);
  }
}

// ---- routes and locks ----

TEST(ToolRoutes, CatalogueRunsTheBodiesAndRefusesUnreadableArguments) {
  auto state = lores();
  McpServer server(state, fs::temp_directory_path() / "pixoria-no-bridge");
  const auto call = [&](std::string_view name, const nlohmann::json& args) {
    return server.catalogue().find(name)->spec->call(CallContext{name, args, server});
  };
  // One drawn step first; the refusals below must leave it at revision 1 with one message.
  auto drawn = call("draw", nlohmann::json::parse(R"({"ops":[["pixel",1,1,3]]})"));
  ASSERT_TRUE(drawn.has_value());
  EXPECT_EQ(text_of(*drawn), "1 opération(s) dessinée(s) ; PAL Lowres 320×256 320x256, révision 1");

  // Each case fails decoding: ops given as a string, start 300 past register 255, negative
  // max_side, unknown mode, save without path, a numeric path, suggest without its note, and a
  // disc of two numbers.
  const std::pair<std::string_view, std::string> unreadable[] = {
      {"draw", R"({"ops":"x"})"},
      {"set_palette", R"({"start":300,"colors":[]})"},
      {"view", R"({"max_side":-1})"},
      {"new_canvas", R"({"mode":"c64"})"},
      {"save", R"({})"},
      {"load", R"({"path":3})"},
      {"suggest", R"({"ops":[]})"},
      {"accept_suggestion", R"({"disc":[1,2]})"},
  };
  for (const auto& [name, args] : unreadable) {
    auto r = call(name, nlohmann::json::parse(args));
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().code, kInvalidParams);
    EXPECT_TRUE(r.error().message.starts_with("failed to deserialize parameters: "))
        << r.error().message;
  }
  EXPECT_EQ(state->document.lock()->revision, 1u);
  EXPECT_EQ(message_count(*state), 1u);
  // Tools without a record never look at their arguments.
  auto undone = call("undo", nlohmann::json::parse(R"({"n":"x"})"));
  // The stray "n" argument is ignored and the undo takes back the draw.
  ASSERT_TRUE(undone.has_value());
  EXPECT_EQ(text_of(*undone), "annulé");
  // 2 brackets + 256 quoted "#rrggbb" entries of 9 characters + 255 commas = 2561 = 2 + 256*10 -
  // 1.
  EXPECT_EQ(text_of(*call("get_palette", nlohmann::json())).size(), 2u + 256 * 10 - 1);
}

TEST(ToolRoutes, TheDocumentIsFreeWhenTheRepaintHookRuns) {
  auto state = lores();
  std::vector<bool> free_at_hook;
  // The hook asks another thread for the document: it gets it at once only if no body holds it.
  *state->repaint.lock() = [&] {
    // If any of the eight bodies below ran the hook while still holding the document, the probe
    // would block and record false.
    auto probe = std::async(std::launch::async, [&] { return state->document.lock()->revision; });
    free_at_hook.push_back(probe.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
  };
  draw_json(*state, R"({"ops":[],"preview":true})");
  undo(*state);
  redo(*state);
  new_canvas(*state, record_of_text<NewCanvasParams>(R"({"mode":"pc","width":8,"height":8})"));
  TempDir dir;
  // The page's own PNG is written to a file so that load has something readable.
  write_bytes(dir.file("p.png"), base64_decode(page_png_content(*state, 8).base64()));
  load(*state, record_of_text<LoadParams>(nlohmann::json{{"path", dir.file("p.png")}}.dump()));
  suggest_json(*state, kSquare);
  accept_suggestion(*state, AcceptParams{});
  reject_suggestion(*state);
  // Eight hook runs, one per call, all finding the document free.
  EXPECT_EQ(free_at_hook, std::vector<bool>(8, true));
  *state->repaint.lock() = nullptr;
}

// ---- the real executable ----

TEST(ToolsThroughTheExecutable, DrawThenViewRoundTrip) {
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"essai","version":"1"}}})";
  // Initialize, then a draw, a view with max_side 320, and a draw with an unknown op, each on its
  // own line as the stdio transport reads them.
  const std::string input =
      init + "\n" +
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"draw","arguments":)"
      R"({"ops":[{"op":"set_palette","index":0,"color":"#000000"},)"
      R"({"op":"set_palette","index":2,"color":"#00ff00"},)"
      R"({"op":"rect","x":0,"y":0,"w":4,"h":4,"color":2,"fill":true}]}}})"
      "\n" +
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"view","arguments":)"
      R"({"max_side":320}}})"
      "\n" +
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"draw","arguments":)"
      R"({"ops":[{"op":"nope"}]}}})"
      "\n";
  auto r = pixoria::testing::run_child(
      {pixoria::testing::pixoria_binary(), "--mcp-stdio", "--headless"}, input);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const auto lines = pixoria::testing::lines_of(r.out);
  // Four answers: initialize plus the three calls.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1],
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"3 opération(s) )"
            R"(dessinée(s) ; PAL Lowres 320×256 320x256, révision 1"}],"isError":false}})");
  const auto viewed = nlohmann::json::parse(lines[2])["result"];
  EXPECT_EQ(viewed["content"][0],
            (nlohmann::json{{"type", "text"}, {"text", "PAL Lowres 320×256 320x256, révision 1"}}));
  EXPECT_EQ(viewed["content"][1]["mimeType"], "image/png");
  TempDir dir;
  const std::string png = dir.file("vue.png");
  write_bytes(png, base64_decode(viewed["content"][1]["data"].get<std::string>()));
  // max_side 320 keeps the page at 320x256. Pixel (3,3) lies inside the green 4x4 square and (4,4)
  // is register 0, set to black.
  EXPECT_EQ(
      capture("convert-im6.q16 '" + png + "' -format '%wx%h %[hex:p{3,3}] %[hex:p{4,4}]' info:",
              Stderr::Dropped),
      "320x256 00FF00FF 000000FF");
  // The unknown op is reported inside a result with isError true rather than as a protocol error.
  const auto refused = nlohmann::json::parse(lines[3])["result"];
  EXPECT_EQ(refused["isError"], true);
  EXPECT_TRUE(refused["content"][0]["text"].get<std::string>().starts_with(
      "failed to deserialize parameters: "));
}

// Paths that would block the server (a FIFO, its own standard streams) or name another file than
// the one checked (a NUL inside) are refused at once; the server answers what follows.
TEST(ToolsThroughTheExecutable, PathsThatWouldBlockOrMisleadAreRefused) {
  TempDir dir;
  const std::string fifo = dir.file("tube.png");
  const std::string iff_fifo = dir.file("tube.iff");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(iff_fifo.c_str(), 0600), 0);
  // The path continues after a NUL with ".iff", 5 bytes in all, so the name checked and the name
  // the system would open differ.
  const std::string with_nul = dir.file("x.png") + std::string("\0.iff", 5);
  const std::string not_regular = fifo + " : pas un fichier ordinaire";
  const std::string control = "chemin refusé : il contient un caractère de contrôle (U+0000)";
  struct Call {
    std::string tool;
    nlohmann::json arguments;
    std::string text;
  } calls[] = {
      {"load", {{"path", fifo}}, "fichier : " + not_regular},
      {"amiga_import", {{"path", fifo}}, "fichier : " + not_regular},
      {"auto_cycle", {{"path", fifo}}, "fichier : " + not_regular},
      {"save", {{"path", fifo}}, "image : écriture impossible : " + not_regular},
      {"save", {{"path", iff_fifo}}, "fichier : " + iff_fifo + " : pas un fichier ordinaire"},
      {"load",
       {{"path", "/proc/self/fd/0"}},
       "fichier : /proc/self/fd/0 : pas un fichier ordinaire"},
      {"save", {{"path", with_nul}}, "fichier : " + control},
      {"load", {{"path", with_nul}}, "fichier : " + control},
  };
  // Each call gets its own id, and a final ping proves the server still answers after all the
  // refusals.
  std::string input =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"essai","version":"1"}}})"
      "\n";
  int id = 1;
  for (const Call& c : calls)
    input += nlohmann::json{{"jsonrpc", "2.0"},
                            {"id", id++},
                            {"method", "tools/call"},
                            {"params", {{"name", c.tool}, {"arguments", c.arguments}}}}
                 .dump() +
             "\n";
  input += R"({"jsonrpc":"2.0","id":"fin","method":"ping"})"
           "\n";
  auto r = pixoria::testing::run_child(
      {pixoria::testing::pixoria_binary(), "--mcp-stdio", "--headless"}, input);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  const auto lines = pixoria::testing::lines_of(r.out);
  // One answer per call, plus initialize and the ping.
  ASSERT_EQ(lines.size(), std::size(calls) + 2) << r.out;
  for (size_t i = 0; i < std::size(calls); ++i) {
    const auto result = nlohmann::json::parse(lines[i + 1])["result"];
    EXPECT_EQ(result["isError"], true) << calls[i].tool;
    EXPECT_EQ(result["content"][0]["text"], calls[i].text) << calls[i].tool;
  }
  EXPECT_EQ(lines.back(), R"({"jsonrpc":"2.0","id":"fin","result":{}})");
  // The save refusals left the FIFO as it was, and nothing was written under the name cut short at
  // the NUL.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(fs::exists(dir.file("x.png")));
}
}  // namespace
