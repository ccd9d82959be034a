#pragma once
// The intro_disk tool: pictures converted into one 12-bit palette, the intro data built, the
// intro player, the data and a startup-sequence put on a fresh bootable floppy, and on request
// the emulator started on it. scene_animation calls the same work with records it builds.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/mcp/params/intro.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"
#include "core/retro/jeu.hpp"

namespace pixoria::mcp {

class McpServer;

// The report of the floppy written, or the French reason it was not (or, with `winuae`, why the
// emulator did not start: the floppy then stays written).
std::expected<std::string, std::string> intro_disk(SharedState& state,
                                                   const std::filesystem::path& bridge_folder,
                                                   const IntroDiskParams& params);
ToolResult intro_disk_body(McpServer& server, IntroDiskParams params);

// A picture file loaded in true colour (as a free-colour page loads it: an IFF or PI1 file
// through its own palette), as RGBA; the error is "<path> : <the error's text>".
std::expected<jeu::Visual, std::string> load_intro_page(const std::string& path);

// The emulator started on the floppy with a configuration derived from the workshop's: "pid <n>"
// or the French error. `hd` is the emulated Amiga's hard-disk folder.
std::expected<std::string, std::string> intro_disk_winuae(const std::filesystem::path& hd,
                                                          const std::string& adf_path);
// The base configuration without its hard-disk and first-floppy lines, each kept line ended by
// a line feed.
std::string uae_config_kept_lines(std::string_view base);

// The intro player built into the studio (an AmigaOS executable).
std::span<const uint8_t> builtin_player();

}  // namespace pixoria::mcp
