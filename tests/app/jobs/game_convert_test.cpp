// The game conversion job: the files of every visual judged by netpbm (ilbmtoppm, pi1toppm,
// neotoppm) against the job's own previews, the Copper and tile files, the imposed palette, the
// report, the sheet on the page with one undo, and the refusals that leave the page alone.
#include "app/jobs/game_convert.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "app/mcp/tools/jobs.hpp"
#include "core/engine/color.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/iff.hpp"
#include "core/formats/netpbm_tools.hpp"
#include "support/files.hpp"
#include "support/mcp_tools.hpp"
#include "support/shell.hpp"

namespace pixoria::jobs {
namespace {

// The tool bodies that read their records and run these jobs.
using namespace mcp;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

using color::rgba;

// A sprite with a transparent margin of `margin` pixels around smooth colours.
void write_sprite(const std::string& path, uint32_t w, uint32_t h, uint32_t margin) {
  // Zero words form the margin. The loop bounds y + margin < h keep it on both sides, so 24x32
  // with margin 2 has a 20x28 opaque area, the size the report gives. The red and green channels
  // are gradients over the size, and the blue channel is x·y truncated to a byte.
  std::vector<uint32_t> words(size_t(w) * h, 0);
  for (uint32_t y = margin; y + margin < h; ++y)
    for (uint32_t x = margin; x + margin < w; ++x)
      words[size_t(y) * w + x] = rgba(uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t(x * y));
  const codec::Image image = codec::from_words(w, h, words);
  ASSERT_TRUE(codec::save_file(image, path));
}

// A decor of repeated 16x16 blocks: few unique tiles.
void write_decor(const std::string& path, uint32_t w, uint32_t h) {
  // Alternating 16x16 blocks in two colours: a 96x64 decor is 6x4 = 24 tiles, but only 2 distinct
  // ones.
  std::vector<uint32_t> words(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      words[size_t(y) * w + x] = ((x / 16 + y / 16) % 2) ? rgba(34, 119, 34) : rgba(85, 51, 17);
  ASSERT_TRUE(codec::save_file(codec::from_words(w, h, words), path));
}

// What netpbm's decoder makes of a file, as RGB.
std::optional<netpbm_tools::Rgb> decoded_by(const std::string& tool, const std::string& file) {
  const std::string ppm = file + ".ppm";
  // The PPM is written next to the input file; a failing tool gives nullopt, so the caller's
  // assertion fails instead of parsing stale output.
  if (!netpbm_tools::run(tool + " '" + file + "' > '" + ppm + "'")) return std::nullopt;
  return netpbm_tools::parse_ppm(netpbm_tools::read_file(ppm));
}

// The picture's preview, sampled back at its own size: what the job says the picture shows.
netpbm_tools::Rgb preview_at_size(const std::string& png) {
  // The preview is the picture scaled by 3. Taking the top-left pixel of each 3x3 block and
  // dropping alpha (stride 4) gives back one RGB pixel per source pixel. Pixel (x, y) is read at
  // ((3y)·W + 3x)·4.
  auto image = codec::decode_file(png);
  EXPECT_TRUE(image) << png;
  if (!image) return {};
  // An unreadable preview yields an empty Rgb, so the caller's comparison fails.
  netpbm_tools::Rgb out{image->width / 3, image->height / 3, {}};
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c)
        out.pixels.push_back(image->pixels[(size_t(3 * y) * image->width + 3 * x) * 4 + c]);
  return out;
}

// The top-left w x h of a decoded picture.
netpbm_tools::Rgb top_left(const netpbm_tools::Rgb& p, uint32_t w, uint32_t h) {
  // Crops a row-major RGB picture, so a decode on a larger canvas can be compared pixel for pixel
  // with the ILBM decode.
  netpbm_tools::Rgb out{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) out.pixels.push_back(p.pixels[(size_t(y) * p.width + x) * 3 + c]);
  return out;
}

std::string text_file(const std::string& path) {
  const auto bytes = test::read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct Fixture {
  test::TempDir dir{"pixoria-jeu"};
  std::string file(const std::string& name) const { return dir.file(name); }
};

// Every target is checked on the same two sprites: the ILBM, the preview and, for Atari, the PI1
// and NEO files. The sheet "planche" is checked the same way.
TEST(GameConvert, EveryTargetsFilesDecodeAsThePreviewsShowThem) {
  struct Case {
    Cible target;
    bool transparent;
    std::string head;  // the report's first line up to the arrow
    bool st_colours;   // netpbm reads the ST's colour words as they are meant
  };
  const Case cases[] = {
      {Cible::Ecs, true,
       "2 visuel(s) convertis en Amiga OCS/ECS, palette commune de 32 registres (5 plans), "
       "registre 0 transparent, échelle 1.000",
       false},
      {Cible::Aga, false,
       "2 visuel(s) convertis en Amiga AGA, palette commune de 256 registres (8 plans), échelle "
       "1.000",
       false},
      {Cible::AtariSt, true,
       "2 visuel(s) convertis en Atari ST, palette commune de 16 registres (4 plans), registre 0 "
       "transparent, échelle 1.000",
       true},
      {Cible::AtariSte, true,
       "2 visuel(s) convertis en Atari STE, palette commune de 16 registres (4 plans), registre 0 "
       "transparent, échelle 1.000",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(jeu::label(c.target)));
    Fixture f;
    write_sprite(f.file("a.png"), 24, 32, 2);
    write_sprite(f.file("b.png"), 16, 16, 0);
    // The job creates the nested output directories itself.
    const std::string out = f.file("sortie/jeu");  // the parents are made too
    jeu::ConvertOptions o = convert_defaults(c.target);
    o.transparent = c.transparent;
    auto state = test::lores();
    const std::vector<std::string> paths = {f.file("a.png"), f.file("b.png")};
    auto r = game_convert(*state, paths, {}, o, std::nullopt, out);
    ASSERT_TRUE(r) << r.error();
    // The report is the header, the arrow and the output directory, then one line per visual with
    // its opaque size: a keeps 20x28 once its margin is dropped, and b has no margin.
    EXPECT_EQ(*r, c.head + " → " + out + "\na : 20x28\nb : 16x16");
    for (const std::string name : {"a", "b", "planche"}) {
      const std::string base = out + "/" + name;
      auto ilbm = decoded_by("ilbmtoppm", base + ".iff");
      ASSERT_TRUE(ilbm) << name;
      EXPECT_EQ(*ilbm, preview_at_size(base + "-x3.png")) << name;
      // The preview's size must be exactly three times the ILBM's, or the 3x3 sampling above would
      // compare the wrong pixels.
      EXPECT_EQ(test::capture("identify-im6.q16 -format '%wx%h' '" + base + "-x3.png'"),
                fmt::format("{}x{}", 3 * ilbm->width, 3 * ilbm->height));
      const bool atari = c.target == Cible::AtariSt || c.target == Cible::AtariSte;
      // PI1 and NEO files exist only for the Atari targets, never for Amiga ones.
      EXPECT_EQ(fs::exists(base + ".pi1"), atari);
      EXPECT_EQ(fs::exists(base + ".neo"), atari);
      if (atari) {
        ASSERT_TRUE(decoded_by("pi1toppm", base + ".pi1"));
        ASSERT_TRUE(decoded_by("neotoppm", base + ".neo"));
      }
      // Only the ST case compares Atari pixels with the ILBM; for the STE only decodability is
      // checked.
      if (c.st_colours) {
        // The ST's 3-bit guns read back as netpbm scales them, the same as the palette's.
        for (const char* tool : {"pi1toppm", "neotoppm"}) {
          // "pi1toppm" starts with 'p', so it reads the .pi1 file and neotoppm reads the .neo one.
          const std::string file = base + (tool[0] == 'p' ? ".pi1" : ".neo");
          auto st = decoded_by(tool, file);
          ASSERT_TRUE(st);
          EXPECT_EQ(top_left(*st, ilbm->width, ilbm->height), *ilbm) << file;
        }
      }
    }
  }
}

TEST(GameConvert, TheSheetReplacesThePageInOneUndoStep) {
  Fixture f;
  write_sprite(f.file("a.png"), 24, 32, 2);
  write_sprite(f.file("b.png"), 40, 40, 0);
  write_sprite(f.file("c.png"), 40, 40, 0);
  auto state = test::lores();
  {
    auto doc = state->document.lock();
    // The document gets a cycle range, two extra frames and a pending suggestion, so the
    // replacement can be seen clearing each of them.
    doc->cycles = {CycleRange{1, 4, 5.0f, false, true}};
    ASSERT_TRUE(doc->add_frames(2, true));
    doc->set_suggestion(Surface::new_indexed(320, 256, 3), "essai");
  }
  const Surface before = state->document.lock()->page;
  const uint64_t revision = state->document.lock()->revision;
  // b has its own height, c's entry is 0 and a has none: only b leaves the common scale.
  const std::vector<std::string> paths = {f.file("a.png"), f.file("b.png"), f.file("c.png")};
  // heights is shorter than paths. An entry of 0, like a missing one, keeps the common scale. b's
  // 20 shrinks its 40x40 to 20x20, while c stays at 40x40.
  const std::vector<uint32_t> heights = {0, 20};
  auto r = game_convert(*state, paths, heights, convert_defaults(Cible::Ecs), std::nullopt,
                        f.file("out"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_THAT(*r, HasSubstr("\na : 20x28\nb : 20x20\nc : 40x40"));
  auto sheet = iff::read_ilbm(test::read_bytes(f.file("out/planche.iff")));
  ASSERT_TRUE(sheet);
  {
    auto doc = state->document.lock();
    EXPECT_EQ(doc->page, sheet->surface);
    EXPECT_EQ(doc->mode, ScreenMode::PalLores);
    EXPECT_EQ(doc->palette, sheet->palette);
    EXPECT_TRUE(doc->cycles.empty());
    EXPECT_TRUE(doc->frames.empty());
    EXPECT_EQ(doc->frame_index, 0u);
    EXPECT_FALSE(doc->suggestion);
    // The whole replacement counts as one revision and one undo step. The undo restores the page
    // and all three frames: the original plus the two added.
    EXPECT_EQ(doc->revision, revision + 1);
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->page, before);
    EXPECT_EQ(doc->frames.size(), 3u);
  }
  EXPECT_EQ(state->messages.lock()->back(), "conversion Amiga OCS/ECS : 3 visuels");
}

TEST(GameConvert, CopperListOnlyOnEcsAndOnlyForItsVisual) {
  for (const Cible target : {Cible::Ecs, Cible::Aga, Cible::AtariSt}) {
    SCOPED_TRACE(std::string(jeu::label(target)));
    Fixture f;
    write_sprite(f.file("a.png"), 24, 24, 0);
    write_sprite(f.file("ciel.png"), 64, 48, 0);
    jeu::ConvertOptions o = convert_defaults(target);
    // Four Copper registers take the top of the 32-register ECS palette, 32 − 4 = 28 to 31, as the
    // report says.
    o.copper = 4;
    o.copper_visual = 1;
    auto state = test::lores();
    const std::vector<std::string> paths = {f.file("a.png"), f.file("ciel.png")};
    auto r = game_convert(*state, paths, {}, o, std::nullopt, f.file("out"));
    ASSERT_TRUE(r) << r.error();
    const bool copper = target == Cible::Ecs;
    // The Copper source is written only on ECS and only for copper_visual, index 1 (ciel); a never
    // gets one.
    EXPECT_EQ(fs::exists(f.file("out/ciel-copper.s")), copper);
    EXPECT_FALSE(fs::exists(f.file("out/a-copper.s")));
    const std::vector<std::string> lines = lines_of(*r);
    // Three lines: the header, then one per visual; the Copper details extend ciel's line instead
    // of adding one.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "a : 24x24");
    if (!copper) {
      EXPECT_EQ(lines[2], "ciel : 64x48");
      continue;
    }
    EXPECT_THAT(lines[2], MatchesRegex("ciel : 64x48 \\+ Copper : registres 28 à 31 recalculés sur "
                                       "48 lignes, [0-9]+ MOVE \\(ciel-copper\\.s\\), écart moyen "
                                       "à l'original [0-9]+\\.[0-9]"));
    // The CPRL chunk closes the FORM, whose length covers it, and the file still decodes.
    const auto bytes = test::read_bytes(f.file("out/ciel.iff"));
    // The FORM length is big-endian in bytes 4 to 7 and excludes the 8 bytes of the FORM id and
    // the length itself.
    const uint32_t form = uint32_t(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
    EXPECT_EQ(form, bytes.size() - 8);
    const std::string text(bytes.begin(), bytes.end());
    // rfind finds the last CPRL, the chunk that must close the file.
    const size_t chunk = text.rfind("CPRL");
    ASSERT_NE(chunk, std::string::npos);
    const uint32_t length = uint32_t(bytes[chunk + 4]) << 24 | bytes[chunk + 5] << 16 |
                            bytes[chunk + 6] << 8 | bytes[chunk + 7];
    // 4 + 48 × 4 × 3 = 580 bytes for 48 lines of 4 registers.
    EXPECT_EQ(length, 4u + 48 * 4 * 3);  // first, count, lines, then R G B per register per line
    EXPECT_EQ(chunk + 8 + length, bytes.size());
    // The data starts with the first register, 28, then the register count, 4.
    EXPECT_EQ(bytes[chunk + 8], 28);
    EXPECT_EQ(bytes[chunk + 9], 4);
    EXPECT_TRUE(decoded_by("ilbmtoppm", f.file("out/ciel.iff")));
    const std::string source = text_file(f.file("out/ciel-copper.s"));
    EXPECT_THAT(source, HasSubstr("ciel"));
  }
}

TEST(GameConvert, TileLevelFilesAndItsLine) {
  Fixture f;
  write_decor(f.file("foret-1.png"), 96, 64);
  // A flat sprite of a colour the palette holds exactly, so that nothing dithers the tiles apart.
  const std::vector<uint32_t> red(16 * 24, rgba(204, 0, 0));
  ASSERT_TRUE(codec::save_file(codec::from_words(16, 24, red), f.file("heros.png")));
  jeu::ConvertOptions o = convert_defaults(Cible::Ecs);
  o.tiles = 16;
  auto state = test::lores();
  const std::vector<std::string> paths = {f.file("foret-1.png"), f.file("heros.png")};
  auto r = game_convert(*state, paths, {}, o, std::nullopt, f.file("out"));
  ASSERT_TRUE(r) << r.error();
  // The level line comes after the visual lines: 6 x 4 tiles of 16 px, 2 unique out of 24, with
  // tolerance 0.0 and the files it wrote.
  EXPECT_THAT(*r, MatchesRegex(".*\nforet-1 : 96x64\nheros : 16x24\nniveau foret-1 : 6 x 4 tuiles "
                               "de 16 px, 2 tuiles uniques sur 24 \\(1 Ko de graphismes\\), "
                               "tolérance 0\\.0, écart à l'original [0-9.]+ → [0-9.]+ "
                               "\\(foret-1-tuiles\\.iff, foret-1-carte\\.bin/\\.s, "
                               "foret-1-niveau-x3\\.png\\)"));
  for (const std::string name : {"foret-1-tuiles", "foret-1-niveau"}) {
    const std::string base = f.file("out/" + name);
    auto ilbm = decoded_by("ilbmtoppm", base + ".iff");
    ASSERT_TRUE(ilbm) << name;
    EXPECT_EQ(*ilbm, preview_at_size(base + "-x3.png")) << name;
  }
  // Identical tiles: the level rebuilt is the decor itself.
  EXPECT_EQ(decoded_by("ilbmtoppm", f.file("out/foret-1-niveau.iff")),
            decoded_by("ilbmtoppm", f.file("out/foret-1.iff")));
  const auto map = test::read_bytes(f.file("out/foret-1-carte.bin"));
  // The map is a 4-byte header and then 24 two-byte entries, one per tile.
  ASSERT_EQ(map.size(), 4u + 24 * 2);
  EXPECT_THAT(std::vector<uint8_t>(map.begin(), map.begin() + 8),
              ElementsAre(0, 6, 0, 4, 0, 0, 0, 1));
  const std::string source = text_file(f.file("out/foret-1-carte.s"));
  // The dash in foret-1 becomes an underscore in assembler labels, since '-' is not valid there.
  EXPECT_THAT(source, HasSubstr("foret_1_largeur"));
  EXPECT_THAT(source, HasSubstr("foret_1_carte"));
}

// A picture named with a dash: every source the job writes for it assembles.
TEST(GameConvert, SourcesOfADashedNameAssemble) {
  Fixture f;
  write_sprite(f.file("foret-1.png"), 64, 48, 0);
  jeu::ConvertOptions o = convert_defaults(Cible::Ecs);
  o.copper = 4;
  o.tiles = 16;
  auto state = test::lores();
  const std::vector<std::string> paths = {f.file("foret-1.png")};
  auto r = game_convert(*state, paths, {}, o, std::nullopt, f.file("out"));
  ASSERT_TRUE(r) << r.error();
  // Copper and tiles together also give the rebuilt level its own Copper source,
  // foret-1-niveau-copper.
  for (const std::string source : {"foret-1-copper", "foret-1-carte", "foret-1-niveau-copper"}) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(fs::exists(f.file("out/" + source + ".s")));
    // Each source is assembled in MRI syntax from the output folder; "ok" is printed only if the
    // assembler succeeds.
    EXPECT_EQ(test::capture("cd '" + f.file("out") + "' && m68k-linux-gnu-as --mri '" + source +
                            ".s' -o '" + source + ".o' 2>&1 && echo ok"),
              "ok\n");
  }
  EXPECT_THAT(text_file(f.file("out/foret-1-copper.s")), HasSubstr("\nforet_1_copper:\n"));
}

TEST(GameConvert, AnImposedPaletteKeepsItsRegistersUpToAPowerOfTwo) {
  Fixture f;
  Palette palette{};
  for (size_t i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) palette[3 * i + c] = uint8_t(17 * ((i + c) % 16));
  // Registers up to 17 are used: 0..31 are imposed, 32 on are the conversion's.
  Surface used = Surface::new_indexed(8, 8, 0);
  used.set_index(3, 3, 17);
  // The palette file is written with 5 planes around a page whose highest used register is 17.
  test::write_bytes(f.file("jeu.iff"), iff::write_ilbm(used, palette, {}, 5));
  write_sprite(f.file("a.png"), 16, 16, 0);
  jeu::ConvertOptions o = convert_defaults(Cible::Aga);
  auto state = test::lores();
  const std::vector<std::string> paths = {f.file("a.png")};
  auto r = game_convert(*state, paths, {}, o, f.file("jeu.iff"), f.file("out"));
  ASSERT_TRUE(r) << r.error();
  auto doc = state->document.lock();
  // 17 needs 18 registers, rounded up to the power of two 32, which is the first 96 palette bytes
  // copied as they are.
  EXPECT_TRUE(std::equal(palette.begin(), palette.begin() + 96, doc->palette.begin()));
  // A range reaching past register 255 stops there: asking for 254 to 300 yields only 254 and 255.
  EXPECT_THAT(palette_entries_indexed(palette, 254, 300),
              ElementsAre(jeu::FixedEntry{254, palette[762], palette[763], palette[764]},
                          jeu::FixedEntry{255, palette[765], palette[766], palette[767]}));
}

TEST(GameConvert, RefusalsLeaveThePage) {
  Fixture f;
  write_sprite(f.file("a.png"), 16, 16, 0);
  // A margin of 8 on an 8x8 sprite leaves no opaque pixel at all.
  write_sprite(f.file("vide.png"), 8, 8, 8);  // nothing opaque
  // A well-formed FORM of type PBM rather than ILBM, with no chunks.
  test::write_bytes(f.file("pas-iff.iff"), {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'P', 'B', 'M', ' '});
  test::write_bytes(f.file("texte.png"), {'n', 'o', 'n'});
  test::write_bytes(f.file("fichier"), {'x'});
  {
    Surface s = Surface::new_indexed(4, 4, 1);
    std::vector<uint8_t> bytes = iff::write_ilbm(s, Palette{}, {}, 1);
    // The CMAP chunk renamed: the picture keeps its pixels but has no palette.
    const std::string text(bytes.begin(), bytes.end());
    // Turns "CMAP" into "CXAP", so no palette chunk is found.
    bytes[text.find("CMAP") + 1] = 'X';
    test::write_bytes(f.file("sans.iff"), bytes);
  }
  struct Case {
    std::vector<std::string> paths;
    std::optional<std::string> palette;
    std::string out;
    std::string error;  // a regex
  };
  const std::string a = f.file("a.png");
  // Each case is one refusal: the palette file is missing, not an ILBM or has no palette; a visual
  // is unreadable; there are no visuals; every visual is transparent; or the output's parent is a
  // plain file (error 20).
  const Case cases[] = {
      {{a},
       f.file("absent.iff"),
       f.file("o"),
       f.file("absent.iff") + " : No such file or directory \\(os error 2\\)"},
      {{a}, f.file("pas-iff.iff"), f.file("o"), f.file("pas-iff.iff") + " : .+"},
      {{a}, f.file("sans.iff"), f.file("o"), "cet IFF n'a pas de palette"},
      {{a, f.file("texte.png")}, std::nullopt, f.file("o"), f.file("texte.png") + " : .+"},
      {{}, std::nullopt, f.file("o"), "aucun visuel"},
      {{f.file("vide.png")},
       std::nullopt,
       f.file("o"),
       "les visuels sont entièrement transparents"},
      {{a}, std::nullopt, f.file("fichier/o"), f.file("fichier/o") + " : .+ \\(os error 20\\)"},
  };
  for (const Case& c : cases) {
    auto state = test::lores();
    const uint64_t revision = state->document.lock()->revision;
    auto r = game_convert(*state, c.paths, {}, convert_defaults(Cible::Ecs), c.palette, c.out);
    ASSERT_FALSE(r) << c.error;
    EXPECT_THAT(r.error(), MatchesRegex(c.error));
    auto doc = state->document.lock();
    // Every refusal must leave the revision and the undo stack as they were.
    EXPECT_EQ(doc->revision, revision);
    EXPECT_TRUE(doc->undo_stack.empty());
  }
}

TEST(GameConvertTool, DefaultsOfTheTargetAndTheErrorFlag) {
  Fixture f;
  write_sprite(f.file("a.png"), 16, 16, 0);
  auto state = test::lores();
  struct Case {
    nlohmann::json args;
    std::string head;
  };
  const Case cases[] = {
      {{{"paths", {f.file("a.png")}}, {"output_dir", f.file("o1")}},
       "1 visuel(s) convertis en Amiga OCS/ECS, palette commune de 32 registres (5 plans), "
       "registre 0 transparent, échelle 1.000"},
      {{{"paths", {f.file("a.png")}},
        {"output_dir", f.file("o2")},
        {"target", "atari_ste"},
        {"transparent", false},
        {"scale", 0.5}},
       "1 visuel(s) convertis en Atari STE, palette commune de 16 registres (4 plans), échelle "
       "0.500"},
      {{{"paths", {f.file("a.png")}},
        {"output_dir", f.file("o3")},
        {"target", "aga"},
        {"colors", 64}},
       "1 visuel(s) convertis en Amiga AGA, palette commune de 64 registres (6 plans), registre 0 "
       "transparent, échelle 1.000"},
  };
  for (const Case& c : cases) {
    auto r = game_convert_tool(*state, test::record<GameConvertParams>(c.args));
    ASSERT_FALSE(test::is_error(r)) << test::text_of(r);
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_THAT(test::text_of(r), ::testing::StartsWith(c.head + " → "));
  }
  // An empty path list is an error result whose text is the job's refusal alone.
  auto refused =
      game_convert_tool(*state, test::record<GameConvertParams>({{"paths", nlohmann::json::array()},
                                                                 {"output_dir", f.file("o4")}}));
  EXPECT_TRUE(test::is_error(refused));
  EXPECT_EQ(test::text_of(refused), "aucun visuel");
}

TEST(GameConvert, SmallCollectors) {
  EXPECT_EQ(replace_char("foret-1-b", '-', '_'), "foret_1_b");
  struct Planes {
    size_t colors;
    uint8_t planes;
  };
  // plane_count returns the fewest planes p with 2^p ≥ colors, at least 1. For example, 24 colours
  // need 5 because 16 < 24 ≤ 32, and 3 colours need 2.
  for (const Planes p : {Planes{1, 1}, {2, 1}, {3, 2}, {16, 4}, {24, 5}, {32, 5}, {256, 8}})
    EXPECT_EQ(plane_count(p.colors), p.planes) << p.colors;
}

}  // namespace
}  // namespace pixoria::jobs
