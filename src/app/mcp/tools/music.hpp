#pragma once
// The music tools on the shared song: a new song or one read from a MOD file (mod_new), the
// song's summary or one pattern as text (mod_show), rows written from pattern text
// (mod_pattern), the song order (mod_order), an instrument synthesised or read from a WAV file
// (mod_sample), and the song saved as MOD with its A500 recording as WAV beside it (mod_save).
// The module lock is held only for work in memory; files are read before it and written from a
// copy after it.
#include <string>

#include "app/mcp/params/music.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"

namespace pixoria::mcp {

// The WAV beside a saved module: the file name's extension replaced by "wav", or added.
std::string wav_path_for(const std::string& mod_path);

ToolResult mod_new(SharedState& state, const ModNewParams& params);
ToolResult mod_show(SharedState& state, const ModShowParams& params);
ToolResult mod_pattern(SharedState& state, const ModPatternParams& params);
ToolResult mod_order(SharedState& state, const ModOrderParams& params);
ToolResult mod_sample(SharedState& state, const ModSampleParams& params);
ToolResult mod_save(SharedState& state, const ModSaveParams& params);

}  // namespace pixoria::mcp
