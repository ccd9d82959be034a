// Painting from a reference and the speedpaint video (through the real ffmpeg, judged by
// ffprobe): radii, frame budgets, batches, undo, determinism and the frame folder.
#include "app/jobs/painting.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "app/mcp/tools/jobs.hpp"
#include "core/anim/painterly.hpp"
#include "core/formats/codec.hpp"
#include "support/files.hpp"
#include "support/mcp_tools.hpp"
#include "support/shell.hpp"

namespace pixoria::jobs {
namespace {

// The tool bodies that read their records and run these jobs.
using namespace mcp;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// A reference picture: a warm gradient with a dark disc.
std::string reference(const test::TempDir& dir, uint32_t w = 96, uint32_t h = 64) {
  // The picture is packed RGB, three bytes a pixel, row after row; the size_t cast keeps w*h*3
  // from being worked out in 32 bits.
  std::vector<uint8_t> px(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (size_t(y) * w + x) * 3;
      // A pixel is in the disc when its squared distance from the centre is below (h/3)^2. The
      // sums are in double, so columns left of the centre give negative offsets instead of
      // wrapping round. For the default 96x64 picture the disc has a radius of about 21.3 around
      // (48, 32).
      const bool disc = (x - w / 2.0) * (x - w / 2.0) + (y - h / 2.0) * (y - h / 2.0) < h * h / 9.0;
      // Outside the disc, red rises with x through integer division: at x = 95 of 96, 200*95/96 =
      // 197, plus 40 gives 237. Blue rises the same way down y, starting from 0.
      p[0] = disc ? 20 : uint8_t(200 * x / w + 40);
      p[1] = disc ? 30 : uint8_t(120);
      p[2] = disc ? 90 : uint8_t(200 * y / h);
    }
  const std::string path = dir.file("ref.png");
  // This is EXPECT rather than ASSERT because an ASSERT cannot sit in a function that returns a
  // value; a failed save still returns the path, and the caller then fails when it reads it.
  EXPECT_TRUE(codec::save_file(codec::ImageView(w, h, 3, px), path));
  return path;
}

// Each call makes a fresh shared state, so runs compared with each other start from the same blank
// page and an empty undo stack.
std::shared_ptr<SharedState> pc_page(uint32_t w, uint32_t h) {
  return SharedState::create(Document(ScreenMode::Pc, w, h));
}

size_t messages_starting(SharedState& state, std::string_view prefix) {
  // The count runs while the messages lock is held, so it sees one consistent list of lines.
  auto m = state.messages.lock();
  return size_t(std::count_if(m->begin(), m->end(),
                              [&](const std::string& l) { return l.starts_with(prefix); }));
}

TEST(PaintFromReference, DefaultRadii) {
  std::vector<std::string> shown;
  // The radii are shown to one decimal so the check does not hang on float rounding.
  for (float r : default_radii(320, 256)) shown.push_back(fmt::format("{:.1f}", r));
  // For a 320x256 page, each of the first five radii is about half the one before (6.7, 3.3, 1.7,
  // 0.8, 0.4). A sixth radius, 1.2, closes the list.
  EXPECT_THAT(shown, ElementsAre("6.7", "3.3", "1.7", "0.8", "0.4", "1.2"));
}

TEST(PaintFromReference, SameSeedSamePaintingInOneUndoStep) {
  test::TempDir dir;
  const std::string ref = reference(dir);
  Surface painted[2];
  for (Surface& out : painted) {
    auto state = pc_page(96, 64);
    const Surface before = state->document.lock()->page;
    // Both runs use seed 42, and the two options before it stay unset.
    auto r = paint_from_reference(*state, ref, std::vector<float>{8.0f, 3.0f}, std::nullopt,
                                  std::nullopt, 42);
    ASSERT_TRUE(r) << r.error();
    // The report gives the total and the time, then one line per radius in the order given. The
    // first radius must lay at least one touch; the finer one may lay none.
    EXPECT_THAT(*r, MatchesRegex("[0-9]+ touches de pinceau en [0-9]+\\.[0-9] s\n"
                                 "pinceau 8\\.0 px : [1-9][0-9]* touches\n"
                                 "pinceau 3\\.0 px : [0-9]+ touches"));
    auto doc = state->document.lock();
    out = doc->page;
    EXPECT_NE(out, before);
    // One undo brings the whole painting back, so the job is a single undo step however many
    // batches it painted.
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->page, before);
  }
  // The same seed, reference and blank page give identical pixels across separate states.
  EXPECT_EQ(painted[0], painted[1]);
}

TEST(PaintFromReference, BatchesOfFourHundredStrokes) {
  test::TempDir dir;
  auto state = pc_page(200, 160);
  const uint64_t revision = state->document.lock()->revision;
  // Radius 4 on 200x160: 50x40 cells, each far from the reference on a black page.
  auto r =
      paint_from_reference(*state, reference(dir), std::vector<float>{4.0f}, 0.0f, uint64_t{0}, 1);
  ASSERT_TRUE(r) << r.error();
  // With radius 4, the page splits into 200/4 by 160/4 = 2000 cells, one stroke each.
  EXPECT_THAT(*r, HasSubstr("pinceau 4.0 px : 2000 touches"));
  // With batches of 400 strokes, 2000 strokes make five batches. Each batch posts one message and
  // raises the document revision by one.
  EXPECT_EQ(messages_starting(*state, "peinture : pinceau 4 px"), 5u);
  EXPECT_EQ(state->document.lock()->revision, revision + 5);
}

// The job searches each pass on a copy of the page outside the lock: its painting is still the
// one of each pass searched on the page as it stands, painted in list order, batch after batch.
TEST(PaintFromReference, PaintsThePassesOfThePageAsItStands) {
  test::TempDir dir;
  const std::string ref = reference(dir, 200, 160);
  auto state = pc_page(200, 160);
  Surface page = state->document.lock()->page;
  const Palette palette = state->document.lock()->palette;
  const std::vector<float> radii{5.0f, 3.0f};
  auto r = paint_from_reference(*state, ref, radii, 0.0f, uint64_t{0}, 7);
  ASSERT_TRUE(r) << r.error();

  // The code below replays the job by hand with the same seed, reference and starting page. The
  // job's report and final page must match this replay exactly.
  const auto model = painterly::load_reference(ref, 200, 160);
  ASSERT_TRUE(model) << model.error();
  // A single random state runs through every pass and every stroke, so the result depends on the
  // order of both.
  uint64_t rng = painterly::seed_state(7);
  std::string counts;
  for (const float radius : radii) {
    // Each pass blurs the reference by half its radius, but never below 0.6: 2.5 for radius 5, 1.5
    // for radius 3.
    const auto blurred = painterly::blur_reference(*model, std::max(radius * 0.5f, 0.6f));
    // Each pass searches strokes on the page as the earlier passes left it, with the same 0.0f the
    // job was given.
    const auto strokes = painterly::layer_strokes(page, palette, blurred, radius, 0.0f, rng);
    counts += fmt::format("\npinceau {:.1f} px : {} touches", radius, strokes.size());
    for (const auto& stroke : strokes) painterly::paint_brush_stroke(page, palette, stroke, rng);
  }
  EXPECT_THAT(*r, HasSubstr(counts));
  // Radius 5 on 200x160 makes 40 by 32 cells, which take four batches: 400, 400, 400 and 80.
  EXPECT_EQ(messages_starting(*state, "peinture : pinceau 5 px"), 4u);  // 1280 strokes
  EXPECT_EQ(state->document.lock()->page, page);
}

TEST(PaintFromReference, UnreadableReferenceAndEmptyRadii) {
  test::TempDir dir;
  auto state = pc_page(64, 64);
  auto bad = paint_from_reference(*state, dir.file("absent.png"), std::nullopt, std::nullopt,
                                  std::nullopt, 0);
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error(), StartsWith("référence illisible : "));
  // A reference that cannot be read fails before the document is touched, so nothing goes on the
  // undo stack.
  EXPECT_TRUE(state->document.lock()->undo_stack.empty());
  auto none = paint_from_reference(*state, reference(dir), std::vector<float>{}, std::nullopt,
                                   std::nullopt, 0);
  ASSERT_TRUE(none);
  // An empty list of radii is no error: it paints nothing, yet it still leaves one undo entry.
  EXPECT_THAT(*none, MatchesRegex("0 touches de pinceau en [0-9]+\\.[0-9] s\n"));
  EXPECT_EQ(state->document.lock()->undo_stack.size(), 1u);
}

