#pragma once
// The picture link tools: amiga_send (the page, or an IFF ILBM file, sent once) and amiga_live
// (start, stop or ask the live link).
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "app/mcp/params/amiga.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"

namespace pixoria::mcp {

// The bytes of a file that begins "FORM", length, "ILBM" and fits one frame; checked on its
// first 12 bytes before the rest is read. Else "<path> : fichier IFF ILBM attendu", or the
// path and the system's text when it cannot be read.
std::expected<std::vector<uint8_t>, std::string> read_ilbm_file(const std::string& path);

ToolResult amiga_send(SharedState& state, const AmigaSendParams& params);
ToolResult amiga_live(SharedState& state, const AmigaLiveParams& params);

}  // namespace pixoria::mcp
