#pragma once
// The shared-folder bridge to Deluxe Paint V on the emulated Amiga: the folder and its job
// counter.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pixoria::amiga {

struct AmigaBridge {
  explicit AmigaBridge(std::filesystem::path f) : folder(std::move(f)) {}
  std::filesystem::path folder;
  // Numbers the jobs; wraps around.
  std::atomic<uint32_t> counter{0};
};

// The bridge folder from its sources, in order: the variable's value unchanged; the first
// amiga/hd/mcp that is a folder at the executable's path or above it, nearest first; amiga/hd/mcp
// in the workshop; amiga/hd/mcp beside the executable. `exe` is empty when unknown.
std::filesystem::path bridge_folder_from(const std::optional<std::string>& variable,
                                         const std::filesystem::path& exe,
                                         const std::optional<std::filesystem::path>& atelier);

// The bridge folder of this process (PIXORIA_AMIGA_DIR, the executable, the settings). Never
// fails; the folder need not exist.
std::filesystem::path bridge_folder();

}  // namespace pixoria::amiga
