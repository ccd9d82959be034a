#pragma once
// The emulated Amiga's screen as the assistant sees it: the emulator's window captured into the
// private temporary folder ("pixoria-capture.png", written anew each time), its Amiga screen cut
// out at (330, 300) taking every second pixel, 320×256, then enlarged three times.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/formats/codec.hpp"
#include "platform/capture.hpp"

namespace pixoria::amiga {

// The 960×768 RGBA picture of the screen in a captured window (pixels the window lacks stay
// transparent black).
codec::Image screen_from_window(codec::ImageView window);

// The PNG bytes of the emulator's screen, or a French message. `bridge_folder` must lie two
// folders down in the Amiga folder.
std::expected<std::vector<uint8_t>, std::string> capture_window(
    const std::filesystem::path& bridge_folder, const platform::capture::Tools& tools = {});

}  // namespace pixoria::amiga
