// The sprite pose against the stand-ins of the reference tool (a walker on green) and of the edit
// tool (its input inverted): exact command lines, the reference picture on its green margin, the
// work files, the keyed sprite and its preview, and the failure texts.
#include "app/jobs/sprite_pose.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/mcp/tools/jobs.hpp"
#include "core/anim/scene.hpp"
#include "core/engine/color.hpp"
#include "core/formats/codec.hpp"
#include "support/atelier.hpp"
#include "support/mcp_tools.hpp"
#include "support/shell.hpp"

namespace pixoria::jobs {
namespace {

// The tool bodies that read their records and run these jobs.
using namespace mcp;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// This is the fixed opening of the reference tool's prompt; the user's prompt is joined to it
// after ". ".
constexpr std::string_view kBase =
    "16-bit pixel art video game sprite, side view, full body, crisp pixels, plain flat bright "
    "green background (#00ff00), no shadow, no text";

using color::rgba;

// A source sprite on transparency: a dark left half, a pale right half, one half-transparent
// pixel of each side of 128 at the top left.
scene::ScenePicture source_sprite(uint32_t w, uint32_t h) {
  // The picture starts all zero, meaning fully transparent; the loop below leaves a two-pixel
  // transparent border.
  scene::ScenePicture p{w, h, std::vector<uint32_t>(size_t(w) * h, 0)};
  for (uint32_t y = 2; y < h - 2; ++y)
    for (uint32_t x = 2; x < w - 2; ++x)
      p.pixels[size_t(y) * w + x] = x < w / 2 ? rgba(30, 20, 90) : rgba(220, 200, 60);
  // The first two pixels lie in the transparent top row, with alphas 127 and 128 on either side of
  // the keying threshold.
  p.pixels[0] = rgba(200, 0, 0, 127);
  p.pixels[1] = rgba(200, 0, 0, 128);
  return p;
}

// The job's stamp, read from the one raw picture it left.
std::string stamp_of(const fs::path& work) {
  for (const auto& e : fs::directory_iterator(work)) {
    const std::string name = e.path().filename().string();
    // 11 is the length of "pose-brute-", and 15 adds ".png": "pose-brute-42.png" (17 characters)
    // gives substr(11, 2) = "42".
    if (name.starts_with("pose-brute-")) return name.substr(11, name.size() - 15);
  }
  ADD_FAILURE() << "no raw picture";
  return "";
}

struct Atelier {
  test::StandInAtelier stand_in;
  Atelier(bool work = true) {
    // Atelier(false) leaves the work folder uncreated, for the failure cases.
    if (work) fs::create_directories(stand_in.work());
  }
  std::string file(const std::string& name) const { return (stand_in.path() / name).string(); }
};

TEST(SpritePose, NewCharacterFromTheReferenceToolKeyedScaledAndPreviewed) {
  Atelier a;
  SpritePoseParams p;
  p.path = a.file("heros.png");
  p.prompt = "a knight \"Sir\" $(x) \\";
  p.height = 96;
  p.strong_key = true;
  auto r = sprite_pose(p, a.stand_in.workshop());
  ASSERT_TRUE(r) << r.error();
  const std::string stamp = stamp_of(a.stand_in.work());
  const fs::path raw = a.stand_in.work() / ("pose-brute-" + stamp + ".png");
  // Without a source, the reference tool gets the base prompt with the user's prompt verbatim, the
  // name "pose-" plus the stamp, "1", and the size 896x1024.
  EXPECT_THAT(a.stand_in.calls().at(0)["argv"], ElementsAre(std::string(kBase) + ". " + p.prompt,
                                                            "pose-" + stamp, "1", "896", "1024"));
  // The reference tool's own output picture is not left in the references folder.
  EXPECT_FALSE(fs::exists(a.stand_in.path() / "references" / ("pose-" + stamp + "-0.png")));
  EXPECT_EQ(test::capture("identify-im6.q16 -format '%wx%h' '" + raw.string() + "'"), "896x1024");

  auto sprite = scene::load_rgba(p.path);
  ASSERT_TRUE(sprite) << sprite.error();
  EXPECT_EQ(sprite->height, 96u);
  EXPECT_EQ(test::capture("identify-im6.q16 -format '%[channels]' '" + p.path + "'"), "srgba");
  EXPECT_THAT(r->report, MatchesRegex(fmt::format("{} : sprite {}x96 \\(image brute : {}\\) en "
                                                  "[0-9]+ s",
                                                  p.path, sprite->width, raw.string())));
  // No green is left, and the walker's legs stand apart: a keyed gap at the bottom centre.
  for (uint32_t w : sprite->pixels) {
    // Red is the low byte and green the next one. Only pixels that are not fully transparent are
    // checked for green.
    if (w >> 24) {
      EXPECT_FALSE((w & 0xFF) < 60 && ((w >> 8) & 0xFF) > 200) << std::hex << w;
    }
  }
  // The bottom-row pixel at the centre is transparent.
  EXPECT_EQ(sprite->pixels[size_t(95) * sprite->width + sprite->width / 2] >> 24, 0u);

  // Twice the size, the transparent pixels as an opaque checkerboard.
  auto preview = codec::decode(r->preview);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->width, 2 * sprite->width);
  // 96 rows doubled give 192, since preview_factor(96) is 2.
  EXPECT_EQ(preview->height, 192u);
  test::write_bytes(a.file("apercu.png"), r->preview);
  EXPECT_EQ(
      test::capture("identify-im6.q16 -format '%wx%h %[channels]' '" + a.file("apercu.png") + "'"),
      fmt::format("{}x192 srgba", 2 * sprite->width));
  const auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* px = preview->pixels.data() + (size_t(y) * preview->width + x) * 4;
    return rgba(px[0], px[1], px[2], px[3]);
  };
  const uint32_t x = 2 * (sprite->width / 2), y = 190;  // the gap between the legs, doubled
  // The checkerboard uses squares of 8 output pixels. Here y = 190 falls in square 23, and the
  // grey is 90 when x/8 + y/8 is even, otherwise 120.
  const uint8_t grey = (x / 8 + y / 8) % 2 == 0 ? 90 : 120;
  EXPECT_EQ(at(x, y), rgba(grey, grey, grey));
}

