/*
 * Converts a set of pictures for an Amiga or Atari target and writes each result to disk.
 * game_convert reads the pictures and can impose a palette read from an IFF file before it calls
 * jeu::convert_for_target. It then writes every converted picture, the tile level and the packed
 * sheet through game_convert_write. That function emits the IFF, with a CPRL chunk when there are
 * Copper lines, plus the Atari files and a 3x PNG preview. The document is locked only at the end,
 * to install the sheet and the common palette. The report gathers one line per picture plus the
 * level's line.
 */
#include "app/jobs/game_convert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <system_error>

#include "app/jobs/preview.hpp"
#include "core/engine/file_io.hpp"
#include "core/engine/utf8.hpp"
#include "core/formats/atari.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/iff.hpp"
#include "core/retro/sprite_sheet.hpp"
#include "core/retro/tiles.hpp"

namespace pixoria::jobs {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSheetGap = 8;
constexpr uint32_t kPreviewFactor = 3;
// The width in pixels the tile sheet aims for; write_level divides it by the tile side to get the
// tiles per row.
constexpr uint32_t kTileSheetWidth = 320;
// The screen line of the picture's first line in the Copper list ($2C, the top of a PAL screen).
constexpr uint32_t kFirstDisplayLine = 44;

std::expected<void, std::string> write_file(const fs::path& path, std::span<const uint8_t> bytes) {
  if (auto ok = file_io::write_whole(path.string(), bytes); !ok)
    return std::unexpected(ok.error().detail);
  return {};
}

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void put_be32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  // The most significant byte comes first, as IFF lengths require: 0x01020304 is stored as 01 02
  // 03 04.
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The per-line colours as a private chunk at the end of the FORM, whose length then grows.
void append_copper_chunk(std::vector<uint8_t>& ilbm, const jeu::CopperLines& copper) {
  const std::vector<uint8_t> body = jeu::copper_bytes(copper);
  const size_t at = ilbm.size();
  // The id and a zero length go in first; the length is patched once the body's size is known.
  ilbm.insert(ilbm.end(), {'C', 'P', 'R', 'L', 0, 0, 0, 0});
  put_be32(ilbm, at + 4, uint32_t(body.size()));
  ilbm.insert(ilbm.end(), body.begin(), body.end());
  // IFF chunks keep even sizes. An odd body gets one pad byte that its length field does not
  // count, so a 5-byte body takes 14 bytes with its header.
  if (body.size() % 2 != 0) ilbm.push_back(0);
  // The FORM length at offset 4 covers everything after its own 8-byte id and length, so it is
  // recomputed from the grown buffer.
  put_be32(ilbm, 4, uint32_t(ilbm.size() - 8));
}

// The visual's imposed palette read from an IFF picture: every register up to the smallest power
// of two above the highest one its pixels use (all 256 for a true-colour picture).
std::expected<std::vector<jeu::FixedEntry>, std::string> imposed_palette(const std::string& path) {
  auto bytes = file_io::read_whole(path);
  if (!bytes) return std::unexpected(fmt::format("{} : {}", path, bytes.error().detail));
  auto image = iff::read_ilbm(*bytes);
  if (!image) return std::unexpected(fmt::format("{} : {}", path, image.error().text()));
  if (!image->has_cmap) return std::unexpected("cet IFF n'a pas de palette");
  uint32_t count = 256;
  if (image->surface.is_indexed()) {
    const std::vector<uint8_t> regs = image->surface.indices();
    const uint8_t highest = regs.empty() ? 0 : *std::max_element(regs.begin(), regs.end());
    // If the highest register used is 5, bit_ceil(6) gives 8 entries. A picture that uses only
    // register 0, or has no pixels, gives 1.
    count = std::bit_ceil(uint32_t{highest} + 1);
  }
  return palette_entries_indexed(image->palette, 0, count);
}

std::string visual_name(const std::string& path) {
  const fs::path p(path);
  if (!p.has_filename()) return "visuel";
  // Only the stem is kept, converted lossily to UTF-8: heros.png names its files heros.
  return utf8::lossy(p.stem().string());
}

std::expected<jeu::Visual, std::string> read_visual(const std::string& path,
                                                    std::span<const uint32_t> heights,
                                                    size_t index) {
  auto decoded = codec::decode_file(path);
  if (!decoded) return std::unexpected(fmt::format("{} : {}", path, decoded.error().detail));
  jeu::Visual v;
  v.name = visual_name(path);
  v.width = decoded->width;
  v.height = decoded->height;
  v.pixels = codec::to_words(*decoded);
  // A missing height or a 0 leaves the visual without a target height.
  if (index < heights.size() && heights[index] != 0) v.target_height = heights[index];
  return v;
}

// The source a converted picture is measured against: what the conversion took of it.
jeu::Visual measured_source(const jeu::Visual& visual, const jeu::ConvertOptions& options) {
  return options.crop ? jeu::crop_to_opaque(visual) : visual;
}

std::string copper_note(const std::string& name, const jeu::CopperLines& copper, float deviation) {
  const size_t per_line = copper.lines.empty() ? 0 : copper.lines[0].size();
  // The first line sets every register of its range. Each later line adds one MOVE per register
  // whose value differs from the line above, comparing only up to the shorter of the two lines.
  // With 4 registers and 1 then 2 changes on the next two lines, that gives 4 + 1 + 2 = 7.
  size_t moves = per_line;
  for (size_t y = 1; y < copper.lines.size(); ++y)
    for (size_t r = 0; r < copper.lines[y].size() && r < copper.lines[y - 1].size(); ++r)
      moves += copper.lines[y][r] != copper.lines[y - 1][r];
  // The last register is computed in signed 64-bit arithmetic, so an empty list shows
  // first_register - 1 rather than a wrapped value.
  return fmt::format(
      " + Copper : registres {} à {} recalculés sur {} lignes, {} MOVE ({}-copper.s), écart moyen "
      "à l'original {:.1f}",
      copper.first_register, int64_t{copper.first_register} + int64_t(per_line) - 1,
      copper.lines.size(), moves, name, deviation);
}

// The tile level's files and its report line.
std::expected<std::string, std::string> write_level(const fs::path& folder,
                                                    const jeu::ConvertOptions& options,
                                                    const jeu::Conversion& done, uint8_t planes,
                                                    const jeu::Visual& source) {
  const jeu::TileLevel& level = *done.level;
  const size_t tiled = options.tiles_visual;
  const std::string base = source.name;
  // The Copper lines apply to the level's rebuilt picture only when they were computed for the
  // tiled visual.
  const jeu::CopperLines* copper =
      done.copper && done.copper->visual == tiled ? &*done.copper : nullptr;

  // Tiles per sheet row: 320 / 16 gives 20 for 16-pixel tiles, and a side wider than 320 still
  // gets 1.
  auto sheet = jeu::tile_sheet_image(level, std::max(kTileSheetWidth / level.side, 1u));
  if (!sheet) return std::unexpected(sheet.error().text());
  if (auto ok = game_convert_write(folder, options.target, done.palette, planes, base + "-tuiles",
                                   *sheet, nullptr);
      !ok)
    return std::unexpected(ok.error());
  if (auto ok = write_file(folder / (base + "-carte.bin"), jeu::map_bin(level)); !ok)
    return std::unexpected(ok.error());
  // The map's label takes underscores for the dashes, as the Copper list's label does.
  const std::string map_source = jeu::map_asm(level, replace_char(base, '-', '_'));
  if (auto ok = write_file(folder / (base + "-carte.s"), bytes_of(map_source)); !ok)
    return std::unexpected(ok.error());
  const Surface rebuilt = jeu::level_image(level);
  if (auto ok = game_convert_write(folder, options.target, done.palette, planes, base + "-niveau",
                                   rebuilt, copper);
      !ok)
    return std::unexpected(ok.error());

  const jeu::Visual measured = measured_source(source, options);
  // `before` measures the picture straight from the conversion and `after` the picture rebuilt
  // from the unique tiles. Both are compared against the same source, cropped or not, so the pair
  // shows what tiling cost.
  const float before = jeu::mean_deviation(measured, done.visuals[tiled], done.palette, copper);
  const float after = jeu::mean_deviation(measured, rebuilt, done.palette, copper);
  const uint64_t total = uint64_t{level.columns} * level.rows;
  // The graphics size is planes × tiles × side² bits over 8. With 5 planes and 100 tiles of 16 px
  // that is 16000 bytes, shown as (16000 + 1023) / 1024 = 16 Ko, rounded up. The 64-bit products
  // keep large levels from overflowing.
  const uint64_t bytes = uint64_t{planes} * level.tiles.size() * level.side * level.side / 8;
  return fmt::format(
      "niveau {} : {} x {} tuiles de {} px, {} tuiles uniques sur {} ({} Ko de graphismes), "
      "tolérance {:.1f}, écart à l'original {:.1f} → {:.1f} ({}-tuiles.iff, {}-carte.bin/.s, "
      "{}-niveau-x3.png)",
      base, level.columns, level.rows, level.side, level.tiles.size(), total, (bytes + 1023) / 1024,
      level.tolerance, before, after, base, base, base);
}

}  // namespace

