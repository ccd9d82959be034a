#include "app/mcp/tools/intro.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/mcp/server.hpp"
#include "app/settings.hpp"
#include "core/engine/file_io.hpp"
#include "core/engine/utf8.hpp"
#include "core/formats/adf.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/intro.hpp"
#include "core/retro/era.hpp"
#include "core/retro/quantize.hpp"
#include "platform/emulator.hpp"

namespace pixoria::mcp {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMinHeight = 16;
constexpr uint64_t kDefaultColors = 16;
constexpr uint32_t kDefaultSpeed = 2;
constexpr float kDither = 0.3f;
constexpr size_t kChipRemarkBytes = 460800;
constexpr uint64_t kMaxModuleBytes = 1 << 20;
constexpr uint64_t kMaxPlayerBytes = 1 << 20;
constexpr uint64_t kMaxConfigBytes = 1 << 20;
constexpr std::string_view kDefaultName = "ORV Studio";
constexpr std::string_view kBaseConfig = "DPaint-AROS-son.uae";
constexpr std::string_view kFloppyConfig = "ORV-disquette.uae";
constexpr std::string_view kDroppedPrefixes[] = {"filesystem", "floppy0", "uaehf"};

// Pictures in one common palette of the OCS/ECS target.
struct Converted {
  std::vector<Surface> pictures;
  Palette palette{};
  size_t colors = 0;
};

uint8_t to_4_bits(uint8_t v) { return uint8_t((v * 15 + 127) / 255 * 17); }

// The scene's pictures fitted together into the 320 x height frame (never enlarged), on a common
// palette of `colors` 12-bit registers with the kept registers fixed, Floyd-Steinberg dithered.
// The game-target conversion does the same with every option this tool leaves off.
std::expected<Converted, std::string> convert_scene(const std::vector<IntroPicture>& visuals,
                                                    uint64_t colors, uint32_t frame_height,
                                                    const std::vector<era::UsedRegister>& kept) {
  if (visuals.empty()) return std::unexpected(std::string("aucun visuel"));
  const size_t n = std::max<size_t>(2, std::min<uint64_t>(colors, 32));
  uint32_t max_w = 0, max_h = 0;
  for (const IntroPicture& v : visuals) {
    max_w = std::max(max_w, v.width);
    max_h = std::max(max_h, v.height);
  }
  const float scale = std::min({320.0f / float(max_w), float(frame_height) / float(max_h), 1.0f});

  struct Prepared {
    std::vector<quantize::Pixel> color;
    uint32_t w, h;
  };
  std::vector<Prepared> prepared;
  std::map<std::array<int, 3>, std::pair<quantize::Pixel, size_t>> buckets;
  for (const IntroPicture& v : visuals) {
    auto side = [&](uint32_t s) {
      const float f = std::round(float(s) * scale);
      return f < 1.0f ? 1u : uint32_t(std::min(f, 16384.0f));
    };
    Prepared p{{}, side(v.width), side(v.height)};
    std::vector<quantize::Pixel> color(v.pixels.size()), alpha(v.pixels.size());
    for (size_t i = 0; i < v.pixels.size(); ++i) {
      const float a = float(v.pixels[i] >> 24);
      for (int c = 0; c < 3; ++c) color[i][c] = float((v.pixels[i] >> (8 * c)) & 0xFF) * a / 255;
      alpha[i] = {a, a, a};
    }
    if (p.w != v.width || p.h != v.height) {
      color = quantize::resample_area(color, v.width, v.height, p.w, p.h);
      alpha = quantize::resample_area(alpha, v.width, v.height, p.w, p.h);
    }
    for (size_t i = 0; i < color.size(); ++i) {
      const float a = alpha[i][0];
      for (float& c : color[i]) c = a > 0.5f ? c * (255.0f / a) : 0.0f;
      std::array<int, 3> key;
      for (int c = 0; c < 3; ++c) key[c] = int(std::clamp(color[i][c], 0.0f, 255.0f)) / 4;
      auto& [sum, count] = buckets[key];
      for (int c = 0; c < 3; ++c) sum[c] += color[i][c];
      ++count;
    }
    p.color = std::move(color);
    prepared.push_back(std::move(p));
  }
  std::vector<quantize::Pixel> samples;
  for (const auto& [key, bucket] : buckets) {
    const auto& [sum, count] = bucket;
    const quantize::Pixel mean{sum[0] / float(count), sum[1] / float(count), sum[2] / float(count)};
    samples.insert(samples.end(), size_t(std::ceil(std::sqrt(double(count)))), mean);
  }
  std::vector<era::UsedRegister> fixed;
  for (const auto& [reg, rgb] : kept) {
    if (reg < n) fixed.push_back({reg, {to_4_bits(rgb[0]), to_4_bits(rgb[1]), to_4_bits(rgb[2])}});
  }
  Converted out;
  out.colors = n;
  out.palette = era::era_palette(fixed, samples, n, false).colors;
  for (size_t i = 0; i < 3 * n; ++i) out.palette[i] = to_4_bits(out.palette[i]);
  std::array<bool, 256> usable{};
  for (size_t i = 0; i < n; ++i) usable[i] = true;
  for (const Prepared& p : prepared) {
    Surface s = Surface::new_indexed(p.w, p.h, 0);
    const std::vector<float> mask(size_t(p.w) * p.h, 1.0f);
    quantize::dither_into_surface(s, out.palette, p.color, 0, 0, int32_t(p.w), int32_t(p.h), mask,
                                  kDither, usable);
    out.pictures.push_back(std::move(s));
  }
  return out;
}

IntroPicture page_picture(std::string name, const Surface& page, const Palette& palette) {
  const auto bytes = surface::to_rgba_bytes(page, palette);
  return IntroPicture{std::move(name),
                      codec::to_words(codec::ImageView{page.width(), page.height(), 4, bytes}),
                      page.width(), page.height()};
}

// "#rrggbb" (any number of leading "#", either case) as a colour.
std::optional<quantize::Rgb> hex_color(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  quantize::Rgb rgb{};
  for (size_t i = 0; i < 3; ++i) {
    unsigned v = 0;
    for (char c : text.substr(2 * i, 2)) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + unsigned(d);
    }
    rgb[i] = uint8_t(v);
  }
  return rgb;
}

