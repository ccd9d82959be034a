/*
 * Turns a character standing in a zone of the page into walk-cycle frames that are inserted into
 * the document. The page, palette and revision are copied under the document lock. All slow model
 * work then runs on that copy without the lock. The lock is taken again to check that the revision
 * and size are unchanged before writing. The comfy flag records whether any model run reported
 * starting a server, so the last pose run can ask for it to stop. Poses come from kPhases: the
 * side-view model is phase 0, and later poses are edits of that model.
 */
#include "app/jobs/walk_cycle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/anim/walk.hpp"
#include "core/document/zone.hpp"
#include "core/engine/numeric.hpp"
#include "core/formats/codec.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::jobs {

namespace {

using Clock = std::chrono::steady_clock;

// One step of the eight-step walk: the pose text sent to the model, and a vertical offset passed
// to the layout with each kept pose.
struct Phase {
  const char* description;
  float bob;
};
// Phases 0–3 lead with the near leg and phases 4–7 mirror them with the far leg. DOWN poses carry
// bob 0.03, UP poses -0.03, and CONTACT and PASSING poses 0.
constexpr std::array<Phase, 8> kPhases{{
    {"CONTACT pose with the NEAR leg forward: legs wide apart, the near leg straight forward "
     "with its heel touching the ground, the far leg straight behind on its toes, far arm "
     "swinging forward, near arm back",
     0.0f},
    {"DOWN pose: the near leg forward with the knee bent taking the weight, body at its lowest, "
     "the far leg behind with the heel lifting off the ground",
     0.03f},
    {"PASSING pose: body upright, the near leg straight and vertical under the body supporting "
     "the weight, the far leg bent with its knee raised forward passing beside it, foot off the "
     "ground, arms close to the body",
     0.0f},
    {"UP pose: body at its highest, the near leg behind pushing off on its toes, the far leg "
     "swinging forward almost straight, foot off the ground",
     -0.03f},
    {"CONTACT pose with the FAR leg forward: legs wide apart, the far leg straight forward with "
     "its heel touching the ground, the near leg straight behind on its toes, near arm swinging "
     "forward, far arm back",
     0.0f},
    {"DOWN pose: the far leg forward with the knee bent taking the weight, body at its lowest, "
     "the near leg behind with the heel lifting off the ground",
     0.03f},
    {"PASSING pose: body upright, the far leg straight and vertical under the body supporting "
     "the weight, the near leg bent with its knee raised forward passing beside it, foot off the "
     "ground, arms close to the body",
     0.0f},
    {"UP pose: body at its highest, the far leg behind pushing off on its toes, the near leg "
     "swinging forward almost straight, foot off the ground",
     -0.03f},
}};

// Appended to every model prompt in the cycle so each picture keeps the character, its carried
// objects and the green background.
constexpr std::string_view kKeep =
    "Keep exactly the same character, same face, same proportions, same outfit, same colors, "
    "same size and the same retro pixel-art style. Keep every accessory, weapon and carried "
    "object exactly where it is in Picture 1. Plain flat pure green background (#00ff00), no "
    "shadow, no ground, no text.";

constexpr uint32_t kPoseWidth = 512, kPoseHeight = 576;
// A byte budget for the finished frames. The page size times the kept poses times 4 bytes is
// measured against it to cap the number of cycles.
constexpr uint64_t kFrameBudget = 400'000'000;

// Decodes any image file to packed RGB. The width and height are written only when decoding
// succeeds.
std::expected<std::vector<uint8_t>, std::string> read_rgb_sized(const std::filesystem::path& path,
                                                                uint32_t* w, uint32_t* h) {
  auto decoded = codec::decode_file(path.string());
  if (!decoded) return std::unexpected(decoded.error().text());
  codec::Image rgb = codec::to_rgb(*decoded);
  *w = rgb.width;
  *h = rgb.height;
  return std::move(rgb.pixels);
}

// The one cut-out of a pose with the most opaque pixels, the later on a tie.
std::optional<walk::WalkSprite> largest_mask(std::vector<walk::WalkSprite> candidates) {
  std::optional<walk::WalkSprite> best;
  size_t most = 0;
  for (auto& c : candidates) {
    const size_t n =
        size_t(std::count_if(c.alpha.begin(), c.alpha.end(), [](float a) { return a > 0.5f; }));
    if (!best || n >= most) most = n, best = std::move(c);
  }
  return best;
}

}  // namespace

