#pragma once
// One game sprite drawn by the image model and made ready for a game: a new character from a
// description (the reference tool, on a green screen), or the character of a reference sprite in
// a new pose (the edit tool). The model's picture is keyed out, cropped, mirrored and scaled on
// request and written as a transparent PNG; an enlarged preview comes back with the report.
//
//   SpritePoseParams p{.path = "heros-saut.png", .prompt = "jumping", .source = "heros.png"};
//   auto pose = sprite_pose(p);          // the settings' workshop
//   if (pose) show(pose->report, pose->preview);
//
// The job touches neither the document nor the message list.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/jobs/runner.hpp"

namespace pixoria::jobs {

// What to draw: the sprite tool's parameter record and the game makers' request alike.
struct SpritePoseParams {
  std::string path;
  std::string prompt;
  std::optional<std::string> source;
  std::optional<uint32_t> height;
  std::optional<bool> flip;
  std::optional<bool> strong_key;
  bool operator==(const SpritePoseParams&) const = default;
};

struct SpritePose {
  std::string report;
  std::vector<uint8_t> preview;  // PNG bytes
};

std::expected<SpritePose, std::string> sprite_pose(const SpritePoseParams& params,
                                                   const Workshop& ws = default_workshop());

// The preview's enlargement for a sprite of height h: 4 up to 64 rows, down to 1 above 128.
uint32_t preview_factor(uint32_t height);

}  // namespace pixoria::jobs
