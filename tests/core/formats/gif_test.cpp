/*
 * Tests the GIF side of export: the rules that turn a frame rate into a delay and a cycling length
 * into a frame count, the frame producers that hand each finished frame to a sink callback, and
 * the document's file writers, whose output is read back with gifsicle and ImageMagick. A Recorder
 * supplies the sink and copies every frame it is handed, so pixels, palette, size and delay can be
 * compared after the producer returns. animation_frames works from the document's page and stored
 * frames, while cycling_frames repeats one page through a palette that is a function of time.
 */
#include "core/formats/gif.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/formats/netpbm_tools.hpp"
#include "support/shell.hpp"

namespace {

using namespace pixoria;
using netpbm_tools::Bytes;
using netpbm_tools::TempDir;

using test::capture_stdout;

// Each search restarts one character after the last hit, so overlapping matches count: "aa" occurs
// twice in "aaa". The gifsicle checks use it to count the delay lines, one per image.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What a sink was handed, copied while the frame was valid.
struct Recorded {
  uint32_t width, height;
  bool indexed;
  Bytes pixels;
  Palette palette;
  codec::Delay delay;
};

// Collects frames in call order. The sink lambda keeps a pointer to this Recorder, so the Recorder
// must stay in place, neither moved nor destroyed, until the export using its sink has returned.
struct Recorder {
  std::vector<Recorded> frames;
  gif::FrameSink sink() {
    return [this](const gif::Frame& f) -> CoreResult<void> {
      // Pixels are copied into an owned buffer and the palette is dereferenced now, since the
      // frame's data only has to last for the call; a frame with no palette is stored with a
      // default Palette{}.
      frames.push_back({f.width, f.height, f.indexed, Bytes(f.pixels.begin(), f.pixels.end()),
                        f.palette ? *f.palette : Palette{}, f.delay});
      return {};
    };
  }
};

// Fills an indexed page with (x + 3y + seed) mod 48, so every index stays below register 48, and
// pages whose seeds differ by less than 48 differ at every pixel: at seed 2, pixel (1,1) holds 6.
Surface pattern(uint32_t w, uint32_t h, uint8_t seed) {
  Surface s = Surface::new_indexed(w, h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) s.set_index(x, y, uint8_t((x + 3 * y + seed) % 48));
  return s;
}

// Compares numerator and denominator field by field, so an equal but unreduced fraction such as
// 500/6 in place of 250/3 would not match.
bool same_delay(codec::Delay a, uint32_t numer, uint32_t denom) {
  return a.numer_ms == numer && a.denom == denom;
}

// The document's cycled palette, as its cycling export reads it.
gif::PaletteAt turned(const Document& d) {
  // The lambda captures the document by reference, so it must not be called once the Document is
  // gone; each export here runs and ends within the test.
  return [&d](double t) { return d.palette_at(t); };
}

// Pins the clamping and rounding of delays: 12 fps gives 1000/12 ms stored as 250/3, 12.5 fps
// gives that same 250/3, 60 fps gives 50/3, 0.8 fps gives 1250 ms, and 0.1 fps, negative rates and
// NaN all fall back to 2000 ms, the delay of 0.5 fps.
TEST(GifRules, DelaysRatesAndFrameCounts) {
  struct DelayCase {
    float fps;
    uint32_t numer, denom;
  } delays[] = {
      {25.0f, 40, 1},  {12.0f, 250, 3},  {12.5f, 250, 3},          {60.0f, 50, 3},
      {1.0f, 1000, 1}, {0.5f, 2000, 1},  {0.75f, 1333333, 1000},   {0.8f, 1250, 1},
      {0.1f, 2000, 1}, {-3.0f, 2000, 1}, {std::nanf(""), 2000, 1},
  };
  for (const auto& c : delays) {
    const codec::Delay d = gif::animation_delay(c.fps);
    EXPECT_TRUE(same_delay(d, c.numer, c.denom))
        << c.fps << " gave " << d.numer_ms << "/" << d.denom;
  }
  // Below one frame per second the delay is still 1000 / fps (0.75 fps: 1333 ms and a third).
  const codec::Delay slow = gif::animation_delay(0.75f);
  // 1333⅓ ms is 133.3 centiseconds, reported as 133.
  EXPECT_EQ(slow.centiseconds(), 133);
  // An infinite rate still yields a usable fraction, with a nonzero denominator and a delay of 0
  // centiseconds.
  const codec::Delay endless = gif::animation_delay(std::numeric_limits<float>::infinity());
  EXPECT_NE(endless.denom, 0u);
  EXPECT_EQ(endless.centiseconds(), 0);

  // cycling_fps keeps the rate between 1 and 50 (200 becomes 50, 0.2 becomes 1) and maps NaN to 1;
  // cycling_seconds caps 100 s at 60 and raises -1 s to 0.5.
  EXPECT_EQ(gif::cycling_fps(200.0f), 50.0f);
  EXPECT_EQ(gif::cycling_fps(0.2f), 1.0f);
  EXPECT_EQ(gif::cycling_fps(std::nanf("")), 1.0f);
  EXPECT_EQ(gif::cycling_seconds(100.0f), 60.0f);
  EXPECT_EQ(gif::cycling_seconds(-1.0f), 0.5f);
  // The count follows both clamps: 100 s at 25 fps is capped to 60 s, giving 1500; 60 s at 200 fps
  // runs at 50 fps, giving 3000; zero seconds at zero fps still gives one frame; 1.5 s at 3 fps is
  // 4.5 and gives 4; NaN seconds at 25 fps give 12, as half a second would (12.5 becomes 12).
  struct CountCase {
    float seconds, fps;
    uint32_t frames;
  } counts[] = {{4, 25, 100}, {100, 25, 1500}, {60, 200, 3000}, {0.5f, 1, 1},
                {0, 0, 1},    {1.5f, 3, 4},    {0.7f, 10, 7},   {std::nanf(""), 25, 12}};
  for (const auto& c : counts)
    EXPECT_EQ(gif::cycling_frame_count(c.seconds, c.fps), c.frames) << c.seconds << " " << c.fps;
}

// With no stored frames, the page alone becomes one frame at scale 1: its indices and palette are
// unchanged, and its 25 fps becomes a 40 ms delay.
TEST(AnimationFrames, ThePageAloneOrEveryFrameInOrder) {
  Document doc(ScreenMode::PalLores, 1, 1);
  doc.page = pattern(320, 256, 0);
  doc.fps = 25.0f;
  Recorder alone;
  ASSERT_TRUE(gif::animation_frames(doc.animation(), doc.palette, doc.fps, 1, alone.sink()));
  ASSERT_EQ(alone.frames.size(), 1u);
  EXPECT_EQ(alone.frames[0].pixels, doc.page.indices());
  EXPECT_EQ(alone.frames[0].palette, doc.palette);
  EXPECT_TRUE(same_delay(alone.frames[0].delay, 40, 1));

  // Three frames, the second current: it comes from the live page, not its stored copy.
  doc.fps = 12.0f;
  // The stored copy at index 1 (seed 99) must not appear: frame_index marks it as the page, whose
  // seed 2 is expected in its place, so the frames come out as seeds 1, 2, 3.
  doc.frames = {pattern(320, 256, 1), pattern(320, 256, 99), pattern(320, 256, 3)};
  doc.frame_index = 1;
  doc.page = pattern(320, 256, 2);
  Recorder three;
  // A scale of 0 is passed here, and the frames still come out 320 wide, the same as at scale 1.
  ASSERT_TRUE(gif::animation_frames(doc.animation(), doc.palette, doc.fps, 0, three.sink()));
  ASSERT_EQ(three.frames.size(), 3u);
  for (uint8_t i = 0; i < 3; ++i) {
    const Recorded& f = three.frames[i];
    EXPECT_EQ(f.pixels, pattern(320, 256, uint8_t(i + 1)).indices()) << int(i);
    EXPECT_TRUE(f.indexed);
    EXPECT_EQ(f.width, 320u);
    EXPECT_TRUE(same_delay(f.delay, 250, 3));  // 1000/12 ms
  }

  // Enlargement by whole factors, nearest neighbour.
  Recorder big;
  // Scale 4 turns 320x256 into 1280x1024, and the expected pixels come from the page's own
  // scaled() at that size.
  ASSERT_TRUE(gif::animation_frames(doc.animation(), doc.palette, doc.fps, 4, big.sink()));
  ASSERT_EQ(big.frames.size(), 3u);
  EXPECT_EQ(big.frames[1].width, 1280u);
  EXPECT_EQ(big.frames[1].height, 1024u);
  EXPECT_EQ(big.frames[1].pixels, doc.page.scaled(1280, 1024).indices());
  // Sides stop at 16384.
  Document wide(ScreenMode::Pc, 16384, 1);
  // A 16384x1 page at scale 3 keeps its width at the 16384 limit while its height still triples to
  // 3, so each side is limited on its own.
  Recorder clamped;
  ASSERT_TRUE(gif::animation_frames(wide.animation(), wide.palette, wide.fps, 3, clamped.sink()));
  EXPECT_EQ(clamped.frames[0].width, 16384u);
  EXPECT_EQ(clamped.frames[0].height, 3u);

  // An RGBA page is handed over unchanged, alpha included.
  Document pc(ScreenMode::Pc, 3, 2);
  // A pixel with alpha 0 shows that RGBA frames keep their alpha: the frame is marked not indexed,
  // and its bytes equal rgba_to_bytes of the page.
  pc.page.set_rgba(1, 1, color::rgba(10, 20, 30, 0));
  Recorder rgba;
  ASSERT_TRUE(gif::animation_frames(pc.animation(), pc.palette, pc.fps, 1, rgba.sink()));
  ASSERT_EQ(rgba.frames.size(), 1u);
  EXPECT_FALSE(rgba.frames[0].indexed);
  EXPECT_EQ(rgba.frames[0].pixels, surface::rgba_to_bytes(pc.page));
}

TEST(CyclingFrames, SamePixelsThroughTheTurnedPalette) {
  Document doc(ScreenMode::PalLores, 1, 1);
  doc.page = pattern(320, 256, 0);
  doc.cycles = {{16, 31, 8.0f, false, true}, {32, 47, 3.0f, true, true}};
  Recorder rec;
  // Two ranges turn at rates 8 and 3. At 4 s and 25 fps the export gives 100 frames, each 960x768
  // at scale 3, with identical pixels and only the palette changing. Frame i uses palette_at(i /
  // 25), so frame 13 shows the palette at 0.52 s.
  ASSERT_TRUE(gif::cycling_frames(doc.page, turned(doc), 4.0f, 25.0f, 3, rec.sink()));
  ASSERT_EQ(rec.frames.size(), 100u);
  const Bytes pixels = doc.page.scaled(960, 768).indices();
  for (size_t i = 0; i < rec.frames.size(); ++i) {
    const Recorded& f = rec.frames[i];
    ASSERT_EQ(f.width, 960u);
    ASSERT_EQ(f.height, 768u);
    ASSERT_EQ(f.pixels, pixels) << i;
    ASSERT_EQ(f.palette, doc.palette_at(double(i) / 25.0)) << i;
    ASSERT_TRUE(same_delay(f.delay, 40, 1));
  }
  // If no range moved, every frame would share one palette and the loop above would pass
  // trivially; this comparison shows the cycle has advanced by frame 13.
  EXPECT_NE(rec.frames[0].palette, rec.frames[13].palette);  // the ranges do turn

  Recorder fast;
  // 200 fps is held to 50, so one second gives 50 frames of 20 ms each, and the last one is
  // sampled at 49/50 s, not 49/200.
  ASSERT_TRUE(gif::cycling_frames(doc.page, turned(doc), 1.0f, 200.0f, 1, fast.sink()));
  ASSERT_EQ(fast.frames.size(), 50u);
  EXPECT_TRUE(same_delay(fast.frames[0].delay, 20, 1));
  EXPECT_EQ(fast.frames[49].palette, doc.palette_at(49.0 / 50.0));

  Document pc(ScreenMode::Pc, 5, 4);
  pc.page.set_rgba(2, 2, color::rgba(1, 2, 3));
  Recorder rgba;
  // An RGBA page has no registers for a palette to turn, so both frames (0.5 s at 4 fps) carry the
  // page's bytes unchanged and are not marked indexed.
  ASSERT_TRUE(gif::cycling_frames(pc.page, turned(pc), 0.5f, 4.0f, 1, rgba.sink()));
  ASSERT_EQ(rgba.frames.size(), 2u);
  for (const Recorded& f : rgba.frames) {
    EXPECT_FALSE(f.indexed);
    EXPECT_EQ(f.pixels, surface::rgba_to_bytes(pc.page));
  }

  // A refused frame ends the export at once with its error.
  size_t seen = 0;
  // The sink fails on its third call. The export must return that same error and make no further
  // calls, which the final count of 3 confirms.
  auto r = gif::cycling_frames(doc.page, turned(doc), 4.0f, 25.0f, 1,
                               [&](const gif::Frame&) -> CoreResult<void> {
                                 if (++seen == 3) return fail(CoreError::image("plein"));
                                 return {};
                               });
  ASSERT_FALSE(r);
  // The error text joins its kind and its message with " : ".
  EXPECT_EQ(r.error().text(), "image : plein");
  EXPECT_EQ(seen, 3u);
}

// Writes real files and reads them back through gifsicle --info, whose output lists the image
// count, logical screen size, loop setting and one delay per image.
TEST(ExportGif, FilesCheckedByGifsicle) {
  TempDir dir;
  Document doc(ScreenMode::PalLores, 1, 1);
  doc.page = pattern(320, 256, 0);
  const std::string one = dir.file("one.gif");
  // Scale 2 doubles the 320x256 page into a 640x512 logical screen.
  ASSERT_TRUE(doc.export_gif(one, 2));
  std::string info = capture_stdout("gifsicle --info " + one);
  EXPECT_NE(info.find("1 image"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 640x512"), std::string::npos) << info;
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  // A fresh document's rate gives 0.08 s, which the comment ties to 12 fps: 83⅓ ms written as 8
  // centiseconds.
  EXPECT_EQ(count_of(info, "delay 0.08s"), 1u) << info;  // 12 fps

  // With frame_index 2, the page stands for the third frame; 0.5 fps means 2000 ms, so all three
  // images show 2.00 s.
  doc.frames = {pattern(320, 256, 1), pattern(320, 256, 2), pattern(320, 256, 3)};
  doc.frame_index = 2;
  doc.fps = 0.5f;
  const std::string three = dir.file("three.gif");
  ASSERT_TRUE(doc.export_gif(three, 1));
  info = capture_stdout("gifsicle --info " + three);
  EXPECT_NE(info.find("3 images"), std::string::npos) << info;
  EXPECT_EQ(count_of(info, "delay 2.00s"), 3u) << info;

  const std::string cycling = dir.file("cycling.gif");
  // 100 s is capped to 60, so at 25 fps the file holds 1500 images of 40 ms each, matching the
  // count in the rules test.
  ASSERT_TRUE(doc.export_cycling_gif(cycling, 100.0f, 25.0f, 1));
  info = capture_stdout("gifsicle --info " + cycling);
  EXPECT_NE(info.find("1500 images"), std::string::npos);
  EXPECT_NE(info.find("loop forever"), std::string::npos);
  EXPECT_EQ(count_of(info, "delay 0.04s"), 1500u);
  const std::string single = dir.file("single.gif");
  // Half a second at 1 fps comes to a single image of 1.00 s, and scale 3 gives a 960x768 screen.
  ASSERT_TRUE(doc.export_cycling_gif(single, 0.5f, 1.0f, 3));
  info = capture_stdout("gifsicle --info " + single);
  EXPECT_NE(info.find("1 image"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 960x768"), std::string::npos) << info;
  EXPECT_EQ(count_of(info, "delay 1.00s"), 1u) << info;

  // The cycled palette is written exactly: ImageMagick sees the turned registers' colours.
  const std::string raw = dir.file("f.rgb");
  // ImageMagick extracts image 37 of the cycling file as raw 8-bit RGB. At 25 fps that frame
  // starts 1.48 s in, so its colours must be the registers of palette_at(37/25), checked on a grid
  // of every 17th row and 13th column. The file was written at scale 1, hence 320 × 256 × 3 bytes.
  ASSERT_TRUE(netpbm_tools::run("convert-im6.q16 '" + cycling + "[37]' -depth 8 rgb:" + raw));
  const Bytes got = netpbm_tools::read_file(raw);
  const Palette turned = doc.palette_at(37.0 / 25.0);
  ASSERT_EQ(got.size(), 320u * 256 * 3);
  for (uint32_t y = 0; y < 256; y += 17)
    for (uint32_t x = 0; x < 320; x += 13) {
      const uint8_t reg = doc.page.index_at(x, y);
      const uint8_t* p = &got[(size_t(y) * 320 + x) * 3];
      ASSERT_EQ(color::rgba(p[0], p[1], p[2]), color::register_rgba(turned, reg)) << x << "," << y;
    }

  // A path inside a missing directory fails with a "fichier" error carrying the system's message,
  // and the cycling writer gives the same text.
  auto missing = doc.export_gif(dir.file("no/such.gif"), 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "fichier : No such file or directory (os error 2)");
  auto missing_cycling = doc.export_cycling_gif(dir.file("no/such.gif"), 1, 1, 1);
  ASSERT_FALSE(missing_cycling);
  EXPECT_EQ(missing_cycling.error().text(), "fichier : No such file or directory (os error 2)");

  // Frames that grow past the first one's size are the writer's error, not a crash.
  Document odd(ScreenMode::PalLores, 1, 1);
  // The 10x10 first frame sets the size, and odd.page copies it so the live page agrees with
  // frame_index 0; the 20x20 second frame then makes export_gif return an error of kind Image.
  odd.frames = {Surface::new_indexed(10, 10, 1), Surface::new_indexed(20, 20, 2)};
  odd.frame_index = 0;
  odd.page = odd.frames[0];
  auto grown = odd.export_gif(dir.file("odd.gif"), 1);
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().kind, CoreError::Kind::Image);
}

}  // namespace
