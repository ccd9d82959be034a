#pragma once
// The song and instrument files and sounds that the music tools and the tracker window share:
// a song read from or written to a MOD file, an instrument read from a WAV file or synthesised
// for its slot. Each failure is the system's or the reader's text.
//
//   auto song = music::read_song("theme.mod");            // "... (os error 2)" when missing
//   auto kick = music::synth_instrument("kick", 0.4f, 0.5f, 1);
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/tracker/module.hpp"

namespace pixoria::music {

std::expected<tracker::Module, std::string> read_song(const std::string& path);
// The song written as a MOD file (created or replaced): the size of the file.
std::expected<size_t, std::string> write_song(const std::string& path, const tracker::Module& song);

std::expected<tracker::Sample, std::string> read_instrument(const std::string& path);
// The synthesiser's sound of `kind` for instrument `slot` (1 to 31): the slot seeds its noise,
// so that one kind sounds the same in one slot from the window and from the tools.
std::expected<tracker::Sample, std::string> synth_instrument(std::string_view kind, float duration,
                                                             float duty, size_t slot);

}  // namespace pixoria::music
