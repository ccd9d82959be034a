// The emulator's screen: the window cut and enlarged, the outside tools' failures, amiga_view's
// PNG as ImageMagick reads it, and a real fs-uae window captured under Xvfb.
#include "app/amiga/capture.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "app/mcp/server.hpp"
#include "app/mcp/tools/amiga.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/mcp_tools.hpp"

namespace pixoria::amiga {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kNoWindow = "capture de la fenêtre WinUAE impossible (WinUAE lancé ?)";

// A window whose pixel (x, y) is (x mod 256, y mod 256, x / 256 + 16 y / 256, 255).
codec::Image window_of(uint32_t w, uint32_t h) {
  codec::Image img{w, h, 4, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &img.pixels[(size_t{y} * w + x) * 4];
      p[0] = x % 256, p[1] = y % 256, p[2] = static_cast<uint8_t>(x / 256 + 16 * (y / 256));
      p[3] = 255;
    }
  }
  return img;
}

uint32_t pixel(const codec::Image& img, uint32_t x, uint32_t y) {
  const uint8_t* p = &img.pixels[(size_t{y} * img.width + x) * 4];
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

TEST(Capture, ScreenIsCutEverySecondPixelAndEnlargedThreeTimes) {
  struct Case {
    uint32_t w, h;
    uint32_t out_x, out_y;  // an output pixel
    bool shown;             // whether the window reaches its source pixel
  };
  const Case cases[] = {
      {969, 811, 959, 767, true}, {969, 811, 0, 0, true},    {968, 811, 957, 0, false},
      {968, 811, 954, 0, true},   {969, 810, 0, 767, false}, {331, 301, 2, 2, true},
      {331, 301, 3, 0, false},    {330, 900, 0, 0, false},
  };
  for (const Case& c : cases) {
    const codec::Image win = window_of(c.w, c.h);
    const codec::Image out = screen_from_window(win);
    ASSERT_EQ(out.width, 960u);
    ASSERT_EQ(out.height, 768u);
    const uint32_t sx = 330 + 2 * (c.out_x / 3), sy = 300 + 2 * (c.out_y / 3);
    EXPECT_EQ(pixel(out, c.out_x, c.out_y), c.shown ? pixel(win, sx, sy) : 0u)
        << c.w << "x" << c.h << " at " << c.out_x << "," << c.out_y;
  }
}

std::string script(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, fs::perms::owner_all);
  return p.string();
}

// Stand-ins for xdotool and ImageMagick's import: the window 77, pictured by a fixed PNG.
struct FakeTools {
  FakeTools(uint32_t w, uint32_t h) {
    const codec::Image win = window_of(w, h);
    EXPECT_TRUE(codec::save_file(win, dir.file("window.png")));
    tools.search = script(dir.path(), "xdotool", "echo 77");
    tools.import = script(dir.path(), "import-im6.q16",
                          "echo \"$@\" > '" + dir.file("args") +
                              "'\nfor a; do last=$a; done\n"
                              "cp '" +
                              dir.file("window.png") + "' \"${last#png:}\"");
  }
  test::TempDir dir;
  platform::capture::Tools tools;
};

