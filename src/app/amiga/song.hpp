#pragma once
// The song played by the emulated Amiga's own sound chip: written as a MOD file into the folder
// the Amiga sees as PIXORIA:musique/, then started by the player C:DEVud through the bridge's
// shell batch, after breaking any player still running. The stop form only breaks it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/amiga/bridge.hpp"
#include "app/state.hpp"

namespace pixoria::amiga {

// The file name of a song: lower-cased, every character but an ASCII letter or digit made "-",
// no "-" at either end, at most 24 characters, "ia" when nothing is left.
std::string mod_file_name(std::string_view name);

// A report, or the French error text.
std::expected<std::string, std::string> mod_amiga(SharedState& state, AmigaBridge& bridge,
                                                  std::optional<std::string> name, bool stop);

}  // namespace pixoria::amiga
