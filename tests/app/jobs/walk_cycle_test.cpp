// The walk cycle against the stand-in of the edit tool (a walker on green for the pose prompts,
// the scenery the test names for "Remove ..."): exact command lines, the ComfyUI rules, the
// report of each walk, the abandon when the page changes, and the tool's GIF judged by gifsicle.
#include "app/jobs/walk_cycle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/mcp/tools/jobs.hpp"
#include "support/atelier.hpp"
#include "support/mcp_tools.hpp"
#include "support/shell.hpp"

namespace pixoria::jobs {
namespace {

// The tool bodies that read their records and run these jobs.
using namespace mcp;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Register of the character's red block. The grey bands run from 46 up to 142 on every channel, so
// 40 (red 200, green and blue 40) differs from every background register.
constexpr uint8_t kFigure = 40;
// Read as x, y, width, height, as the small-zone refusals at the end imply: columns 30..69 and
// rows 90..159, enclosing the block at columns 40..60 and rows 100..150 with room around it.
const std::array<int32_t, 4> kZone = {30, 90, 40, 70};

// A lores page of grey registers 1..17; plain: register 1 everywhere, else one band of 16 rows
// per register. The character, a red block of 21x51, stands in the zone unless `empty`.
std::shared_ptr<SharedState> walker_page(bool plain, bool empty = false) {
  // The grey ramp below writes the three channels of registers 1..17. Register r gets 40 + 6r, so
  // r = 1 gives 46 and r = 17 gives 142.
  auto state = test::lores();
  auto doc = state->document.lock();
  for (int r = 1; r <= 17; ++r)
    for (int c = 0; c < 3; ++c) doc->palette[size_t(3 * r + c)] = uint8_t(40 + 6 * r);
  doc->palette[3 * kFigure] = 200;
  doc->palette[3 * kFigure + 1] = doc->palette[3 * kFigure + 2] = 40;
  // Banded page: row y takes register 1 + y/16, so rows 0..15 use 1 and rows 240..255 use 16. This
  // gives the cut-out a background that is not a single colour.
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 320; ++x) doc->page.set_index(x, y, plain ? 1 : uint8_t(1 + y / 16));
  if (!empty)
    for (uint32_t y = 100; y <= 150; ++y)
      for (uint32_t x = 40; x <= 60; ++x) doc->page.set_index(x, y, kFigure);
  // The page is changed behind the document's own drawing calls, so the revision is bumped by
  // hand, as the drawing in the abandon test does too.
  ++doc->revision;
  return state;
}

// The page's scenery without the character, as the model is pretended to answer it.
std::string write_scenery(const test::StandInAtelier& atelier) {
  // Same banded page with no block. Its full 320x256 PNG, at its own size, is the answer handed
  // back for the "Remove the character" prompt through the "scenery" switch.
  auto scenery = walker_page(false, true);
  auto doc = scenery->document.lock();
  const std::string path = (atelier.path() / "decor-attendu.png").string();
  EXPECT_TRUE(Document::zone_png(doc->page, doc->palette, path, 0, 0, 320, 256, 320, 256));
  return path;
}

// Only the trailing switches of one recorded call are kept, so cases can compare just the server
// flags.
std::vector<std::string> flags_of(const nlohmann::json& call) {
  const auto argv = call["argv"].get<std::vector<std::string>>();
  return {argv.begin() + 6, argv.end()};  // after in out W H prompt --raw
}

using Flags = std::vector<std::string>;

// Tail shared by the model prompt and every pose prompt, asserted verbatim in the first walk test.
constexpr std::string_view kKeep =
    "Keep exactly the same character, same face, same proportions, same outfit, same colors, "
    "same size and the same retro pixel-art style. Keep every accessory, weapon and carried "
    "object exactly where it is in Picture 1. Plain flat pure green background (#00ff00), no "
    "shadow, no ground, no text.";

// Pose i of n takes phase floor(8i/n). For n = 3 that gives 0, floor(8/3) = 2 and floor(16/3) = 5.
TEST(WalkPosePhases, PoseIOfNTakesPhaseIx8OverN) {
  EXPECT_THAT(walk_pose_phases(8), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
  EXPECT_THAT(walk_pose_phases(4), ElementsAre(0, 2, 4, 6));
  EXPECT_THAT(walk_pose_phases(3), ElementsAre(0, 2, 5));
  EXPECT_THAT(walk_pose_phases(2), ElementsAre(0, 4));
}

// On a plain background no removal call is made. The first call turns the cut-out into the model
// sheet, and each later pose is edited from that sheet.
TEST(WalkCycle, PlainBackgroundCallsTheModelThenThePosesAndMakesOneUndoStep) {
  test::StandInAtelier atelier;
  auto state = walker_page(true);
  // Copy of the page before the job, compared after one undo to prove the whole cycle is a single
  // step.
  const Surface before = state->document.lock()->page;
  WalkRequest request;
  request.region = kZone;
  request.poses = 2;
  request.description = "a knight";
  auto r = walk_cycle(*state, request, atelier.workshop());
  ASSERT_TRUE(r) << r.error();
  const auto calls = atelier.calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::string argv0 = calls[0]["argv"][0];
  // The stamp sits between the last '-' and ".png". For "a-123.png" the '-' is at 1 and the size
  // is 9, so the length is 9 - 1 - 5 = 3, giving "123".
  const std::string stamp = argv0.substr(argv0.rfind('-') + 1, argv0.size() - argv0.rfind('-') - 5);
  const auto work = [&](const std::string& prefix) {
    return (atelier.work() / (prefix + "-" + stamp + ".png")).string();
  };
  // The first call keeps the server up for the next one. The default switches never start it, so
  // the last call carries no flag.
  EXPECT_THAT(
      calls[0]["argv"],
      ElementsAre(work("marche-perso"), work("marche-modele"), "512", "576",
                  "Edit Picture 1. Show a knight from Picture 1 seen exactly from the side, "
                  "facing right, full body, walking. CONTACT pose with the NEAR leg "
                  "forward: legs wide apart, the near leg straight forward with its heel "
                  "touching the ground, the far leg straight behind on its toes, far arm "
                  "swinging forward, near arm back. One single character, centered. " +
                      std::string(kKeep),
                  "--raw", "--keep-comfy"));
  EXPECT_THAT(calls[1]["argv"],
              ElementsAre(work("marche-modele"), work("marche-pose2"), "512", "576",
                          "Edit Picture 1. Change only the pose of the character: CONTACT pose "
                          "with the FAR leg forward: legs wide apart, the far leg straight forward "
                          "with its heel touching the ground, the near leg straight behind on its "
                          "toes, near arm swinging forward, far arm back. Walking to the right, "
                          "seen exactly from the side. " +
                              std::string(kKeep),
                          "--raw"));
  // The character's box, two pixels around it, enlarged without blur: 55 rows made 512.
  EXPECT_THAT(test::capture("identify-im6.q16 -format '%wx%h' '" + work("marche-perso") + "'"),
              MatchesRegex("232x51[12]"));
  // Unlike the cut-out, whose width follows its 25:55 aspect (about 232), the pose comes back at
  // exactly the requested 512x576.
  EXPECT_EQ(test::capture("identify-im6.q16 -format '%wx%h' '" + work("marche-pose2") + "'"),
            "512x576");
  // Height 55: an advance of round(3.85) = 4, four rounds of the two poses to cross the page.
  EXPECT_THAT(*r, MatchesRegex("cycle de marche : 2 poses \\(8 images, 4 tour\\(s\\)\\), "
                               "personnage 25x55, avancée 4 px/image, décor uni — [0-9]+ s\nposes "
                               ": " +
                               atelier.work().string() + "/marche-\\*-" + stamp + "\\.png"));
  // Two poses over four rounds make the eight frames, played at 10 frames a second. A single undo
  // removes them all and restores the page.
  auto doc = state->document.lock();
  EXPECT_EQ(doc->animation().size(), 8u);
  EXPECT_EQ(doc->fps, 10.0f);
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->page, before);
  EXPECT_EQ(doc->animation().size(), 1u);
}

// Every call but the last gets --keep-comfy. The last gets --stop-comfy only when the job itself
// started the server, that is, the comfy switch is on and the marker file did not already exist.
TEST(WalkCycle, ComfyServerKeptBetweenCallsAndStoppedOnlyWhenTheJobStartedIt) {
  struct Case {
    bool plain;
    uint32_t poses;
    bool comfy;            // the stand-in pretends to start the server
    bool already_running;  // ... unless it runs already
    std::vector<Flags> flags;
  };
  const Case cases[] = {
      {true, 2, false, false, {{"--keep-comfy"}, {}}},
      {true, 2, true, false, {{"--keep-comfy"}, {"--stop-comfy"}}},
      {true, 2, true, true, {{"--keep-comfy"}, {}}},
      {true, 3, true, false, {{"--keep-comfy"}, {"--keep-comfy"}, {"--stop-comfy"}}},
      {false, 2, true, false, {{"--keep-comfy"}, {"--keep-comfy"}, {"--stop-comfy"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "plain " << c.plain << ", " << c.poses << " poses, comfy "
                                      << c.comfy << ", running " << c.already_running);
    test::StandInAtelier atelier;
    // This marker file stands for a server that is already up. Its presence after the job tells
    // whether the server was left running.
    const fs::path running = atelier.path() / "comfy.running";
    if (c.already_running) std::ofstream(running) << "";
    atelier.set_switches({{"comfy", c.comfy}, {"scenery", write_scenery(atelier)}});
    auto state = walker_page(c.plain);
    WalkRequest request;
    request.region = kZone;
    request.poses = c.poses;
    auto r = walk_cycle(*state, request, atelier.workshop());
    ASSERT_TRUE(r) << r.error();
    // A banded page adds the removal call in front of the model and poses. That is why the
    // non-plain case makes three calls for two poses.
    EXPECT_THAT(*r, HasSubstr(c.plain ? "décor uni" : "décor nettoyé par l'IA"));
    std::vector<Flags> flags;
    for (const auto& call : atelier.calls()) flags.push_back(flags_of(call));
    EXPECT_EQ(flags, c.flags);
    if (!c.plain) {
      EXPECT_THAT(atelier.calls()[0]["argv"][4].get<std::string>(),
                  ::testing::StartsWith("Edit Picture 1. Remove the character completely"));
      // The removal prompt works on the whole scene at 1024x816, not the 512x576 of the pose
      // calls.
      EXPECT_EQ(atelier.calls()[0]["argv"][2], "1024");
      EXPECT_EQ(atelier.calls()[0]["argv"][3], "816");
    }
    // The server runs on afterwards only when it ran before the job.
    EXPECT_EQ(fs::exists(running), c.comfy && c.already_running);
  }
}

// The page has no block and the returned scenery equals it, so nothing differs inside the zone.
// With the comfy switch on, the job's only other call is the pkill that stops the server it
// started.
TEST(WalkCycle, NothingToCutOutStopsTheServerTheJobStarted) {
  for (const bool comfy : {true, false}) {
    SCOPED_TRACE(comfy);
    test::StandInAtelier atelier;
    // The scenery the model answers is the page itself: nothing stands out of it.
    atelier.set_switches({{"comfy", comfy}, {"scenery", write_scenery(atelier)}});
    auto state = walker_page(false, true);
    WalkRequest request;
    request.region = kZone;
    auto r = walk_cycle(*state, request, atelier.workshop());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "personnage introuvable dans la zone (rien ne se détache du décor)");
    const auto calls = atelier.calls();
    ASSERT_EQ(calls.size(), comfy ? 2u : 1u);
    if (comfy) {
      EXPECT_EQ(calls[1]["tool"], "pkill");
      EXPECT_THAT(calls[1]["argv"], ElementsAre("-f", "qwen-image-2.1/ComfyUI/main.py"));
    }
    // The failed job leaves no undo step behind.
    EXPECT_TRUE(state->document.lock()->undo_stack.empty());
  }
}

// The advance sign follows the direction. An advance of 0 needs a single round of the two poses,
// while -12.5 to the left takes three rounds (six frames).
TEST(WalkCycle, DirectionAndAdvanceOfEachWalk) {
  struct Case {
    bool left;
    std::optional<float> advance;
    std::string words;  // "<frames> images, <rounds> tour(s)), ..., avancée <advance>"
  };
  const Case cases[] = {
      {false, std::nullopt, "8 images, 4 tour\\(s\\)\\), personnage 25x55, avancée 4 "},
      // Left of the page: 12.5 + 50 = 62.5 pixels to go, at 8 a round.
      {true, std::nullopt, "8 images, 4 tour\\(s\\)\\), personnage 25x55, avancée -4 "},
      {false, 0.0f, "2 images, 1 tour\\(s\\)\\), personnage 25x55, avancée 0 "},
      {true, -12.5f, "6 images, 3 tour\\(s\\)\\), personnage 25x55, avancée -12.5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    test::StandInAtelier atelier;
    auto state = walker_page(true);
    WalkRequest request;
    request.region = kZone;
    request.poses = 2;
    request.left = c.left;
    request.advance = c.advance;
    auto r = walk_cycle(*state, request, atelier.workshop());
    ASSERT_TRUE(r) << r.error();
    EXPECT_THAT(*r, MatchesRegex("cycle de marche : 2 poses \\(" + c.words + "px/image.*"));
  }
}

// The second lambda draws during the model call. The job must then refuse to write its frames over
// the changed page.
TEST(WalkCycle, OnePixelDrawnWhileTheModelRunsAbandonsTheCycle) {
  test::StandInAtelier atelier;
  auto state = walker_page(true);
  WalkRequest request;
  request.region = kZone;
  request.poses = 2;
  auto r = test::while_the_model_runs(
      atelier, {}, [&] { return walk_cycle(*state, request, atelier.workshop()); },
      [&] {
        auto doc = state->document.lock();
        doc->page.set_index(5, 5, 9);
        ++doc->revision;
      });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "la page a changé pendant la génération : cycle abandonné");
  auto doc = state->document.lock();
  // The user's pixel survives, and no undo step or extra frame was added.
  EXPECT_EQ(doc->page.index_at(5, 5), 9);
  EXPECT_TRUE(doc->undo_stack.empty());
  EXPECT_EQ(doc->animation().size(), 1u);
}

// With frames 2 the tool reports eight images, as two poses over four rounds do. The GIF is three
// times 320x256, giving 960x768, with a 0.10 s delay for 10 frames a second.
TEST(WalkCycleTool, GifOfTheFramesThreeTimesLargerAtTenPerSecond) {
  test::StandInAtelier atelier;
  auto state = walker_page(true);
  const std::string gif = (atelier.path() / "marche.gif").string();
  nlohmann::json args = {{"region", kZone}, {"frames", 2}, {"gif", gif}};
  auto ok = walk_cycle_body(*state, test::record<WalkParams>(args), atelier.workshop());
  ASSERT_FALSE(test::is_error(ok)) << test::text_of(ok);
  ASSERT_EQ(ok.content.size(), 2u);
  EXPECT_THAT(test::text_of(ok), ::testing::EndsWith("\nGIF : " + gif));
  const std::string info = test::capture("gifsicle --info '" + gif + "'");
  EXPECT_THAT(info, HasSubstr(" 8 images"));
  EXPECT_THAT(info, HasSubstr("logical screen 960x768"));
  EXPECT_THAT(info, HasSubstr("delay 0.10s"));

  // A GIF path in a folder that does not exist still leaves the walk a success, and the failure is
  // only reported in the text.
  args["gif"] = (atelier.path() / "absent" / "m.gif").string();
  auto no_gif = walk_cycle_body(*state, test::record<WalkParams>(args), atelier.workshop());
  ASSERT_FALSE(test::is_error(no_gif)) << test::text_of(no_gif);
  EXPECT_THAT(test::text_of(no_gif), HasSubstr("\nGIF impossible : "));

  // A width of 3 or a height of 3 is refused before any call is made.
  for (const auto& region : {std::array<int32_t, 4>{0, 0, 3, 50}, {0, 0, 50, 3}}) {
    auto small =
        walk_cycle_body(*state, test::record<WalkParams>({{"region", region}}), atelier.workshop());
    EXPECT_TRUE(test::is_error(small));
    EXPECT_EQ(test::text_of(small), "zone trop petite");
  }
}

}  // namespace
}  // namespace pixoria::jobs
