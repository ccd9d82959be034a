#pragma once
// The picture link tools: amiga_send (the page, or an IFF ILBM file, sent once) and amiga_live
// (start, stop or ask the live link).
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "app/amiga/serie.hpp"
#include "app/mcp/params/amiga.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"

namespace pixoria::mcp {

// A regular file that begins "FORM", length, "ILBM" and fits one frame, opened for sending (its
// first 12 bytes checked, the rest left on the disk). Else "<path> : fichier IFF ILBM attendu",
// or the path and the system's text when it cannot be read.
std::expected<serie::PictureFile, std::string> open_ilbm_file(const std::string& path);

ToolResult amiga_send(SharedState& state, const AmigaSendParams& params);
ToolResult amiga_live(SharedState& state, const AmigaLiveParams& params);

}  // namespace pixoria::mcp