TEST(SpritePose, SourceOnItsGreenMarginAndTheModelSizeOfItsShape) {
  struct Case {
    uint32_t w, h;
    std::string width, height;
  };
  for (const Case& c :
       {Case{40, 64, "896", "1024"}, Case{64, 40, "1024", "896"}, Case{64, 64, "896", "1024"}}) {
    SCOPED_TRACE(c.width + "x" + c.height);
    Atelier a;
    ASSERT_TRUE(scene::save_png(source_sprite(c.w, c.h), a.file("source.png")));
    SpritePoseParams p;
    p.path = a.file("pose.png");
    p.prompt = "jumping";
    p.source = a.file("source.png");
    // The model refuses: the reference picture stays to be looked at.
    a.stand_in.set_switches({{"exit", 1}, {"stderr", " refus \n"}});
    auto refused = sprite_pose(p, a.stand_in.workshop());
    ASSERT_FALSE(refused);
    // The tool's standard error is trimmed at both ends: " refus \n" shows as "refus".
    EXPECT_EQ(refused.error(), "génération échouée : refus");
    const std::string stamp = [&] {
      for (const auto& e : fs::directory_iterator(a.stand_in.work()))
        if (e.path().filename().string().starts_with("pose-ref-"))
          return e.path().filename().string().substr(9, e.path().filename().string().size() - 13);
      return std::string();
    }();
    ASSERT_FALSE(stamp.empty());
    const fs::path ref = a.stand_in.work() / ("pose-ref-" + stamp + ".png");
    const fs::path raw = a.stand_in.work() / ("pose-brute-" + stamp + ".png");
    // The edit tool gets the reference, the raw output, the model size, a fixed edit prompt with
    // the user's prompt inside it, then --raw and --keep-comfy.
    EXPECT_THAT(a.stand_in.calls().at(0)["argv"],
                ElementsAre(ref.string(), raw.string(), c.width, c.height,
                            "Edit Picture 1: the same character, same pixel art style, same "
                            "colors and same proportions, on the same plain flat bright green "
                            "background. jumping. Full body visible, side view, no shadow, no "
                            "text.",
                            "--raw", "--keep-comfy"));
    // The reference is the source with a 32-pixel green margin on every side, so 40x64 becomes
    // 104x128.
    EXPECT_EQ(test::capture("identify-im6.q16 -format '%wx%h' '" + ref.string() + "'"),
              fmt::format("{}x{}", c.w + 64, c.h + 64));
    auto shown = scene::load_rgba(ref.string());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, c.w + 64);
    EXPECT_EQ(shown->height, c.h + 64);
    const auto px = [&](uint32_t x, uint32_t y) {
      return shown->pixels[size_t(y) * shown->width + x];
    };
    const uint32_t green = rgba(0, 255, 0);
    EXPECT_EQ(px(0, 0), green);
    EXPECT_EQ(px(32, 32), green);            // alpha 127 shows the green
    EXPECT_EQ(px(33, 32), rgba(200, 0, 0));  // alpha 128 is copied, opaque
    // Pixel (34, 34) is source pixel (2, 2), the first pixel of the dark left half.
    EXPECT_EQ(px(34, 34), rgba(30, 20, 90));

    // Accepted: the reference picture goes, the raw picture stays.
    a.stand_in.set_switches(nlohmann::json::object());
    auto made = sprite_pose(p, a.stand_in.workshop());
    ASSERT_TRUE(made) << made.error();
    size_t refs = 0;
    for (const auto& e : fs::directory_iterator(a.stand_in.work()))
      refs += e.path().filename().string().starts_with("pose-ref-");
    // The successful run deletes its own reference picture, so only the refused run's reference
    // remains.
    EXPECT_EQ(refs, 1u) << "only the refused call's reference stays";
  }
}

