/*
 * Builds a bootable floppy image for an intro. The scene pictures come from the shared page, one
 * picture file, or the distinct files named by the frame steps. They go through the game
 * conversion together with any palette-source pictures, so all of them share one palette. The
 * scene pages, the steps and the song then go into the intro data, and the player, that data and a
 * startup-sequence are written to an ADF file. The shared document and module are each locked only
 * while they are read. On request, intro_disk_winuae then writes an emulator configuration derived
 * from a base one, pointing its floppy at the new disk, and starts the emulator.
 */
#include "app/mcp/tools/intro.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/mcp/server.hpp"
#include "app/settings.hpp"
#include "core/engine/file_io.hpp"
#include "core/engine/utf8.hpp"
#include "core/formats/adf.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/intro.hpp"
#include "core/retro/jeu.hpp"
#include "core/retro/quantize.hpp"
#include "core/tracker/mod_file.hpp"
#include "platform/emulator.hpp"

namespace pixoria::mcp {

namespace {

namespace fs = std::filesystem;

// Lower bound of the clamp on a requested frame height; the upper bound is intro::kMaxHeight, and
// 176 is used when no height is given.
constexpr uint32_t kMinHeight = 16;
constexpr uint64_t kDefaultColors = 16;
constexpr uint32_t kDefaultSpeed = 2;
constexpr float kDither = 0.3f;
// 460800 bytes is 450 × 1024, the data size above which the report adds the chip-memory remark.
constexpr size_t kChipRemarkBytes = 460800;
// Caps passed to file_io::read_whole for the module file, the on-disk player and the base
// configuration: 1 << 20 bytes each.
constexpr uint64_t kMaxModuleBytes = 1 << 20;
constexpr uint64_t kMaxPlayerBytes = 1 << 20;
constexpr uint64_t kMaxConfigBytes = 1 << 20;
constexpr std::string_view kDefaultName = "ORV Studio";
constexpr std::string_view kBaseConfig = "DPaint-AROS-son.uae";
constexpr std::string_view kFloppyConfig = "ORV-disquette.uae";
// Lines of the base configuration starting with any of these are removed by uae_config_kept_lines.
// The match is by prefix, so "floppy0type=..." goes too, and the appended floppy0 lines are the
// only ones of their keys.
constexpr std::string_view kDroppedPrefixes[] = {"filesystem", "floppy0", "uaehf"};

// The scene's pictures fitted together into the 320 x height frame, on one common palette of
// 12-bit registers with the kept ones fixed; every other option of the game conversion off.
CoreResult<jeu::Conversion> convert_scene(std::span<const jeu::Visual> visuals, uint64_t colors,
                                          uint32_t frame_height,
                                          std::vector<jeu::FixedEntry> kept) {
  // Crop and width16 stay off and dither is fixed. The kept entries are forwarded unchanged, so
  // their indices are the ones kept_colors chose.
  jeu::ConvertOptions o;
  o.target = Cible::Ecs;
  o.colors = size_t(colors);
  o.max_width = 320;
  o.max_height = frame_height;
  o.dither = kDither;
  o.fixed_entries = std::move(kept);
  o.transparent = false;
  o.crop = false;
  o.width16 = false;
  return jeu::convert_for_target(visuals, o);
}

// Expands the indexed page through its palette into 4-channel RGBA bytes, then into the word form
// codec::to_words returns; the third field of the Visual stays empty.
jeu::Visual page_picture(std::string name, const Surface& page, const Palette& palette) {
  const auto bytes = surface::to_rgba_bytes(page, palette);
  return jeu::Visual{std::move(name),
                     codec::to_words(codec::ImageView{page.width(), page.height(), 4, bytes}),
                     std::nullopt, page.width(), page.height()};
}

// "#rrggbb" (any number of leading "#", either case) as a colour.
std::optional<quantize::Rgb> hex_color(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // After the leading '#' characters are stripped, exactly six characters are needed: "#fff" and
  // "#ff00ff80" both give nullopt.
  if (text.size() != 6) return std::nullopt;
  quantize::Rgb rgb{};
  for (size_t i = 0; i < 3; ++i) {
    unsigned v = 0;
    // Two digits per channel: i = 0 reads characters 0-1, i = 1 reads 2-3, i = 2 reads 4-5. For
    // example, "#1A2b3C" gives {26, 43, 60}.
    for (char c : text.substr(2 * i, 2)) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      // A single character that is not a hex digit rejects the whole colour.
      if (d < 0) return std::nullopt;
      v = v * 16 + unsigned(d);
    }
    rgb[i] = uint8_t(v);
  }
  return rgb;
}

// The i-th text is pinned at index colors-1-i, so with colors 16 the first three land at 15, 14
// and 13. At most colors-4 texts are taken, and none for 4 colours or fewer. An unreadable text is
// skipped but still uses up its index, so the following colours do not move down.
std::vector<jeu::FixedEntry> kept_colors(const std::optional<std::vector<std::string>>& texts,
                                         uint64_t colors) {
  std::vector<jeu::FixedEntry> out;
  if (!texts) return out;
  // For example, colors 16 takes at most 12 texts; colors 2 gives 4 or fewer, so take is 0.
  const size_t take = std::min<size_t>(texts->size(), colors > 4 ? colors - 4 : 0);
  for (size_t i = 0; i < take; ++i) {
    if (auto rgb = hex_color((*texts)[i])) {
      out.push_back({uint8_t(colors - 1 - i), (*rgb)[0], (*rgb)[1], (*rgb)[2]});
    }
  }
  return out;
}

// The current song as a module file, when it has something to play: a pattern and a sound.
std::optional<std::vector<uint8_t>> current_module(SharedState& state) {
  // The module lock is held until return, so write_mod encodes a song that no other thread changes
  // meanwhile.
  auto slot = state.module.lock();
  const tracker::Module& song = slot->song;
  const bool sounds = std::any_of(song.samples.begin(), song.samples.end(),
                                  [](const tracker::Sample& s) { return !s.data.empty(); });
  // With no pattern, or no sample holding data, nothing is returned, and intro_disk then builds
  // the intro without music.
  if (song.patterns.empty() || !sounds) return std::nullopt;
  return tracker::write_mod(song);
}

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// True for any byte below 0x20 or equal to 0x7F; bytes of 0x80 and above pass, so UTF-8 path text
// is accepted.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; });
}

}  // namespace