TEST(Speedpaint, FrameBudgets) {
  struct Case {
    float seconds;
    std::vector<uint64_t> budgets;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The first budget grows by six frames a second (6 at 1 s, 144 at 24 s). Zero and negative
  // lengths fall to one frame per phase, and an infinite length still gives finite budgets.
  const Case cases[] = {
      {24, {144, 57, 57, 86, 100, 100, 100}},
      {0, {1, 1, 1, 1, 1, 1, 1}},
      {-5, {1, 1, 1, 1, 1, 1, 1}},
      {1, {6, 2, 2, 3, 4, 4, 4}},
      {inf, {21600, 8640, 8640, 12960, 15120, 15120, 15120}},
  };
  for (const Case& c : cases) EXPECT_EQ(speedpaint_budgets(c.seconds), c.budgets) << c.seconds;
  // The "%" in the folder name is doubled so ffmpeg reads it literally in its image-sequence
  // pattern; the frames themselves are numbered on five digits.
  EXPECT_EQ(frame_pattern("/tmp/fr%ames"), "/tmp/fr%%ames/f%05d.png");
}

// "codec,width,height,pix_fmt,rate,frames" of the video's first stream.
std::string probe(const std::string& video) {
  // -count_frames makes ffprobe decode the stream, so nb_read_frames is the real frame count;
  // csv=p=0 drops the section name. The path is single-quoted for the shell.
  return test::capture(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames -of csv=p=0 '" +
      video + "'");
}

class SpeedpaintVideo : public ::testing::Test {
 protected:
  // A temporary folder whose name holds "%": ffmpeg's input pattern must escape it.
  void SetUp() override {
    // The "%" folder lives inside the test's temporary folder, so it goes away with it.
    tmp_ = dir_.path() / "t%mp";
    std::filesystem::create_directories(tmp_);
    // This overwrites any TMPDIR so the job's frame folder lands under tmp_. TearDown unsets it
    // again so later tests do not inherit it.
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override { unsetenv("TMPDIR"); }
  // This is the frame folder the job is expected to use: one per user id and per process, under
  // TMPDIR.
  std::filesystem::path frames() const {
    return tmp_ / fmt::format("orvanel-studio-{}", geteuid()) /
           fmt::format("pixoria-speedpaint-{}", getpid());
  }
  test::TempDir dir_;
  std::filesystem::path tmp_;
};

TEST_F(SpeedpaintVideo, EveryFrameFileIsInTheVideoAndOneUndoBringsThePageBack) {
  auto state = SharedState::create(Document(ScreenMode::PalLores, 320, 256));
  const Surface before = state->document.lock()->page;
  const std::string ref = reference(dir_);
  size_t counted[2];
  const float seconds[2] = {2.0f, 1.0f};  // the second, shorter run holds only its own frames
  for (int run = 0; run < 2; ++run) {
    const std::string video = dir_.file(fmt::format("-v{}.mp4", run));
    // The job renders a 1280x720 video and resizes the page to 128x72.
    auto r = speedpaint(*state, ref, video, seconds[run], 128, 72);
    ASSERT_TRUE(r) << r.error();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        *r, m,
        std::regex("speedpaint : ([0-9]+) images \\(([0-9.]+) s de vidéo\\), [1-9][0-9]* traits "
                   "et touches, fabriqué en [0-9]+ s → (.*)")))
        << *r;
    counted[run] = std::stoul(m[1]);
    // The length shown is the frame count at 30 frames a second: 60 frames give "2.0".
    EXPECT_EQ(m[2], fmt::format("{:.1f}", double(counted[run]) / 30));
    EXPECT_EQ(m[3], video);
    EXPECT_EQ(probe(video), fmt::format("h264,1280,720,yuv420p,30/1,{}\n", counted[run]));
    // After a successful run the frame folder is gone.
    EXPECT_FALSE(std::filesystem::exists(frames()));
  }
  // The one-second run stays under the bound reckoned from its own budgets, and below the count of
  // the two-second run.
  EXPECT_LE(counted[1], 1u + 30 * 9 / 10 + 60);
  EXPECT_LT(counted[1], counted[0]);
  auto doc = state->document.lock();
  // The runs leave the page in RGBA at the requested width.
  EXPECT_TRUE(doc->page.is_rgba());
  EXPECT_EQ(doc->page.width(), 128u);
  ASSERT_TRUE(doc->undo());  // the second run
  ASSERT_TRUE(doc->undo());  // the first
  EXPECT_EQ(doc->page, before);
}

