/*
 * Makes one game sprite with the image model and writes it as a transparent PNG at the requested
 * path. With no source, new_character asks the reference tool for a new character on green. With a
 * source, new_pose puts that sprite on a green margin and asks the edit tool for a new pose. Both
 * write the model's raw picture to the same work-folder path, which sprite_pose then loads, keys
 * out, optionally mirrors and scales, saves, and turns into an enlarged PNG preview.
 */
#include "app/jobs/sprite_pose.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "app/jobs/preview.hpp"
#include "core/anim/scene.hpp"
#include "core/engine/file_io.hpp"
#include "core/formats/codec.hpp"

namespace pixoria::jobs {

namespace {

namespace fs = std::filesystem;

// The fixed style and background text goes in front of the user's description, separated by ". ".
constexpr std::string_view kNewCharacterPrompt =
    "16-bit pixel art video game sprite, side view, full body, crisp pixels, plain flat bright "
    "green background (#00ff00), no shadow, no text";
// Placed before the user's prompt, with kSameEnd after it, so the prompt sits inside a fixed edit
// instruction that keeps the character and its background.
constexpr std::string_view kSamePrompt =
    "Edit Picture 1: the same character, same pixel art style, same colors and same proportions, "
    "on the same plain flat bright green background. ";
constexpr std::string_view kSameEnd = ". Full body visible, side view, no shadow, no text.";

// The reference sprite on a green margin of 32 pixels; its half-transparent pixels show green.
constexpr uint32_t kMargin = 32;
constexpr uint32_t kGreen = 0xFF00FF00u;  // R 0, G 255, B 0, A 255

// Calls the reference tool with the joined prompt, the name pose-<stamp>, "1", "896" and "1024".
// It expects the result at references/pose-<stamp>-0.png in the atelier and renames that file to
// raw, so sprite_pose finds both kinds of result at one path.
std::expected<void, std::string> new_character(const Workshop& ws, const fs::path& atelier,
                                               const std::string& stamp, const std::string& prompt,
                                               const fs::path& raw) {
  auto tool = tool_path(ws, "reference_qwen.py");
  if (!tool) return std::unexpected(tool.error());
  const std::string name = "pose-" + stamp;
  const fs::path made = atelier / "references" / (name + "-0.png");
  auto ran = run_model_tool(ws,
                            {"python3", *tool, fmt::format("{}. {}", kNewCharacterPrompt, prompt),
                             name, "1", "896", "1024"},
                            made, FailureText::ErrorsTrimmed);
  if (!ran) return std::unexpected(ran.error());
  std::error_code ec;
  fs::rename(made, raw, ec);
  // A failed rename, for example when raw's work folder does not exist, is reported with the
  // system's text for the error code.
  if (ec) return std::unexpected(file_io::system_text(ec.value()));
  return {};
}

// Pastes the source onto a canvas of kGreen that is kMargin wider on each side. For example, a
// 40x60 sprite gives a 104x124 canvas, and source pixel (0,0) lands at (32,32). Only pixels with
// alpha of at least 128 are copied; the rest stay green.
scene::ScenePicture on_green(const scene::ScenePicture& source) {
  const uint32_t w = source.width + 2 * kMargin, h = source.height + 2 * kMargin;
  scene::ScenePicture out{w, h, std::vector<uint32_t>(size_t(w) * h, kGreen)};
  for (uint32_t y = 0; y < source.height; ++y)
    for (uint32_t x = 0; x < source.width; ++x) {
      const uint32_t px = source.pixels[size_t(y) * source.width + x];
      // OR-ing in the top byte forces full alpha and keeps the colour bits as they are.
      if ((px >> 24) >= 128) out.pixels[size_t(y + kMargin) * w + x + kMargin] = px | 0xFF000000u;
    }
  return out;
}

// The edit size follows the source's shape: wider than tall gives 1024x896, otherwise 896x1024, so
// a square source gets the tall size.
std::expected<void, std::string> new_pose(const Workshop& ws, const fs::path& work,
                                          const std::string& stamp, const SpritePoseParams& p,
                                          const fs::path& raw) {
  auto source = scene::load_rgba(*p.source);
  if (!source) return std::unexpected(source.error());
  const fs::path reference = work / fmt::format("pose-ref-{}.png", stamp);
  if (auto saved = scene::save_png(on_green(*source), reference.string()); !saved)
    return std::unexpected(saved.error());
  const bool wide = source->width > source->height;
  const uint32_t mw = wide ? 1024 : 896, mh = wide ? 896 : 1024;
  // The only model call, yet the server is kept: the next pose of the same game usually follows.
  auto ran =
      run_edit_qwen(ws, reference, raw, mw, mh,
                    fmt::format("{}{}{}", kSamePrompt, p.prompt, kSameEnd), {"--keep-comfy"});
  // If the edit fails, the function returns here and the green reference stays in the work folder;
  // it is removed only after success.
  if (!ran) return std::unexpected(ran.error());
  // A failure to remove the temporary reference is ignored, since the pose is already made.
  std::error_code ignored;
  fs::remove(reference, ignored);
  return {};
}

}  // namespace

// Height 64 gives 4, 100 gives 2 and 200 gives 1. A height of 0 is treated as 1 and gives the cap
// of 4, and any height over 256 gives 1.
uint32_t preview_factor(uint32_t height) {
  if (height > 256) return 1;
  return std::min<uint32_t>(256 / std::max<uint32_t>(height, 1), 4);
}

std::expected<SpritePose, std::string> sprite_pose(const SpritePoseParams& params,
                                                   const Workshop& ws) {
  const auto start = std::chrono::steady_clock::now();
  // The requested height is checked before any model call, so an oversized request costs nothing.
  if (params.height && *params.height > scene::kMaxSide)
    return std::unexpected(fmt::format("hauteur de sprite trop grande : {} ({} au plus)",
                                       *params.height, scene::kMaxSide));
  auto atelier = ws.folder();
  if (!atelier) return std::unexpected(atelier.error());
  // Unlike the other model jobs, this one does not make the work folder.
  const fs::path work = *atelier / "work";
  const std::string stamp = job_stamp();
  // The raw picture is kept after the job, and its path is named in the report.
  const fs::path raw = work / fmt::format("pose-brute-{}.png", stamp);

  auto made = params.source ? new_pose(ws, work, stamp, params, raw)
                            : new_character(ws, *atelier, stamp, params.prompt, raw);
  if (!made) return std::unexpected(made.error());

  auto picture = scene::load_rgba(raw.string());
  if (!picture) return std::unexpected(picture.error());
  scene::ScenePicture sprite =
      scene::key_out_background(*picture, params.strong_key.value_or(false));
  *picture = {};
  // Mirroring comes before scaling, and both work on the keyed sprite, so the saved file and the
  // preview show the same result.
  if (params.flip.value_or(false)) sprite = scene::flip_horizontal(sprite);
  if (params.height) sprite = scene::scale_to_height(sprite, *params.height);
  if (auto saved = scene::save_png(sprite, params.path); !saved)
    return std::unexpected(saved.error());

  const codec::Image rgba = codec::from_words(sprite.width, sprite.height, sprite.pixels);
  // The preview factor uses the final height, after any scaling.
  auto preview = upscale_nearest(rgba, preview_factor(sprite.height));
  if (!preview) return std::unexpected(preview.error());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return SpritePose{fmt::format("{} : sprite {}x{} (image brute : {}) en {:.0f} s", params.path,
                                sprite.width, sprite.height, raw.string(), seconds),
                    std::move(*preview)};
}

}  // namespace pixoria::jobs