// Loads through a throwaway Pc-mode document, so the shared document is untouched; the resulting
// picture is named by its path.
std::expected<jeu::Visual, std::string> load_intro_page(const std::string& path) {
  // A free-colour page keeps the picture's own colours: the game conversion is the one reduction.
  Document doc(ScreenMode::Pc, 320, 256);
  if (auto loaded = doc.load_file(path); !loaded) {
    return std::unexpected(path + " : " + loaded.error().text());
  }
  return page_picture(path, doc.page, doc.palette);
}

std::expected<std::string, std::string> intro_disk(SharedState& state,
                                                   const fs::path& bridge_folder,
                                                   const IntroDiskParams& params) {
  // For example: no height gives 176; 8 gives 16; anything above intro::kMaxHeight gives
  // kMaxHeight.
  const uint32_t height =
      params.height ? std::clamp(*params.height, kMinHeight, intro::kMaxHeight) : 176;
  // Each distinct image path gets one picture index, in first-seen order, and steps refer to that
  // index. Frames a, b, a give pages [a, b] and steps 0, 1, 0. A flash given as true becomes 1;
  // false or absent becomes 0.
  std::vector<std::string> distinct;
  std::vector<intro::IntroStep> steps;
  for (const EtapeIntro& e : params.frames.value_or(std::vector<EtapeIntro>{})) {
    auto it = std::find(distinct.begin(), distinct.end(), e.image);
    if (it == distinct.end()) it = distinct.insert(distinct.end(), e.image);
    steps.push_back(
        {uint32_t(it - distinct.begin()), e.duration, uint8_t(e.flash.value_or(false))});
  }
  std::vector<jeu::Visual> visuals;
  // Without an image, the shared page is read under the document lock, which is released at the
  // end of the block.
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
  // When frames name pictures, they replace the logo entirely. The logo is still taken first, so a
  // failure loading params.image ends the call even here.
  if (!distinct.empty()) {
    visuals.clear();
    for (const std::string& path : distinct) {
      auto page = load_intro_page(path);
      if (!page) return std::unexpected(page.error());
      visuals.push_back(std::move(*page));
    }
  }
  // Pictures after this count are palette sources only: they weigh in the shared palette, then are
  // cut off by the resize after conversion.
  const size_t scene_pictures = visuals.size();
  const auto kept = kept_colors(params.keep_colors, colors);
  for (const std::string& path : params.palette_from.value_or(std::vector<std::string>{})) {
    auto page = load_intro_page(path);
    if (!page) return std::unexpected(page.error());
    visuals.push_back(std::move(*page));
  }
  auto converted = convert_scene(visuals, colors, height, kept);
  if (!converted) return std::unexpected(converted.error().text());
  converted->visuals.resize(scene_pictures);

  // An explicit module file is read raw, up to the 1 MiB cap; otherwise the current song is
  // encoded if it can play. An empty file gives an empty module, which the report shows as "non".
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
  spec.pages = converted->visuals;
  spec.steps = steps;
  // This points into `converted`, which lives until the function returns, past build_intro.
  spec.palette = &converted->palette;
  spec.text = params.text;
  spec.colors = uint32_t(converted->colors);
  spec.font = params.font;
  if (module) spec.module = *module;
  spec.speed = params.speed.value_or(kDefaultSpeed);
  auto data = intro::build_intro(spec);
  if (!data) return std::unexpected(data.error());

  // The bridge folder's parent is taken as the emulated machine's hard-disk folder. A player at
  // C/ORVIntro there, readable within the cap, wins over the built-in one.
  const fs::path hd = bridge_folder.parent_path();
  std::vector<uint8_t> player;
  if (auto own = file_io::read_whole((hd / "C" / "ORVIntro").string(), kMaxPlayerBytes)) {
    player = std::move(*own);
  } else {
    const auto builtin = builtin_player();
    player.assign(builtin.begin(), builtin.end());
  }

  // The requested or default name is passed through adf::amiga_name with adf::kMaxName.
  adf::AdfDir disk{adf::amiga_name(params.name.value_or(std::string(kDefaultName)), adf::kMaxName),
                   {}};
  // The size is taken before the data is moved into the disk, since the report and the chip remark
  // need it afterwards.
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

  // The sizes shown are the first page's, capped at 320 and at the frame height. The size in Ko
  // truncates: 1500 bytes shows as 1.
  const Surface& first = converted->visuals.front();
  std::string report = fmt::format(
      "{} : disquette 880 Ko, intro.dat {} Ko ({} image(s) {}x{} en {} couleurs, {} étape(s), "
      "musique {})",
      params.path, data_size / 1024, scene_pictures, std::min(first.width(), 320u),
      std::min(first.height(), height), converted->colors, steps.size(),
      module && !module->empty() ? "oui" : "non");
  if (data_size > kChipRemarkBytes) {
    report += " — plus de 450 Ko en mémoire Chip : A1200 (ou A500 avec 1 Mo de Chip)";
  }
  // The emulator is started only after the floppy is written. A failure there returns an error,
  // but the written file stays.
  if (params.winuae.value_or(false)) {
    auto started = intro_disk_winuae(hd, params.path);
    if (!started) return std::unexpected(started.error());
    report += " ; WinUAE : " + *started;
  }
  log_action(state, "intro : disquette écrite");
  return report;
}