TEST(SpritePose, OnlyAPresentTrueFlipMirrors) {
  Atelier a;
  ASSERT_TRUE(scene::save_png(source_sprite(40, 64), a.file("source.png")));
  SpritePoseParams p;
  p.prompt = "walking";
  p.source = a.file("source.png");
  std::vector<scene::ScenePicture> made;
  for (const std::optional<bool> flip :
       {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
    p.flip = flip;
    p.path = a.file("pose-" + std::to_string(made.size()) + ".png");
    auto r = sprite_pose(p, a.stand_in.workshop());
    ASSERT_TRUE(r) << r.error();
    auto sprite = scene::load_rgba(p.path);
    ASSERT_TRUE(sprite);
    made.push_back(*sprite);
  }
  // An unset flip and a false flip give the same sprite; only true mirrors it.
  EXPECT_EQ(made[0], made[1]);
  EXPECT_NE(made[0], made[2]);
  EXPECT_EQ(scene::flip_horizontal(made[0]), made[2]);
}

TEST(SpritePose, FailureTexts) {
  const std::string no_such = "No such file or directory \\(os error 2\\)";
  struct Case {
    bool work;
    bool source;
    std::optional<uint32_t> height;
    nlohmann::json switches;
    std::string error;  // a regex; "@" stands for the workshop's folder
    bool ran;           // a tool was started
  };
  const Case cases[] = {
      {true, false, 16385, {}, "hauteur de sprite trop grande : 16385 \\(16384 au plus\\)", false},
      // Unlike the other jobs, no work folder is made: the first write fails.
      {false, false, std::nullopt, {}, no_such, true},
      {false, true, std::nullopt, {}, "@/work/pose-ref-[0-9]+\\.png : .+", false},
      // Without a source only the reference tool's standard error is shown.
      {true,
       false,
       std::nullopt,
       {{"write", false}, {"stdout", "voici pourquoi\n"}, {"stderr", "  pas de GPU \n"}},
       "génération échouée : pas de GPU",
       true},
      {true, false, std::nullopt, {{"exit", 3}}, "génération échouée : ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Atelier a(c.work);
    ASSERT_TRUE(scene::save_png(source_sprite(8, 8), a.file("source.png")));
    // A case with no switches gets an empty object, which resets anything left from before.
    a.stand_in.set_switches(c.switches.is_null() ? nlohmann::json::object() : c.switches);
    SpritePoseParams p;
    p.path = a.file("s.png");
    p.prompt = "x";
    p.height = c.height;
    if (c.source) p.source = a.file("source.png");
    auto r = sprite_pose(p, a.stand_in.workshop());
    ASSERT_FALSE(r);
    std::string pattern = c.error;
    if (const size_t at = pattern.find('@'); at != std::string::npos)
      pattern.replace(at, 1, a.stand_in.path().string());
    EXPECT_THAT(r.error(), MatchesRegex(pattern));
    EXPECT_EQ(a.stand_in.calls().empty(), !c.ran);
    // No failure writes the sprite file.
    EXPECT_FALSE(fs::exists(p.path));
  }
  SpritePoseParams p;
  p.path = "s.png";
  p.source = "/nulle/part.png";
  Atelier a;
  auto unreadable = sprite_pose(p, a.stand_in.workshop());
  ASSERT_FALSE(unreadable);
  // rfind(..., 0) == 0 means the error starts with the source's path.
  EXPECT_EQ(unreadable.error().rfind("/nulle/part.png : ", 0), 0u) << unreadable.error();
  EXPECT_EQ(sprite_pose(p, test::no_workshop("pas d'atelier")).error(), "pas d'atelier");
}

TEST(SpritePose, PreviewFactorOfTheHeight) {
  struct Case {
    uint32_t height, factor;
  };
  // The factor is the largest one between 1 and 4 that keeps height*factor at or below 256. So
  // 64*4 = 256, 85*3 = 255, 86*3 = 258 drops to 2, and 129*2 = 258 drops to 1; height 0 takes the
  // top factor, 4.
  for (const Case c : {Case{0, 4},
                       {1, 4},
                       {40, 4},
                       {64, 4},
                       {65, 3},
                       {85, 3},
                       {86, 2},
                       {96, 2},
                       {128, 2},
                       {129, 1},
                       {256, 1},
                       {300, 1}})
    EXPECT_EQ(preview_factor(c.height), c.factor) << c.height;
}

TEST(SpritePoseTool, TheReportThenThePreviewOrTheErrorAlone) {
  Atelier a;
  auto ok = sprite_pose_body(
      test::record<SpritePoseParams>({{"path", a.file("s.png")}, {"prompt", "a cat"}}),
      a.stand_in.workshop());
  ASSERT_FALSE(test::is_error(ok)) << test::text_of(ok);
  // On success the answer has the report text first, then the preview image.
  ASSERT_EQ(ok.content.size(), 2u);
  EXPECT_THAT(test::text_of(ok), ::testing::StartsWith(a.file("s.png") + " : sprite "));
  EXPECT_EQ(std::get<ImageContent>(ok.content[1]).mime_type, "image/png");
  auto refused = sprite_pose_body(
      test::record<SpritePoseParams>({{"path", "s.png"}, {"prompt", "x"}, {"height", 20000}}),
      a.stand_in.workshop());
  EXPECT_TRUE(test::is_error(refused));
  // A refused height gives the error text alone, with no image.
  EXPECT_EQ(refused.content.size(), 1u);
}

}  // namespace
}  // namespace pixoria::jobs
