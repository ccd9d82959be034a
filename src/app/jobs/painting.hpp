#pragma once
// The jobs that paint the page stroke by stroke after a reference picture: the painting in
// batches of strokes, and the speedpaint video (a fresh paper page painted pass after pass,
// a 1280x720 PNG frame written at regular steps, encoded by ffmpeg). Both lock the document
// only for short spans, so the window shows the painting as it grows.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/jobs/runner.hpp"
#include "app/state.hpp"

namespace pixoria::jobs {

// The radii used when none are given: M/48, M/96, M/192, M/384, M/760 and max(M/1480, 1.2),
// M being the page's longer side.
std::vector<float> default_radii(uint32_t width, uint32_t height);

std::expected<std::string, std::string> paint_from_reference(
    SharedState& state, const std::string& path, const std::optional<std::vector<float>>& radii,
    std::optional<float> threshold, std::optional<uint64_t> delay_ms, uint64_t seed);

// The frames of each pass of a speedpaint of `seconds` (held to 0..3600): sketch first, then
// the six brush passes.
std::vector<uint64_t> speedpaint_budgets(float seconds);

// Writes the next frame "f%05d.png" of the page into `folder` and counts it.
std::expected<void, std::string> speedpaint_frame(SharedState& state,
                                                  const std::filesystem::path& folder,
                                                  uint64_t& counter);

std::string ffmpeg_missing(const std::string& error);

// The speedpaint; `run` starts ffmpeg (searched on PATH), the platform's runner when empty.
std::expected<std::string, std::string> speedpaint(SharedState& state, const std::string& path,
                                                   const std::string& output, float seconds,
                                                   uint32_t width, uint32_t height,
                                                   const Runner& run = {});

// The ffmpeg input pattern of the frame folder: "%" doubled, then "/f%05d.png".
std::string frame_pattern(const std::filesystem::path& folder);

}  // namespace pixoria::jobs