TEST(Capture, FakeToolsPictureTheWindow) {
  FakeTools fake(1000, 900);
  auto png = amiga::capture_window("/a/hd/mcp", fake.tools);
  ASSERT_TRUE(png) << png.error();
  const auto decoded = codec::decode(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(screen_from_window(window_of(1000, 900)), codec::to_rgba(*decoded));
  const auto args = test::read_bytes(fake.dir.file("args"));
  const fs::path capture = *platform::paths::private_temp_dir() / "pixoria-capture.png";
  EXPECT_EQ(std::string(args.begin(), args.end()),
            "-silent -window 77 png:" + capture.string() + "\n");
}

TEST(Capture, FailuresOfTheToolsAndTheFolder) {
  test::TempDir dir;
  platform::capture::Tools none{.search = script(dir.path(), "none", "exit 1")};
  EXPECT_EQ(amiga::capture_window("/a/hd/mcp", none).error(), kNoWindow);
  platform::capture::Tools empty{.search = script(dir.path(), "empty", "exit 0")};
  EXPECT_EQ(amiga::capture_window("/a/hd/mcp", empty).error(), kNoWindow);
  platform::capture::Tools failing{.search = script(dir.path(), "found", "echo 5"),
                                   .import = script(dir.path(), "import", "exit 3")};
  EXPECT_EQ(amiga::capture_window("/a/hd/mcp", failing).error(), kNoWindow);
  platform::capture::Tools missing{.search = dir.file("absent-tool")};
  EXPECT_NE(amiga::capture_window("/a/hd/mcp", missing).error().find("(os error 2)"),
            std::string::npos);
  EXPECT_EQ(amiga::capture_window("mcp").error(), "dossier amiga introuvable");
  // A tool that never answers is ended at its limit.
  platform::capture::Tools hanging{.search = script(dir.path(), "hang", "exec sleep 600"),
                                   .time_limit = platform::process::TimeLimit{
                                       std::chrono::milliseconds(200), "réglage limite_capture"}};
  EXPECT_EQ(
      amiga::capture_window("/a/hd/mcp", hanging).error(),
      hanging.search + " : arrêté au bout de 200 ms sans avoir fini (réglage limite_capture)");
}

TEST(Capture, AmigaViewAnswersAPictureImageMagickReads) {
  FakeTools fake(640, 480);
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (fake.dir.path().string() + ":" + old_path).c_str(), 1);
  mcp::McpServer server(test::lores(), fake.dir.path() / "amiga" / "hd" / "mcp");
  const mcp::ToolResult r = mcp::amiga_view(server);
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(test::is_error(r)) << test::text_of(r);
  ASSERT_EQ(r.content.size(), 1u);
  const auto& image = std::get<mcp::ImageContent>(r.content[0]);
  EXPECT_EQ(image.mime_type, "image/png");
  test::write_bytes(fake.dir.file("view.png"), test::base64_decode(image.base64()));
  auto identify = platform::process::run(
      {"identify-im6.q16", "-format", "%m %wx%h", fake.dir.file("view.png")});
  ASSERT_TRUE(identify);
  EXPECT_EQ(identify->out, "PNG 960x768");
}

// Under Xvfb only (the ctest entry sets the variable): fs-uae's own window, captured by the real
// tools, is its default 960×540.
TEST(CaptureXvfb, RealEmulatorWindow) {
  if (!getenv("PIXORIA_CAPTURE_XVFB")) GTEST_SKIP() << "run by the capture_xvfb entry";
  test::TempDir home;
  auto emulator = platform::process::spawn_detached(
      {"fs-uae", "--fullscreen=0", "--amiga_model=A500"},
      {.cwd = std::nullopt, .env = {"HOME=" + home.path().string()}});
  ASSERT_TRUE(emulator) << emulator.error();
  // The window may show before it has its size: look until it has, or the deadline passes.
  const fs::path out = home.path() / "shot.png";
  std::string seen = "aucune fenêtre";
  for (auto deadline = std::chrono::steady_clock::now() + 90s;
       seen != "960x540" && std::chrono::steady_clock::now() < deadline;) {
    if (auto shot = platform::capture::capture_window(out); !shot) {
      seen = shot.error();
    } else if (auto picture = codec::decode_file(out.string()); picture) {
      seen = std::to_string(picture->width) + "x" + std::to_string(picture->height);
    }
    if (seen != "960x540") std::this_thread::sleep_for(250ms);
  }
  // fs-uae takes its time to close its audio and window on a loaded machine (over 20 s seen), and
  // a SIGTERM that comes while it is still starting is lost (it then runs on for good): asked
  // again every two seconds, it ends.
  for (auto deadline = std::chrono::steady_clock::now() + 120s, next = deadline - 120s;
       emulator->running() && std::chrono::steady_clock::now() < deadline;) {
    if (std::chrono::steady_clock::now() >= next) {
      emulator->terminate();
      next = std::chrono::steady_clock::now() + 2s;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(emulator->running());
  EXPECT_EQ(seen, "960x540");
}

}  // namespace
}  // namespace pixoria::amiga
