/*
 * Builds a short cartoon from a background and sprite files, in a fixed order of stages. run sizes
 * the scene and loads the background. load_sprites loads each sprite once and groups sprites into
 * characters by name. compose_steps draws every step, and steps with the same sprites at the same
 * places share one PNG in out_dir. A contact sheet of the distinct pictures is saved as
 * planche.png and returned, upscaled, as the tool's picture. On a disk request, scene_disk gives
 * each character reserved colours and builds an intro floppy from the steps.
 */
#include "app/mcp/tools/scene.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/jobs/preview.hpp"
#include "app/mcp/server.hpp"
#include "app/mcp/tools/intro.hpp"
#include "core/anim/scene.hpp"
#include "core/engine/file_io.hpp"

namespace pixoria::mcp {

namespace {

namespace fs = std::filesystem;

// Scene size when none is asked; a requested height is cut to 200, while the width is only checked
// against scene::kMaxSide.
constexpr uint32_t kDefaultWidth = 320;
constexpr uint32_t kDefaultHeight = 192;
constexpr uint32_t kMaxHeight = 200;
constexpr uint64_t kDiskColors = 32;
// At most four pictures per row on the contact sheet; a sheet narrower than 1401 pixels is
// previewed at twice its size.
constexpr uint32_t kSheetColumns = 4;
constexpr uint32_t kWidePreview = 1401;
constexpr std::string_view kDefaultDiskName = "ORV Scene";

// A name with each distinct sprite it appears as, in first-seen order; an actor without a name is
// named by its sprite path.
struct Character {
  std::string name;
  std::vector<std::string> sprites;
};

struct Scene {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t floor = 0;
  // Each sprite loaded once, keyed by its path; sprite_order keeps first-use order for the palette
  // picture.
  std::map<std::string, scene::ScenePicture> sprites;
  std::vector<std::string> sprite_order;
  std::vector<Character> characters;
  // pictures holds one entry per distinct arrangement; steps holds one entry per requested step,
  // pointing at its picture's file.
  std::vector<scene::ScenePicture> pictures;  // distinct steps
  std::vector<EtapeIntro> steps;              // picture path, duration, flash
};

// An actor's foot line is its own y when given, else the scene floor.
int32_t foot_of(const SceneActeur& a, const Scene& s) { return a.y.value_or(s.floor); }

// Loading stops at the first sprite that cannot be read, with that error. Two actors named "hero"
// drawn with a.png and b.png make one character holding both sprites.
std::expected<void, std::string> load_sprites(Scene& s, const SceneAnimationParams& p) {
  for (const SceneEtape& step : p.steps) {
    for (const SceneActeur& a : step.actors) {
      if (!s.sprites.contains(a.sprite)) {
        auto sprite = scene::load_rgba(a.sprite);
        if (!sprite) return std::unexpected(sprite.error());
        s.sprites.emplace(a.sprite, std::move(*sprite));
        s.sprite_order.push_back(a.sprite);
      }
      const std::string& name = a.name ? *a.name : a.sprite;
      auto it = std::find_if(s.characters.begin(), s.characters.end(),
                             [&](const Character& c) { return c.name == name; });
      if (it == s.characters.end()) {
        s.characters.push_back({name, {a.sprite}});
      } else if (std::find(it->sprites.begin(), it->sprites.end(), a.sprite) == it->sprites.end()) {
        it->sprites.push_back(a.sprite);
      }
    }
  }
  return {};
}

// Each step's key lists sprite, x and foot for its actors in order, so the same actors in another
// order make a new picture. Example: steps A, B, A write etape-0.png and etape-1.png, and the
// third step reuses etape-0.png.
std::expected<void, std::string> compose_steps(Scene& s, const SceneAnimationParams& p,
                                               const scene::ScenePicture& background) {
  std::vector<std::string> keys;
  std::vector<std::string> files;
  for (const SceneEtape& step : p.steps) {
    std::string key;
    for (const SceneActeur& a : step.actors)
      key += fmt::format("{}@{},{};", a.sprite, a.x, foot_of(a, s));
    auto found = std::find(keys.begin(), keys.end(), key);
    std::string file;
    if (found != keys.end()) {
      file = files[size_t(found - keys.begin())];
    } else {
      std::vector<scene::ScenePlacement> placed;
      for (const SceneActeur& a : step.actors) {
        // The foot line's 32 bits read as unsigned: an actor with a negative one is not drawn.
        placed.push_back({&s.sprites.at(a.sprite), a.x, uint32_t(foot_of(a, s))});
      }
      scene::ScenePicture picture = scene::compose_step(background, s.width, s.height, placed);
      file = (fs::path(p.out_dir) / fmt::format("etape-{}.png", s.pictures.size())).string();
      if (auto saved = scene::save_png(picture, file); !saved) return saved;
      keys.push_back(std::move(key));
      files.push_back(file);
      s.pictures.push_back(std::move(picture));
    }
    s.steps.push_back(EtapeIntro{file, step.duration, step.flash});
  }
  return {};
}

// Distinct pictures are laid over opaque black, filling rows left to right. Six pictures of
// 320x192 give 4 columns and 2 rows, a 1280x384 sheet, with picture 5 at x 320, y 192. No pictures
// gives one empty black cell.
scene::ScenePicture contact_sheet(const Scene& s) {
  const uint32_t n = uint32_t(s.pictures.size());
  const uint32_t columns = n == 0 ? 1 : std::min(n, kSheetColumns);
  const uint32_t rows = std::max(1u, (n + columns - 1) / columns);
  const uint32_t w = columns * s.width;
  scene::ScenePicture sheet{w, rows * s.height,
                            std::vector<uint32_t>(size_t(w) * rows * s.height, 0xFF000000u)};
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t x0 = (k % columns) * s.width, y0 = (k / columns) * s.height;
    for (uint32_t y = 0; y < s.height; ++y) {
      const auto* row = s.pictures[k].pixels.data() + size_t(y) * s.width;
      std::copy(row, row + s.width, sheet.pixels.begin() + std::ptrdiff_t(size_t(y0 + y) * w + x0));
    }
  }
  return sheet;
}

// Lowercase #rrggbb, the form in which kept colours are handed to the intro.
std::string hex(const quantize::Rgb& c) {
  return fmt::format("#{:02x}{:02x}{:02x}", c[0], c[1], c[2]);
}

// The floppy of the scene: each character's reserved colours, the palette picture, the intro.
std::expected<std::string, std::string> scene_disk(McpServer& server, const Scene& s,
                                                   const SceneAnimationParams& p,
                                                   const SceneDisque& disk) {
  // c is held between 4 and 32. reserved is at least 9/32 of c, or more when min(c/4, characters)
  // is larger. With c 32: 3 characters reserve max(9, 3) = 9, shared 3, 3, 3; 2 characters share 9
  // as 5 and 4.
  const uint64_t c = std::clamp<uint64_t>(disk.colors.value_or(kDiskColors), 4, 32);
  const size_t chars = s.characters.size();
  const size_t reserved = std::max<size_t>(9 * c / 32, std::min<size_t>(c / 4, chars));
  // g is at least 1 so the division is defined with no characters; the loop then runs zero times
  // and nothing is kept.
  const size_t g = std::max<size_t>(chars, 1);
  std::vector<std::string> keep;
  for (size_t i = 0; i < chars; ++i) {
    const size_t share = reserved / g + (i < reserved % g ? 1 : 0);
    std::vector<const scene::ScenePicture*> pictures;
    for (const std::string& sprite : s.characters[i].sprites)
      pictures.push_back(&s.sprites.at(sprite));
    for (const quantize::Rgb& rgb : scene::quantize_colors(pictures, share))
      keep.push_back(hex(rgb));
  }
  // All sprites, in first-use order, go to noise_fill at scene size; the result is saved as
  // palette-personnages.png and given to the intro as palette_from.
  std::vector<const scene::ScenePicture*> all;
  for (const std::string& sprite : s.sprite_order) all.push_back(&s.sprites.at(sprite));
  const std::string palette_file = (fs::path(p.out_dir) / "palette-personnages.png").string();
  if (auto saved = scene::save_png(scene::noise_fill(all, s.width, s.height), palette_file);
      !saved) {
    return std::unexpected(saved.error());
  }
  IntroDiskParams intro;
  intro.path = disk.path;
  intro.text = disk.text;
  intro.module = disk.module;
  intro.colors = c;
  intro.name = disk.name.value_or(std::string(kDefaultDiskName));
  intro.winuae = disk.winuae;
  intro.frames = s.steps;
  intro.height = s.height;
  intro.speed = 2;
  intro.palette_from = std::vector<std::string>{palette_file};
  intro.keep_colors = std::move(keep);
  // The floppy is built on the server's shared state and its bridge folder; its text or its error
  // is passed on unchanged.
  return intro_disk(*server.state, server.bridge->folder, intro);
}

std::expected<std::pair<std::string, std::vector<uint8_t>>, std::string> run(
    McpServer& server, const SceneAnimationParams& p) {
  Scene s;
  s.width = p.width.value_or(kDefaultWidth);
  s.height = p.height ? std::min(*p.height, kMaxHeight) : kDefaultHeight;
  // Zero sides or a width over scene::kMaxSide are refused before any folder or file is made.
  if (s.width == 0 || s.height == 0 || s.width > scene::kMaxSide) {
    return std::unexpected(fmt::format("taille de scène invalide : {}x{}", s.width, s.height));
  }
  // The floor defaults to 10 pixels above the bottom: 182 for the default height of 192.
  s.floor = p.floor.value_or(int32_t(s.height) - 10);
  std::error_code ec;
  // The output folder is made first, with its parents; an existing one is not an error.
  fs::create_directories(p.out_dir, ec);
  if (ec) return std::unexpected(file_io::system_text(ec.value()));
  auto background = scene::load_rgba(p.background);
  if (!background) return std::unexpected(background.error());
  if (auto loaded = load_sprites(s, p); !loaded) return std::unexpected(loaded.error());
  if (auto composed = compose_steps(s, p, *background); !composed) {
    return std::unexpected(composed.error());
  }
  const scene::ScenePicture sheet = contact_sheet(s);
  if (auto saved = scene::save_png(sheet, (fs::path(p.out_dir) / "planche.png").string()); !saved) {
    return std::unexpected(saved.error());
  }
  std::string report = fmt::format("{} image(s) distincte(s), {} étape(s) dans {}",
                                   s.pictures.size(), p.steps.size(), p.out_dir);
  if (p.disk) {
    auto floppy = scene_disk(server, s, p, *p.disk);
    if (!floppy) return std::unexpected(floppy.error());
    report += "\n" + *floppy;
  }
  // Each 32-bit pixel is split least significant byte first into four bytes, the layout handed to
  // upscale_nearest as a 4-channel view.
  std::vector<uint8_t> bytes(sheet.pixels.size() * 4);
  for (size_t i = 0; i < sheet.pixels.size(); ++i) {
    for (int c = 0; c < 4; ++c) bytes[4 * i + size_t(c)] = uint8_t(sheet.pixels[i] >> (8 * c));
  }
  auto png = jobs::upscale_nearest(codec::ImageView{sheet.width, sheet.height, 4, bytes},
                                   sheet.width < kWidePreview ? 2 : 1);
  if (!png) return std::unexpected(png.error());
  return std::pair{std::move(report), std::move(*png)};
}

}  // namespace

// The report text comes first, then the upscaled sheet as PNG content; a failing stage gives only
// its error text.
ToolResult scene_animation_body(McpServer& server, SceneAnimationParams params) {
  auto done = run(server, params);
  if (!done) return error_result(std::move(done.error()));
  ToolResult result = text_result(std::move(done->first));
  result.content.push_back(png_content(done->second));
  return result;
}

}  // namespace pixoria::mcp