// Runs intro_disk on the server's shared state and bridge folder, answering the report as text or
// the reason as an error result.
ToolResult intro_disk_body(McpServer& server, IntroDiskParams params) {
  auto report = intro_disk(*server.state, server.bridge->folder, params);
  return report ? text_result(std::move(*report)) : error_result(std::move(report.error()));
}

// Splits on LF and trims one trailing CR, so CRLF input comes out LF-only, and a last line without
// a LF gets one. Empty lines are kept. For example, "a\r\nfloppy0=x\nb" gives "a\nb\n".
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
  // The parent of hd holds config/. An empty hd, an empty parent, or a root whose parent equals
  // itself is refused.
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
  // The canonical path is used when resolving succeeds (the file was just written); otherwise the
  // path as given.
  const fs::path canonical = fs::canonical(adf_path, ec);
  const std::string floppy = ec ? adf_path : canonical.string();
  // A line break in the path would add configuration lines of its own (a host folder mount).
  if (has_control(floppy)) {
    return std::unexpected(std::string("chemin de disquette invalide pour la configuration"));
  }
  // The new configuration is the kept base lines plus one floppy0 line on the disk and
  // floppy0type=0, written to its own file so the base stays unchanged.
  const std::string text =
      uae_config_kept_lines(base_text) + "floppy0=" + floppy + "\nfloppy0type=0\n";
  const fs::path written = config / kFloppyConfig;
  if (auto ok = file_io::write_whole(written.string(), bytes_of(text)); !ok) {
    return std::unexpected(ok.error().text());
  }
  // The program is looked up by the saved setting. When it is not found, the error is the
  // winuae_dir error if that fails, else a fixed not-found message.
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
