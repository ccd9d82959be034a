// The emulator started on a configuration file: one option per line, and a window class of its
// own whatever the studio's window set for itself.
#include "platform/emulator.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/files.hpp"
#include "support/wait.hpp"

namespace pixoria::platform {
namespace {

TEST(Emulator, OptionsOfTheConfigurationAndAWindowClassOfItsOwn) {
  test::TempDir dir("pixoria-emulateur");
  const auto program = dir.path() / "fs-uae";
  const auto log = dir.path() / "argv.log";
  std::ofstream(program) << "#!/bin/sh\n{ printf '%s\\n' \"$@\"; echo \"$SDL_VIDEO_X11_WMCLASS "
                            "$SDL_VIDEO_WAYLAND_WMCLASS\"; } > '"
                         << log.string() << ".part' && mv '" << log.string() << ".part' '"
                         << log.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const auto config = dir.path() / "jeu.uae";
  std::ofstream(config) << "chipset=aga\n\nsans signe\ncpu_type=68020\r\n";
  // As the studio's window sets them before it opens.
  setenv("SDL_VIDEO_X11_WMCLASS", "Pixoria", 1);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", "Pixoria", 1);
  auto child = emulator::start(program, config);
  unsetenv("SDL_VIDEO_X11_WMCLASS");
  unsetenv("SDL_VIDEO_WAYLAND_WMCLASS");
  ASSERT_TRUE(child) << child.error();
  test::eventually([&] { return std::filesystem::exists(log); }, std::chrono::seconds(60));
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_EQ(text.str(),
            "--uae_chipset=aga\n--uae_cpu_type=68020\n--uae_use_gui=no\nfs-uae fs-uae\n");
}

}  // namespace
}  // namespace pixoria::platform