TEST_F(SpeedpaintVideo, MissingFfmpegLeavesTheFramesAndFfmpegsOwnErrorIsShown) {
  auto state = pc_page(32, 32);
  const std::string ref = reference(dir_);
  // This runner swaps in a program name that does not exist, so starting ffmpeg fails the way a
  // missing install would.
  const Runner absent = [](std::vector<std::string> argv, const platform::process::TimeLimit&) {
    argv[0] = "pixoria-absent-ffmpeg";
    return platform::process::run(argv);
  };
  auto r = speedpaint(*state, ref, dir_.file("v.mp4"), 0.0f, 32, 32, absent);
  ASSERT_FALSE(r);
  // The failure to start is reported as ffmpeg not found, followed by the system's own text.
  EXPECT_EQ(r.error(), "ffmpeg introuvable : No such file or directory (os error 2)");
  // When ffmpeg cannot be started, the frames stay on disk; the first one, f00000.png, is a full
  // 1280x720 frame.
  EXPECT_EQ(test::capture("identify-im6.q16 -format '%wx%h' '" + (frames() / "f00000.png").string() +
                          "'"),
            "1280x720");
  const Runner refusing = [](std::vector<std::string> argv, const platform::process::TimeLimit&) {
    // The last argument is the output, passed with a "file:" prefix. Pointing it into a missing
    // folder makes the real ffmpeg fail with its own message.
    argv.back() = "file:/nonexistent-folder/v.mp4";
    return platform::process::run(argv);
  };
  auto failed = speedpaint(*state, ref, dir_.file("v.mp4"), 0.0f, 32, 32, refusing);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), StartsWith("ffmpeg : "));
  EXPECT_THAT(failed.error(), HasSubstr("nonexistent-folder"));
  auto unreadable = speedpaint(*state, dir_.file("absent.png"), dir_.file("v.mp4"), 0.0f, 32, 32);
  ASSERT_FALSE(unreadable);
  // Unlike paint_from_reference, the speedpaint does not report an unreadable reference with the
  // "référence" prefix.
  EXPECT_THAT(unreadable.error(), ::testing::Not(StartsWith("référence")));
}