// For n=3 the phases are 0, 2 and 5, and for n=8 they are 0 through 7. Pose 1 always gets phase 0.
std::vector<uint32_t> walk_pose_phases(uint32_t n) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back(i * 8 / n);
  return out;
}

JobResult walk_cycle(SharedState& state, const WalkRequest& request, const Workshop& ws) {
  const auto start = Clock::now();
  auto work = open_work_folder(ws);
  if (!work) return std::unexpected(work.error());
  // A request for 0 poses still makes 1, and anything above 8 is cut to 8.
  const uint32_t n = std::clamp<uint32_t>(request.poses, 1, 8);
  const std::string who = request.description.value_or("the character");

  // A snapshot taken under the lock. The revision is compared again before writing, so edits made
  // during generation are detected rather than overwritten.
  uint64_t revision = 0;
  Surface copy;
  Palette palette{};
  {
    auto doc = state.document.lock();
    revision = doc->revision;
    copy = doc->page;
    palette = doc->palette;
  }
  const uint32_t W = copy.width(), H = copy.height();
  std::vector<uint8_t> page_rgb =
      codec::to_rgb(codec::ImageView(W, H, 4, surface::to_rgba_bytes(copy, palette))).pixels;

  // The zone is clamped into the page and is at least 1x1. For example, x = -5 becomes 0, and a
  // width running past the right edge is cut to W - zx.
  const int64_t zx = std::clamp<int64_t>(request.region[0], 0, int64_t(W) - 1);
  const int64_t zy = std::clamp<int64_t>(request.region[1], 0, int64_t(H) - 1);
  const int64_t zw = std::max<int64_t>(std::min<int64_t>(int64_t(W) - zx, request.region[2]), 1);
  const int64_t zh = std::max<int64_t>(std::min<int64_t>(int64_t(H) - zy, request.region[3]), 1);
  std::vector<uint8_t> zone_rgb(size_t(zw * zh) * 3);
  for (int64_t y = 0; y < zh; ++y)
    std::copy_n(page_rgb.data() + (size_t(zy + y) * W + size_t(zx)) * 3, size_t(zw) * 3,
                zone_rgb.data() + size_t(y * zw) * 3);
  // The key colour's lowest byte becomes the first channel.
  const uint32_t key = walk::border_key_color(zone_rgb, uint32_t(zw), uint32_t(zh));
  const uint8_t key_px[3] = {uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16)};
  // Counts the border pixels of the zone and how many lie within a summed channel difference under
  // 30 of the key colour.
  uint64_t border = 0, near_key = 0;
  for (int64_t y = 0; y < zh; ++y)
    for (int64_t x = 0; x < zw; ++x) {
      if (y != 0 && y != zh - 1 && x != 0 && x != zw - 1) continue;
      const uint8_t* p = zone_rgb.data() + size_t(y * zw + x) * 3;
      ++border;
      near_key +=
          std::abs(p[0] - key_px[0]) + std::abs(p[1] - key_px[1]) + std::abs(p[2] - key_px[2]) < 30;
    }
  // The background counts as plain when at least 85% of the border matches the key. For a 20x10
  // zone the border has 56 pixels, so 48 must match.
  const bool plain = near_key * 100 >= border * 85;

  bool comfy = false;
  std::vector<uint8_t> scenery = page_rgb;
  // On a plain background the whole zone is simply filled with the key colour to make the scenery,
  // and no model call is needed.
  if (plain) {
    for (int64_t y = zy; y < zy + zh; ++y)
      for (int64_t x = zx; x < zx + zw; ++x)
        std::copy_n(key_px, 3, scenery.data() + (size_t(y) * W + size_t(x)) * 3);
  } else {
    log_action(state, "marche : l'IA efface le personnage du décor…");
    // The whole page is exported at the model's size, and the model's cleared picture is resized
    // back to W x H with Lanczos3 so it lines up pixel for pixel with page_rgb.
    const Size size = model_size(W, H);
    const auto page_file = work->file("marche-page"), decor_file = work->file("marche-decor");
    auto written =
        Document::zone_png(copy, palette, page_file.string(), 0, 0, W, H, size.width, size.height);
    if (!written) return std::unexpected(written.error().text());
    auto ran = run_edit_qwen(
        ws, page_file, decor_file, size.width, size.height,
        fmt::format("Edit Picture 1. Remove {} completely from the picture, including everything "
                    "it holds, carries or wears (weapons, tools, clothes, shadow), and fill the "
                    "empty area with the background behind it, continuing the existing walls, "
                    "floor and lighting naturally. Keep everything else exactly identical, same "
                    "art style. No text.",
                    who),
        {"--keep-comfy"});
    if (!ran) return std::unexpected(ran.error());
    comfy = comfy_started(*ran);
    auto decoded = codec::decode_file(decor_file.string());
    if (!decoded) return std::unexpected(decoded.error().text());
    auto fitted = codec::resize(codec::to_rgb(*decoded), W, H, codec::Filter::Lanczos3);
    if (!fitted) return std::unexpected(fitted.error().text());
    scenery = std::move(fitted->pixels);
  }

  const walk::Region zone{int32_t(zx), int32_t(zy), int32_t(zw), int32_t(zh)};
  // The character is whatever differs between the page and the scenery inside the zone. Only the
  // largest connected blob is kept for the cut-out, but the full mask is used later to clean the
  // background.
  const std::vector<uint8_t> mask = walk::difference_mask(page_rgb, scenery, W, H, zone);
  const std::vector<uint8_t> blob = walk::largest_blob(mask, W, H);
  const auto bounds = walk::mask_bounds(blob, W);
  // Nothing stands out from the scenery, so a server that was started is stopped here before
  // failing.
  if (!bounds) {
    if (comfy) stop_comfy(ws);
    return std::unexpected("personnage introuvable dans la zone (rien ne se détache du décor)");
  }
  // Finds the first page row holding a blob pixel, scanning from the top. It stays H if no pixel
  // is found.
  int64_t top_row = H;
  for (size_t i = 0; i < blob.size() && top_row == H; ++i)
    if (blob[i]) top_row = int64_t(i / W);
  const uint32_t box_w = uint32_t(bounds->x1 - bounds->x0 + 1);
  // The box height runs from the top blob row, while height, used for the advance and the layout,
  // runs from body_top.
  const uint32_t box_h = uint32_t(bounds->bottom - top_row + 1);
  const int32_t foot = bounds->bottom;
  const float centre = float(bounds->x0 + bounds->x1) / 2.0f;
  const uint32_t height = uint32_t(bounds->bottom - bounds->body_top + 1);

  // The character on green, enlarged for the model.
  const float s = std::max(512.0f / float(box_h), 1.0f);
  // Scales the box so it is about 512 pixels tall, but never shrinks it. For example, a box 40x100
  // gives s = 5.12 and a 204x512 cut-out.
  const uint32_t cw = numeric::saturate<uint32_t>(float(box_w) * s);
  const uint32_t ch = numeric::saturate<uint32_t>(float(box_h) * s);
  std::vector<uint8_t> cut(size_t(cw) * ch * 3);
  for (uint32_t y = 0; y < ch; ++y)
    for (uint32_t x = 0; x < cw; ++x) {
      // Nearest-neighbour sampling back into the box. Pixels outside the blob become pure green,
      // matching the green that kKeep asks for.
      const size_t px = size_t(bounds->x0) + size_t(uint64_t(x) * box_w / cw);
      const size_t py = size_t(top_row) + size_t(uint64_t(y) * box_h / ch);
      uint8_t* out = cut.data() + (size_t(y) * cw + x) * 3;
      const uint8_t green[3] = {0, 255, 0};
      std::copy_n(blob[py * W + px] ? page_rgb.data() + (py * W + px) * 3 : green, 3, out);
    }
  const auto perso = work->file("marche-perso"), modele = work->file("marche-modele");
  if (auto saved = codec::save_file(codec::ImageView(cw, ch, 3, cut), perso.string()); !saved)
    return std::unexpected(saved.error().text());
  // Frees the cut-out's memory, since only the saved file is needed from here.
  cut = {};

  // The first model run draws the side view in phase 0, the near-leg contact. Each later pose is
  // an edit of this model, not of the page.
  log_action(state, "marche : l'IA dessine le modèle de profil…");
  auto model_run = run_edit_qwen(
      ws, perso, modele, kPoseWidth, kPoseHeight,
      fmt::format("Edit Picture 1. Show {} from Picture 1 seen exactly from the side, facing "
                  "right, full body, walking. {}. One single character, centered. {}",
                  who, kPhases[0].description, kKeep),
      {"--keep-comfy"});
  if (!model_run) return std::unexpected(model_run.error());
  comfy = comfy || comfy_started(*model_run);

  std::vector<walk::WalkSprite> poses;
  std::vector<float> bobs;
  const auto phases = walk_pose_phases(n);
  for (uint32_t i = 1; i <= n; ++i) {
    const uint32_t p = phases[i - 1];
    std::filesystem::path picture = modele;
    // A pose with phase 0 reuses the model picture itself, with no extra model run.
    if (p != 0) {
      log_action_owned(state, fmt::format("marche : pose {}/{}…", i, n));
      picture = work->file(fmt::format("marche-pose{}", i));
      std::vector<std::string> extra;
      // Every pose except the last keeps the server running. The last one stops it, but only if
      // some run in this job reported starting it.
      if (i < n) {
        extra = {"--keep-comfy"};
      } else if (comfy) {
        extra = {"--stop-comfy"};
      }
      auto ran = run_edit_qwen(ws, modele, picture, kPoseWidth, kPoseHeight,
                               fmt::format("Edit Picture 1. Change only the pose of the "
                                           "character: {}. Walking to the right, seen exactly "
                                           "from the side. {}",
                                           kPhases[p].description, kKeep),
                               extra);
      if (!ran) return std::unexpected(ran.error());
      comfy = comfy || comfy_started(*ran);
    }
    uint32_t pw = 0, ph = 0;
    auto rgb = read_rgb_sized(picture, &pw, &ph);
    if (!rgb) return std::unexpected(rgb.error());
    auto kept = largest_mask(walk::cut_out_character(*rgb, pw, ph));
    // A pose picture with no usable cut-out is skipped, and its bob is skipped with it, so poses
    // and bobs stay in step.
    if (!kept) continue;
    // Mirrored after cutting out, so the model always draws the character facing right.
    if (request.left) walk::mirror_rgb(*kept);
    poses.push_back(std::move(*kept));
    bobs.push_back(kPhases[p].bob);
  }
  // At least two poses must survive, so a request for a single pose always ends here. The work
  // folder is named so the pictures can be inspected.
  if (poses.size() < 2)
    return std::unexpected(fmt::format("poses inexploitables ({} sur {}), voir {}", poses.size(), n,
                                       work->work.string()));

  // The default step is 7% of the character height per frame, at least 1 pixel. For example,
  // height 100 gives 7. A given advance is used by its absolute value, and the direction comes
  // only from left.
  float advance =
      request.advance
          ? std::fabs(*request.advance)
          : float(std::max(numeric::round_to<int64_t>(float(height) * 0.07f), int64_t{1}));
  if (request.left) advance = -advance;
  const uint64_t kept = poses.size();
  const uint64_t bytes = uint64_t{W} * H * kept * 4;
  // The cycle limit is at most 4, and exactly 1 once a single set of frames exceeds the budget.
  // For example, 320x256 with 8 poses is about 2.6 MB, so the limit is 4.
  const uint64_t limit = bytes > kFrameBudget ? 1 : std::min<uint64_t>(4, kFrameBudget / bytes);
  // The distance to walk is from the character's centre to the page edge it walks toward, plus
  // half its width.
  const float distance = float(box_w) / 2 + (request.left ? centre : float(W) - centre);
  uint64_t cycles = 1;
  if (std::fabs(advance) * float(kept) > 0) {
    // For example, width 40 and centre 100 on a 320-wide page, walking right, give a distance of
    // 240. With a step of 7 and 8 poses, ceil(240/56) = 5, which is capped at 4.
    cycles = numeric::saturate<uint64_t>(std::ceil(distance / (std::fabs(advance) * float(kept))));
    cycles = cycles == 0 ? 1 : std::min(cycles, limit);
  }

  size_t frames = 0;
  {
    auto doc = state.document.lock();
    // The mask and scenery were computed against the snapshot, so any change to the page makes
    // them unusable.
    if (doc->revision != revision || doc->page.width() != W || doc->page.height() != H)
      return std::unexpected("la page a changé pendant la génération : cycle abandonné");
    // The character's pixels, the whole difference mask, replaced by the scenery.
    Surface background = copy;
    // Bounding box of the whole difference mask. It stays empty, with x1 at -1, when the mask is
    // empty.
    int64_t x0 = W, y0 = H, x1 = -1, y1 = -1;
    for (size_t i = 0; i < mask.size(); ++i)
      if (mask[i]) {
        const int64_t x = int64_t(i % W), y = int64_t(i / W);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    if (x1 >= 0) {
      const uint32_t bw = uint32_t(x1 - x0 + 1), bh = uint32_t(y1 - y0 + 1);
      std::vector<quantize::Pixel> pixels(size_t(bw) * bh);
      std::vector<float> coverage(pixels.size());
      for (uint32_t j = 0; j < bh; ++j)
        for (uint32_t i = 0; i < bw; ++i) {
          const size_t src = size_t(y0 + j) * W + size_t(x0 + i);
          const uint8_t* p = scenery.data() + src * 3;
          pixels[size_t(j) * bw + i] = {float(p[0]), float(p[1]), float(p[2])};
          coverage[size_t(j) * bw + i] = mask[src] ? 1.0f : 0.0f;
          // An RGBA page takes the scenery colour directly at each masked pixel.
          if (background.is_rgba() && mask[src])
            background.set_rgba(uint32_t(x0 + i), uint32_t(y0 + j),
                                color::rgba(p[0], p[1], p[2], 255));
        }
      // An indexed page gets the scenery dithered into its palette over the box. Coverage limits
      // the change to masked pixels, and only the registers that the document's cycles allow are
      // used.
      if (background.is_indexed())
        quantize::dither_into_surface(background, doc->palette, pixels, int32_t(x0), int32_t(y0),
                                      int32_t(bw), int32_t(bh), coverage, request.dither,
                                      zone::allowed_registers(doc->cycles));
    }
    walk::WalkLayout layout;
    layout.bob = bobs;
    // The total frame count is the kept poses times the number of cycles.
    layout.frame_count = size_t(kept * cycles);
    layout.start_x = centre;
    layout.foot_y = foot;
    layout.height = height;
    layout.advance = advance;
    layout.dither = request.dither;
    frames = doc->insert_walk_cycle(background, poses, layout);
  }
  log_action_owned(state, fmt::format("marche : {} images", frames));
  // The report names the work pictures with a wildcard pattern built from the job's stamp.
  return fmt::format(
      "cycle de marche : {} poses ({} images, {} tour(s)), personnage {}x{}, avancée {} px/image, "
      "décor {} — {:.0f} s\nposes : {}",
      kept, frames, cycles, box_w, box_h, advance, plain ? "uni" : "nettoyé par l'IA",
      std::chrono::duration<double>(Clock::now() - start).count(),
      (work->work / fmt::format("marche-*-{}.png", work->stamp)).string());
}

}  // namespace pixoria::jobs