std::vector<era::UsedRegister> kept_colors(const std::optional<std::vector<std::string>>& texts,
                                           uint64_t colors) {
  std::vector<era::UsedRegister> out;
  if (!texts) return out;
  const size_t take = std::min<size_t>(texts->size(), colors > 4 ? colors - 4 : 0);
  for (size_t i = 0; i < take; ++i) {
    if (auto rgb = hex_color((*texts)[i])) out.push_back({uint8_t(colors - 1 - i), *rgb});
  }
  return out;
}

// The current song as a module file, when it has something to play. The song writer comes with
// the tracker; until then the current song never qualifies.
std::optional<std::vector<uint8_t>> current_module(SharedState& state) {
  auto module = state.module.lock();
  (void)module;
  return std::nullopt;
}

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; });
}

}  // namespace

std::expected<IntroPicture, std::string> load_intro_page(const std::string& path) {
  Document doc(ScreenMode::PalLores, 320, 256);
  if (auto loaded = doc.load_file(path); !loaded) {
    return std::unexpected(path + " : " + loaded.error().text());
  }
  return page_picture(path, doc.page, doc.palette);
}

std::expected<std::string, std::string> intro_disk(SharedState& state,
                                                   const fs::path& bridge_folder,
                                                   const IntroDiskParams& params) {
  const uint32_t height =
      params.height ? std::clamp(*params.height, kMinHeight, intro::kMaxHeight) : 176;
  std::vector<std::string> distinct;
  std::vector<intro::IntroStep> steps;
  for (const EtapeIntro& e : params.frames.value_or(std::vector<EtapeIntro>{})) {
    auto it = std::find(distinct.begin(), distinct.end(), e.image);
    if (it == distinct.end()) it = distinct.insert(distinct.end(), e.image);
    steps.push_back(
        {uint32_t(it - distinct.begin()), e.duration, uint8_t(e.flash.value_or(false))});
  }
  std::vector<IntroPicture> visuals;
  if (!params.image) {
    auto doc = state.document.lock();
    visuals.push_back(page_picture("logo", doc->page, doc->palette));
  } else {
    auto logo = load_intro_page(*params.image);
    if (!logo) return std::unexpected(logo.error());
    visuals.push_back(std::move(*logo));
    visuals.back().name = "logo";
  }
  const uint64_t colors = std::clamp<uint64_t>(params.colors.value_or(kDefaultColors), 2, 32);
  if (!distinct.empty()) {
    visuals.clear();
    for (const std::string& path : distinct) {
      auto page = load_intro_page(path);
      if (!page) return std::unexpected(page.error());
      visuals.push_back(std::move(*page));
    }
  }
  const size_t scene_pictures = visuals.size();
  const auto kept = kept_colors(params.keep_colors, colors);
  for (const std::string& path : params.palette_from.value_or(std::vector<std::string>{})) {
    auto page = load_intro_page(path);
    if (!page) return std::unexpected(page.error());
    visuals.push_back(std::move(*page));
  }
  auto converted = convert_scene(visuals, colors, height, kept);
  if (!converted) return std::unexpected(converted.error());
  converted->pictures.resize(scene_pictures);

  std::optional<std::vector<uint8_t>> module;
  if (params.module) {
    auto bytes = file_io::read_whole(*params.module, kMaxModuleBytes);
    if (!bytes) return std::unexpected(*params.module + " : " + bytes.error().text());
    module = std::move(*bytes);
  } else {
    module = current_module(state);
  }

  intro::IntroSpec spec;
  spec.height = height;
  spec.pages = converted->pictures;
  spec.steps = steps;
  spec.palette = &converted->palette;
  spec.text = params.text;
  spec.colors = uint32_t(converted->colors);
  spec.font = params.font;
  if (module) spec.module = *module;
  spec.speed = params.speed.value_or(kDefaultSpeed);
  auto data = intro::build_intro(spec);
  if (!data) return std::unexpected(data.error());

  const fs::path hd = bridge_folder.parent_path();
  std::vector<uint8_t> player;
  if (auto own = file_io::read_whole((hd / "C" / "ORVIntro").string(), kMaxPlayerBytes)) {
    player = std::move(*own);
  } else {
    const auto builtin = builtin_player();
    player.assign(builtin.begin(), builtin.end());
  }

  adf::AdfDir disk{adf::amiga_name(params.name.value_or(std::string(kDefaultName)), adf::kMaxName),
                   {}};
  const size_t data_size = data->size();
  // Fixed paths of fitting names: adding them cannot fail.
  (void)disk.add_file("ORVIntro", std::move(player));
  (void)disk.add_file("intro.dat", std::move(*data));
  (void)disk.add_file("s/startup-sequence", bytes_of("ORVIntro\n"));
  auto image = adf::write_adf(disk);
  if (!image) return std::unexpected(image.error());
  if (auto written = file_io::write_whole(params.path, *image); !written) {
    return std::unexpected(params.path + " : " + written.error().text());
  }

  const Surface& first = converted->pictures.front();
  std::string report = fmt::format(
      "{} : disquette 880 Ko, intro.dat {} Ko ({} image(s) {}x{} en {} couleurs, {} étape(s), "
      "musique {})",
      params.path, data_size / 1024, scene_pictures, std::min(first.width(), 320u),
      std::min(first.height(), height), converted->colors, steps.size(),
      module && !module->empty() ? "oui" : "non");
  if (data_size > kChipRemarkBytes) {
    report += " — plus de 450 Ko en mémoire Chip : A1200 (ou A500 avec 1 Mo de Chip)";
  }
  if (params.winuae.value_or(false)) {
    auto started = intro_disk_winuae(hd, params.path);
    if (!started) return std::unexpected(started.error());
    report += " ; WinUAE : " + *started;
  }
  log_action(state, "intro : disquette écrite");
  return report;
}