// ffmpeg writes a temporary beside the output, which replaces the output only once ffmpeg has
// succeeded: an earlier video stays whole through a failed run, and an output that is no
// regular file is refused before the page changes.
TEST_F(SpeedpaintVideo, AnEarlierVideoStaysWholeWhenFfmpegFails) {
  auto state = pc_page(32, 32);
  const std::string ref = reference(dir_);
  const std::string video = dir_.file("v.mp4");
  const std::vector<uint8_t> old(4096, 7);
  test::write_bytes(video, old);
  const auto mode = std::filesystem::status(video).permissions();
  std::string given;
  // An ffmpeg that writes part of the video, then fails.
  const Runner failing = [&](const std::vector<std::string>& argv,
                             const platform::process::TimeLimit&)
      -> std::expected<platform::process::Output, std::string> {
    // Stripping "file:" gives the path ffmpeg was told to write. The checks below show it is a
    // temporary file, not the video itself.
    given = argv.back().substr(std::string_view("file:").size());
    test::write_bytes(given, std::vector<uint8_t>(100, 1));
    platform::process::Output out;
    out.exit_code = 1;
    // The message names the temporary file; the job is expected to hand it back naming the final
    // video instead.
    out.err = "disque plein en écrivant " + given + "\n";
    return out;
  };
  auto failed = speedpaint(*state, ref, video, 0.0f, 32, 32, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "ffmpeg : disque plein en écrivant " + video + "\n");
  // The earlier 4096 bytes survive the failed run untouched.
  EXPECT_EQ(test::read_bytes(video), old);
  EXPECT_EQ(std::filesystem::path(given).parent_path(), dir_.path());
  EXPECT_EQ(std::filesystem::path(given).extension(), ".mp4");
  // The partial temporary file is deleted after the failure.
  EXPECT_FALSE(std::filesystem::exists(given));

  auto made = speedpaint(*state, ref, video, 0.0f, 32, 32);
  ASSERT_TRUE(made) << made.error();
  EXPECT_THAT(probe(video), StartsWith("h264,1280,720,"));
  // The new video keeps the permissions of the file it replaced.
  EXPECT_EQ(std::filesystem::status(video).permissions(), mode);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // Only the reference, the temporary folder and the video are left beside the output: no
  // temporary file remains.
  EXPECT_THAT(left, ElementsAre("ref.png", "t%mp", "v.mp4"));

  const std::string fifo = dir_.file("f.mp4");
  // A named pipe is not a regular file. If the refusal did not come first, the failing runner
  // would be called.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const uint64_t revision = state->document.lock()->revision;
  auto refused = speedpaint(*state, ref, fifo, 0.0f, 32, 32, failing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "fichier : " + fifo + " : pas un fichier ordinaire");
  // The refusal comes before any painting, so the revision is unchanged.
  EXPECT_EQ(state->document.lock()->revision, revision);
}

TEST(PaintingTools, SpeedpaintAnswersTextOnly) {
  auto state = pc_page(16, 16);
  auto r = speedpaint_body(*state, test::record<SpeedpaintParams>(
                                       {{"path", "/nonexistent.png"}, {"output", "/tmp/x.mp4"}}));
  EXPECT_TRUE(test::is_error(r));
  // On error, the answer holds the error text alone, as one content item.
  EXPECT_EQ(r.content.size(), 1u);
  // The defaults make a 3840x2160 paper page before the reference is read.
  EXPECT_EQ(state->document.lock()->page.width(), 3840u);
  EXPECT_EQ(state->document.lock()->page.height(), 2160u);
}

}  // namespace
}  // namespace pixoria::jobs