jeu::ConvertOptions convert_defaults(Cible target) {
  const jeu::TargetFacts& facts = jeu::facts(target);
  jeu::ConvertOptions o;
  o.target = target;
  o.colors = facts.max_registers;
  o.max_width = facts.screen_width;
  o.max_height = facts.screen_height;
  return o;
}

uint8_t plane_count(size_t colors) {
  // The fewest planes whose 2^planes registers hold `colors`, capped at 8: 32 colours give 5, 33
  // give 6, 0 to 2 give 1, and 300 give 8.
  uint8_t planes = 1;
  while (planes < 8 && (size_t{1} << planes) < colors) ++planes;
  return planes;
}

std::vector<jeu::FixedEntry> palette_entries_indexed(const Palette& palette, uint32_t start,
                                                     uint32_t end) {
  std::vector<jeu::FixedEntry> out;
  // Each register takes three palette bytes. end is held to 256, and a start at or past end yields
  // no entries.
  for (uint32_t r = start; r < std::min(end, 256u); ++r)
    out.push_back({uint8_t(r), palette[3 * r], palette[3 * r + 1], palette[3 * r + 2]});
  return out;
}

std::string replace_char(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

std::expected<void, std::string> game_convert_write(const fs::path& folder, Cible target,
                                                    const Palette& palette, uint8_t planes,
                                                    const std::string& name, const Surface& picture,
                                                    const jeu::CopperLines* copper) {
  std::vector<uint8_t> ilbm = iff::write_ilbm(picture, palette, {}, planes);
  if (copper) {
    // The CPRL chunk is added to the IFF bytes in memory, and the Copper source file is written
    // before the .iff itself.
    append_copper_chunk(ilbm, *copper);
    // The label is an assembler name, as the map's: "foret-1" gives foret_1_copper.
    const std::string list =
        jeu::copper_list_source(*copper, replace_char(name, '-', '_'), kFirstDisplayLine);
    if (auto ok = write_file(folder / (name + "-copper.s"), bytes_of(list)); !ok) return ok;
  }
  if (auto ok = write_file(folder / (name + ".iff"), ilbm); !ok) return ok;
  if (target == Cible::AtariSt || target == Cible::AtariSte) {
    // Both Atari files take the STE flag, which is true only for the STE target.
    const bool ste = target == Cible::AtariSte;
    if (auto ok = write_file(folder / (name + ".pi1"), atari::write_pi1(picture, palette, ste));
        !ok)
      return ok;
    if (auto ok = write_file(folder / (name + ".neo"), atari::write_neo(picture, palette, ste));
        !ok)
      return ok;
  }
  // With Copper lines, the preview shows the per-line colours as rendered, not just the base
  // palette.
  const std::vector<uint8_t> shown = copper ? jeu::render_with_copper(*copper, picture, palette)
                                            : surface::to_rgba_bytes(picture, palette);
  auto preview = upscale_nearest(codec::ImageView(picture.width(), picture.height(), 4, shown),
                                 kPreviewFactor);
  if (!preview) return std::unexpected(preview.error());
  return write_file(folder / (name + "-x3.png"), *preview);
}

std::expected<std::string, std::string> game_convert(SharedState& state,
                                                     std::span<const std::string> paths,
                                                     std::span<const uint32_t> heights,
                                                     jeu::ConvertOptions options,
                                                     const std::optional<std::string>& palette_from,
                                                     const std::string& output_dir) {
  // An imposed palette replaces any fixed entries the caller set in options.
  if (palette_from) {
    auto entries = imposed_palette(*palette_from);
    if (!entries) return std::unexpected(entries.error());
    options.fixed_entries = std::move(*entries);
  }
  std::vector<jeu::Visual> visuals;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto v = read_visual(paths[i], heights, i);
    if (!v) return std::unexpected(v.error());
    visuals.push_back(std::move(*v));
  }
  auto converted = jeu::convert_for_target(visuals, options);
  if (!converted) return std::unexpected(converted.error().text());
  const jeu::Conversion& done = *converted;

  const fs::path folder(output_dir);
  std::error_code ec;
  // The error_code overload reports a failure as the system's text instead of throwing; an
  // existing folder is not an error.
  fs::create_directories(folder, ec);
  if (ec)
    return std::unexpected(fmt::format("{} : {}", output_dir, file_io::system_text(ec.value())));
  const uint8_t planes = plane_count(done.colors);

  std::vector<std::string> lines;
  // Only pictures present on both sides are written, each converted picture taking its source's
  // name.
  for (size_t i = 0; i < std::min(done.visuals.size(), visuals.size()); ++i) {
    const jeu::CopperLines* copper =
        done.copper && done.copper->visual == i ? &*done.copper : nullptr;
    const std::string& name = visuals[i].name;
    if (auto ok = game_convert_write(folder, options.target, done.palette, planes, name,
                                     done.visuals[i], copper);
        !ok)
      return std::unexpected(ok.error());
    std::string line =
        fmt::format("{} : {}x{}", name, done.visuals[i].width(), done.visuals[i].height());
    if (copper) {
      const float deviation = jeu::mean_deviation(measured_source(visuals[i], options),
                                                  done.visuals[i], done.palette, copper);
      line += copper_note(name, *copper, deviation);
    }
    lines.push_back(std::move(line));
  }
  // The level is written only when the conversion made one and its visual index names a picture
  // that was read.
  if (done.level && options.tiles_visual < visuals.size()) {
    auto level = write_level(folder, options, done, planes, visuals[options.tiles_visual]);
    if (!level) return std::unexpected(level.error());
    lines.push_back(std::move(*level));
  }
  auto sheet = jeu::pack_sheet(done.visuals, kSheetGap);
  if (!sheet) return std::unexpected(sheet.error().text());
  // The sheet is written as planche beside the pictures, without Copper lines.
  if (auto ok = game_convert_write(folder, options.target, done.palette, planes, "planche", *sheet,
                                   nullptr);
      !ok)
    return std::unexpected(ok.error());

  {
    auto doc = state.document.lock();
    // The checkpoint is taken before any field changes, so it sees the document as it was before
    // the conversion.
    doc->checkpoint_frames();
    doc->page = std::move(*sheet);
    doc->mode = ScreenMode::PalLores;
    doc->palette = done.palette;
    doc->cycles.clear();
    doc->frames.clear();
    doc->frame_index = 0;
    doc->suggestion.reset();
    // The revision bump lets jobs that compare revisions, as remaster does, notice that the page
    // was replaced.
    ++doc->revision;
  }
  const std::string_view label = jeu::label(options.target);
  log_action_owned(state, fmt::format("conversion {} : {} visuels", label, paths.size()));
  // The count shown is the number of paths given, and the scale is the conversion's, printed to
  // three decimals.
  std::string report = fmt::format(
      "{} visuel(s) convertis en {}, palette commune de {} registres ({} plans){}, échelle {:.3f} "
      "→ {}",
      paths.size(), label, done.colors, planes,
      options.transparent ? ", registre 0 transparent" : "", done.scale, output_dir);
  for (const std::string& line : lines) report += "\n" + line;
  return report;
}

}  // namespace pixoria::jobs