ToolResult intro_disk_body(McpServer& server, IntroDiskParams params) {
  auto report = intro_disk(*server.state, server.bridge->folder, params);
  return report ? text_result(std::move(*report)) : error_result(std::move(report.error()));
}

std::string uae_config_kept_lines(std::string_view base) {
  std::string out;
  for (size_t start = 0; start < base.size();) {
    size_t end = base.find('\n', start);
    if (end == std::string_view::npos) end = base.size();
    std::string_view line = base.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    const bool dropped = std::any_of(std::begin(kDroppedPrefixes), std::end(kDroppedPrefixes),
                                     [&](std::string_view p) { return line.starts_with(p); });
    if (dropped) continue;
    out.append(line);
    out.push_back('\n');
  }
  return out;
}

std::expected<std::string, std::string> intro_disk_winuae(const fs::path& hd,
                                                          const std::string& adf_path) {
  const fs::path amiga = hd.parent_path();
  if (hd.empty() || amiga.empty() || amiga == hd) {
    return std::unexpected(std::string("dossier amiga introuvable"));
  }
  const fs::path config = amiga / "config";
  auto base = file_io::read_whole((config / kBaseConfig).string(), kMaxConfigBytes);
  if (!base) return std::unexpected(base.error().text());
  const std::string base_text(base->begin(), base->end());
  if (!utf8::valid(base_text)) {
    return std::unexpected((config / kBaseConfig).string() + " : texte UTF-8 invalide");
  }
  std::error_code ec;
  const fs::path canonical = fs::canonical(adf_path, ec);
  const std::string floppy = ec ? adf_path : canonical.string();
  // A line break in the path would add configuration lines of its own (a host folder mount).
  if (has_control(floppy)) {
    return std::unexpected(std::string("chemin de disquette invalide pour la configuration"));
  }
  const std::string text =
      uae_config_kept_lines(base_text) + "floppy0=" + floppy + "\nfloppy0type=0\n";
  const fs::path written = config / kFloppyConfig;
  if (auto ok = file_io::write_whole(written.string(), bytes_of(text)); !ok) {
    return std::unexpected(ok.error().text());
  }
  const auto program = platform::emulator::find(settings::load_settings_once().winuae_named);
  if (!program) {
    auto dir = settings::winuae_dir();
    return std::unexpected(dir ? std::string("WinUAE : fs-uae introuvable") : dir.error());
  }
  auto child = platform::emulator::start(*program, written);
  if (!child) return std::unexpected("WinUAE : " + child.error());
  return fmt::format("pid {}", child->pid());
}

}  // namespace pixoria::mcp
