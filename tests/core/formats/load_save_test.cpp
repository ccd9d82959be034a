/*
 * Checks the document's loading, saving, scaled export and view encoding end to end. Each file is
 * judged by loading it back through the document and by outside tools run in a private temporary
 * folder: ImageMagick's identify and convert, ffprobe and netpbm's ilbmtoppm. Helpers build fixed
 * indexed and RGBA pages, turn a page into netpbm-style RGB through a palette, measure the worst
 * channel difference between two pages and strip chunks from an IFF stream. Loading tests cover
 * reader choice, what a failure leaves behind, and how mode, palette, ranges and the drawing
 * colours follow the file.
 */
#include "core/formats/load_save.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/formats/atari.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/iff.hpp"
#include "core/formats/netpbm_tools.hpp"
#include "platform/threads.hpp"
#include "support/shell.hpp"

namespace {

using namespace pixoria;
using netpbm_tools::Bytes;
using netpbm_tools::read_file;
using netpbm_tools::Rgb;
using netpbm_tools::TempDir;
using netpbm_tools::write_file;

using test::capture_stdout;

// Prints the width and height of the first frame only ("[0]"), separated by one space and with no
// newline, so results compare directly with texts such as "120 90"; the path is wrapped in single
// quotes for the shell.
std::string identify_size(const std::string& path) {
  return capture_stdout("identify-im6.q16 -format '%w %h' '" + path + "[0]'");
}

// ffprobe prints each stream's size as WIDTHxHEIGHT followed by a newline, hence the "\n" in the
// expected texts; it is used for the QOI files.
std::string ffprobe_size(const std::string& path) {
  return capture_stdout("ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x '" +
                        path + "'");
}

// An indexed page whose registers vary by position.
Surface indexed_pattern(uint32_t w, uint32_t h) {
  // Register (x * 7 + y * 13) % 40, so only registers 0 to 39 appear; for example (1, 1) gets 20
  // and (5, 2) gets 61 % 40 = 21.
  Surface s = Surface::new_indexed(w, h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) s.set_index(x, y, uint8_t((x * 7 + y * 13) % 40));
  return s;
}

// An opaque RGBA page of fewer than 256 colours, so every lossless format keeps it exactly.
Surface rgba_pattern(uint32_t w, uint32_t h) {
  // Red takes 8 steps of 32 (0 to 224), green 6 steps of 50 (0 to 250) and blue 4 steps of 80 (0
  // to 240), so there are at most 8 * 6 * 4 = 192 distinct colours.
  Surface s = Surface::new_rgba(w, h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      s.set_rgba(x, y, color::rgba((x % 8) * 32, (y % 6) * 50, ((x + y) % 4) * 80));
  return s;
}

// The constructor sizes the document from the page, then the given page replaces the blank one.
Document pc_document(const Surface& page) {
  Document doc(ScreenMode::Pc, page.width(), page.height());
  doc.page = page;
  return doc;
}

// The page as RGB bytes through the palette, as netpbm gives it back.
Rgb page_rgb(const Surface& s, const Palette& palette) {
  // Rows top to bottom, three bytes a pixel: the layout parse_ppm returns, so the defaulted Rgb
  // equality compares a page with netpbm's output directly.
  Rgb out{s.width(), s.height(), {}};
  for (uint32_t y = 0; y < s.height(); ++y)
    for (uint32_t x = 0; x < s.width(); ++x) {
      const uint32_t w = s.rgba_of(x, y, palette);
      out.pixels.insert(out.pixels.end(), {color::red(w), color::green(w), color::blue(w)});
    }
  return out;
}

// Largest difference of one channel between two RGBA pages of the same size.
int max_difference(const Surface& a, const Surface& b) {
  // A size or kind mismatch returns 1 << 20, far above the largest channel difference of 255, so
  // any tolerance check fails on it.
  if (a.width() != b.width() || a.height() != b.height() || a.kind() != b.kind()) return 1 << 20;
  int worst = 0;
  for (uint32_t y = 0; y < a.height(); ++y)
    for (uint32_t x = 0; x < a.width(); ++x) {
      const uint32_t p = a.rgba_at(x, y), q = b.rgba_at(x, y);
      // Shifts 0, 8, 16 and 24 visit all four bytes of the word, alpha included; only the maximum
      // is kept, so the order of the channels does not matter.
      for (int sh = 0; sh < 32; sh += 8)
        worst = std::max(worst, std::abs(int((p >> sh) & 255) - int((q >> sh) & 255)));
    }
  return worst;
}

// An IFF file without the named chunks.
Bytes without_chunks(const Bytes& iff, std::initializer_list<const char*> drop) {
  // The 12-byte header (the FORM id, its size and the form type) is copied as it is; its size is
  // rewritten at the end.
  Bytes out(iff.begin(), iff.begin() + 12);
  // Each chunk is a 4-byte id, a 4-byte big-endian length and its data padded to an even size; the
  // walk stops once fewer than 8 bytes remain for a chunk header.
  for (size_t at = 12; at + 8 <= iff.size();) {
    const std::string id(iff.begin() + long(at), iff.begin() + long(at + 4));
    const uint32_t len = iff::be_u32(std::span(iff).subspan(at + 4, 4));
    // Odd lengths take one pad byte: a chunk of length 5 at offset 12 is followed by the next
    // chunk at 12 + 8 + 5 + 1 = 26.
    const size_t next = at + 8 + len + (len & 1);
    bool keep = true;
    for (const char* d : drop) keep = keep && id != d;
    // A kept chunk whose length runs past the end is copied only up to the end of the input.
    if (keep)
      out.insert(out.end(), iff.begin() + long(at), iff.begin() + long(std::min(next, iff.size())));
    at = next;
  }
  // The FORM size counts every byte after the first 8 and is written big-endian: i = 0 stores bits
  // 24 to 31.
  const uint32_t size = uint32_t(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(size >> (24 - 8 * i));
  return out;
}

// ---- the module's tables ----

TEST(LoadSaveRules, ExtensionsAndColours) {
  // The extension is the text after the last dot of the last path component, lowercased; non-ASCII
  // letters in the stem do not matter.
  EXPECT_EQ(load_save::lower_extension("dir/Pic.ILBM"), "ilbm");
  EXPECT_EQ(load_save::lower_extension("IMAGE.PI1"), "pi1");
  EXPECT_EQ(load_save::lower_extension("été.GIF"), "gif");
  // Each of these gives no extension: no dot at all, a name that is only a dot and an extension, a
  // bare "..", a dot in the folder part only, and a name holding a byte that is not valid UTF-8.
  for (const char* none : {"pic", ".pi1", "..", "d.x/pic", "\xff.png"})
    EXPECT_EQ(load_save::lower_extension(none), "") << none;

  // Colours follow the page's kind: register to its colour, colour to its nearest register.
  const Palette pal = document::default_palette();
  // The boolean says the target page is RGBA: a register becomes its colour and an RGBA colour
  // stays; with false an RGBA colour becomes its nearest register and a register stays.
  EXPECT_EQ(load_save::adapt_color(Color::index(5), true, pal),
            Color::from_rgba(color::register_rgba(pal, 5)));
  EXPECT_EQ(load_save::adapt_color(Color::from_rgba(0x12345678), true, pal),
            Color::from_rgba(0x12345678));
  EXPECT_EQ(load_save::adapt_color(Color::from_rgba(color::register_rgba(pal, 77)), false, pal),
            Color::index(77));
  EXPECT_EQ(load_save::adapt_color(Color::index(9), false, pal), Color::index(9));
}

// ---- loading ----

TEST(LoadFile, ReaderIsChosenByContentThenName) {
  TempDir dir;
  // Sixteen registers with red rising by 17 and blue falling by 17, green 0; the other 240
  // registers stay zero.
  const Palette st_pal = [] {
    Palette p{};
    for (int i = 0; i < 16; ++i) p[3 * i] = uint8_t(i * 17), p[3 * i + 2] = uint8_t(255 - i * 17);
    return p;
  }();
  Surface st = Surface::new_indexed(320, 200, 0);
  // One pixel per column at (x, x % 200) with register x % 16, a diagonal that wraps at row 200,
  // so the full width and all 16 registers appear.
  for (uint32_t x = 0; x < 320; ++x) st.set_index(x, x % 200, uint8_t(x % 16));
  const Bytes pi1 = atari::write_pi1(st, st_pal, true);

  // Atari ST by the name, any case; the codec otherwise, even with PI1 content.
  for (const char* name : {"IMAGE.PI1", "a.Pi1"}) {
    Document doc(ScreenMode::Pc, 64, 64);
    write_file(dir.file(name), pi1);
    ASSERT_TRUE(doc.load_file(dir.file(name))) << name;
    // The document was made in Pc mode; loading the PI1 sets NtscLores.
    EXPECT_EQ(doc.mode, ScreenMode::NtscLores) << name;
    EXPECT_EQ(doc.page, st) << name;
    // Only the first 48 bytes (16 registers) come from the file; every later register is zero
    // after loading.
    EXPECT_TRUE(std::equal(st_pal.begin(), st_pal.begin() + 48, doc.palette.begin()));
    EXPECT_TRUE(
        std::all_of(doc.palette.begin() + 48, doc.palette.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(doc.cycles.size(), 1u);  // a PI1 brings no ranges: the document's stay
  }
  // None of these names has a "pi1" extension, so the bytes go to the general codec, which fails
  // on them with an Image error.
  for (const char* name : {"a.pi1x", ".pi1", "pi1"}) {
    Document doc(ScreenMode::PalLores, 1, 1);
    write_file(dir.file(name), pi1);
    auto r = doc.load_file(dir.file(name));
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Image) << name;
  }

  Document doc(ScreenMode::PalLores, 1, 1);
  // One byte short of a whole PI1: the Atari reader refuses it and the message names the format.
  write_file(dir.file("short.pi1"), Bytes(pi1.begin(), pi1.end() - 1));
  auto short_pi1 = doc.load_file(dir.file("short.pi1"));
  ASSERT_FALSE(short_pi1);
  EXPECT_EQ(short_pi1.error().text(), "format non géré : PI1 invalide");

  // "FORM" decides whatever the name says: a damaged IFF named .png reports the IFF error.
  const Bytes good = iff::write_ilbm(indexed_pattern(32, 8), doc.palette, {}, 1);
  const Bytes damaged(good.begin(), good.begin() + 40);
  write_file(dir.file("x.png"), damaged);
  auto bad_iff = doc.load_file(dir.file("x.png"));
  ASSERT_FALSE(bad_iff);
  EXPECT_EQ(bad_iff.error().kind, CoreError::Kind::Iff);
  // The load passes the IFF reader's error on unchanged: reading the same bytes directly gives the
  // same text.
  EXPECT_EQ(bad_iff.error().text(), iff::read_ilbm(damaged).error().text());
  // The other way round, a sound IFF named .pi1 loads as IFF: its leading "FORM" outranks the
  // extension.
  write_file(dir.file("x.pi1"), good);
  ASSERT_TRUE(doc.load_file(dir.file("x.pi1")));
  EXPECT_EQ(doc.page, indexed_pattern(32, 8));
}

// A failure to open or read the file leaves no undo step, while a file that is read but cannot be
// decoded leaves exactly one; the page and the revision survive both kinds of failure.
TEST(LoadFile, FailuresLeaveThePageAndKeepTheUndoStep) {
  TempDir dir;
  Document doc(ScreenMode::PalLores, 1, 1);
  // Marks one pixel so that a page replaced by a blank one would differ from before.
  doc.page.set_index(3, 3, 9);
  const Surface before = doc.page;
  const uint64_t revision = doc.revision;

  // The file does not exist, so the load fails before any byte is read.
  auto missing = doc.load_file(dir.file("nothing.png"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "fichier : No such file or directory (os error 2)");
  EXPECT_TRUE(doc.undo_stack.empty());  // nothing was read: no step either
  // An empty name gives the folder's own path; reading a folder fails as an Io error.
  auto folder = doc.load_file(dir.file(""));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, CoreError::Kind::Io);
  EXPECT_TRUE(doc.undo_stack.empty());

  write_file(dir.file("junk.png"), Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
  // A redo entry is planted first to show that a failed decode still clears the redo stack.
  doc.redo_stack.push_back(doc.snapshot(false));
  auto junk = doc.load_file(dir.file("junk.png"));
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind, CoreError::Kind::Image);
  EXPECT_EQ(junk.error().text().rfind("image : ", 0), 0u);
  // The undo step stays although decoding failed, while the page and the revision stay as they
  // were.
  EXPECT_EQ(doc.undo_stack.size(), 1u);
  ASSERT_TRUE(doc.undo_stack[0].frames.has_value());  // the step holds the frame list
  EXPECT_TRUE(doc.redo_stack.empty());
  EXPECT_EQ(doc.page, before);
  EXPECT_EQ(doc.revision, revision);
}

// For each page the file's size and depth choose the mode, CMAP and CRNG supply the palette and
// ranges, and fg and bg are adapted to the new page's kind.
TEST(LoadFile, IffSetsModePaletteRangesAndPage) {
  TempDir dir;
  Palette pal{};
  // Red i, green 3, blue the complement of i, so every register has a colour of its own.
  for (int i = 0; i < 256; ++i)
    pal[3 * i] = uint8_t(i), pal[3 * i + 1] = 3, pal[3 * i + 2] = uint8_t(~i);
  // One range over registers 2 to 9 at rate 4; it is read back with reverse set, as checked below.
  const std::vector<CycleRange> ranges = {{2, 9, 4.0f, true, true}};
  // The mode expected for each page size and depth; the RGBA page is written with 24 planes.
  struct Case {
    Surface page;
    ScreenMode mode;
  } cases[] = {
      {indexed_pattern(640, 400), ScreenMode::NtscHiresLaced},
      {indexed_pattern(800, 600), ScreenMode::PalLores},
      {indexed_pattern(1280, 256), ScreenMode::SuperHires},
      {rgba_pattern(50, 20), ScreenMode::Pc},  // 24 planes
  };
  // Each case starts from a 1 x 1 PAL document with an index fg and an RGBA bg, so the adaptation
  // is seen in both directions.
  for (const Case& c : cases) {
    Document doc(ScreenMode::PalLores, 1, 1);
    doc.fg = Color::index(5);
    doc.bg = Color::from_rgba(color::register_rgba(pal, 200));
    const Bytes file = iff::write_ilbm(c.page, pal, ranges, 1);
    write_file(dir.file("p.iff"), file);
    const auto image = iff::read_ilbm(file);  // what the file holds: its CMAP and CRNG as read
    ASSERT_TRUE(image);
    const uint64_t revision = doc.revision;
    ASSERT_TRUE(doc.load_file(dir.file("p.iff")));
    EXPECT_EQ(doc.mode, c.mode);
    EXPECT_EQ(doc.page, c.page);
    // The spare page becomes the loaded page as well.
    EXPECT_EQ(doc.spare, c.page);
    // One successful load is one revision and one undo step.
    EXPECT_EQ(doc.revision, revision + 1);
    EXPECT_EQ(doc.undo_stack.size(), 1u);
    if (c.page.is_indexed()) {
      ASSERT_TRUE(image->has_cmap);
      EXPECT_EQ(doc.palette, image->palette);
      EXPECT_EQ(doc.cycles, image->cycles);
      ASSERT_EQ(doc.cycles.size(), 1u);
      EXPECT_TRUE(doc.cycles[0].reverse);
      EXPECT_EQ(doc.fg, Color::index(5));
      // The nearest register of the new palette, which holds the first 64 registers only.
      EXPECT_EQ(doc.bg, Color::index(color::nearest_register(image->palette,
                                                             color::register_rgba(pal, 200))));
      // Register 200 of pal is (200, 3, 55); among the 64 registers kept, register 63, (63, 3,
      // 192), lies nearest, as register i differs by 200 - i in both red and blue.
      EXPECT_EQ(doc.bg, Color::index(63));
    } else {
      // With 24 planes the page is RGBA: the index fg becomes register 5's colour through the
      // document's palette, and the RGBA bg stays as it was.
      EXPECT_EQ(doc.fg, Color::from_rgba(color::register_rgba(doc.palette, 5)));
      EXPECT_EQ(doc.bg, Color::from_rgba(color::register_rgba(pal, 200)));
    }
  }

  // Without CMAP the palette stays; without CRNG the ranges stay.
  Document doc(ScreenMode::PalLores, 1, 1);
  // Kept from before the load to show that a file without CMAP and CRNG leaves both as they were.
  const Palette own = doc.palette;
  const auto own_cycles = doc.cycles;
  const Bytes bare =
      without_chunks(iff::write_ilbm(indexed_pattern(16, 4), pal, ranges, 1), {"CMAP", "CRNG"});
  write_file(dir.file("bare.lbm"), bare);
  ASSERT_TRUE(doc.load_file(dir.file("bare.lbm")));
  EXPECT_EQ(doc.page, indexed_pattern(16, 4));
  EXPECT_EQ(doc.palette, own);
  EXPECT_EQ(doc.cycles, own_cycles);
}

// A PNG read by the general codec keeps the document's mode and ranges; whether its pixels become
// registers or stay colours depends on the page the document holds.
TEST(LoadFile, CodecPicturesFollowTheDocumentsMode) {
  TempDir dir;
  // Made by ImageMagick, so the reader is judged on a file it did not write.
  const Palette pal = document::default_palette();
  // A 5 x 3 picture: pixel x of row y takes the colour of register regs[x] + y with its blue XORed
  // by y, so rows 1 and 2 lie slightly off any register.
  Rgb rgb{5, 3, {}};
  const uint8_t regs[] = {0, 1, 17, 40, 255};
  for (uint32_t y = 0; y < 3; ++y)
    for (uint8_t r : regs) {
      // uint8 arithmetic wraps: register 255 on row 1 becomes register 0.
      const uint8_t k = uint8_t(r + y);
      rgb.pixels.insert(rgb.pixels.end(),
                        {pal[3 * k], pal[3 * k + 1], uint8_t(pal[3 * k + 2] ^ y)});
    }
  write_file(dir.file("in.ppm"), netpbm_tools::make_ppm(rgb));
  // Converted by ImageMagick, so the reader is judged on a PNG from another writer.
  ASSERT_TRUE(
      netpbm_tools::run("convert-im6.q16 " + dir.file("in.ppm") + " " + dir.file("in.png")));

  Document amiga(ScreenMode::PalLores, 1, 1);
  // An RGBA fg equal to register 33's colour becomes Color::index(33) once the loaded page is
  // indexed.
  amiga.fg = Color::from_rgba(color::register_rgba(pal, 33));
  const auto cycles = amiga.cycles;
  ASSERT_TRUE(amiga.load_file(dir.file("in.png")));
  ASSERT_TRUE(amiga.page.is_indexed());
  ASSERT_EQ(amiga.page.width(), 5u);
  ASSERT_EQ(amiga.page.height(), 3u);
  EXPECT_EQ(amiga.mode, ScreenMode::PalLores);
  EXPECT_EQ(amiga.cycles, cycles);
  EXPECT_EQ(amiga.fg, Color::index(33));
  // Each loaded pixel must be the register nearest the picture's colour, which need not be regs[x]
  // + y.
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) {
      const uint8_t* p = &rgb.pixels[(y * 5 + x) * 3];
      EXPECT_EQ(amiga.page.index_at(x, y),
                color::nearest_register(pal, color::rgba(p[0], p[1], p[2])));
    }

  Document pc(ScreenMode::Pc, 8, 8);
  pc.fg = Color::index(5);
  pc.page = indexed_pattern(8, 8);  // the page's kind decides the colours, not the mode
  ASSERT_TRUE(pc.load_file(dir.file("in.png")));
  ASSERT_TRUE(pc.page.is_rgba());
  EXPECT_EQ(pc.mode, ScreenMode::Pc);
  // The RGBA page keeps the picture's colours exactly.
  EXPECT_EQ(page_rgb(pc.page, pc.palette), rgb);
  // The index fg becomes its colour through the palette because the new page is RGBA.
  EXPECT_EQ(pc.fg, Color::from_rgba(color::register_rgba(pc.palette, 5)));
  EXPECT_EQ(pc.spare, pc.page);

  // A picture wider than a page keeps its top-left 16384 columns.
  codec::Image wide{16390, 2, 4, {}};
  for (uint32_t i = 0; i < 16390 * 2; ++i) wide.pixels.insert(wide.pixels.end(), {255, 0, 0, 255});
  // Row 1 starts at pixel 16390, so pixel (16383, 1) begins at byte (16390 + 16383) * 4; byte + 1
  // is its green, which with full red makes yellow.
  wide.pixels[(16390 + 16383) * 4 + 1] = 255;  // (16383, 1) yellow, the last column kept
  ASSERT_TRUE(codec::save_file(wide, dir.file("wide.png")));
  ASSERT_TRUE(pc.load_file(dir.file("wide.png")));
  ASSERT_EQ(pc.page.width(), 16384u);
  ASSERT_EQ(pc.page.height(), 2u);
  EXPECT_EQ(pc.page.rgba_at(16383, 1), color::rgba(255, 255, 0));
  // The same column of row 0 stays red, showing the columns were cut at the right and not shifted.
  EXPECT_EQ(pc.page.rgba_at(16383, 0), color::rgba(255, 0, 0));
}

// ---- saving ----

TEST(SaveFile, EveryExtensionRoundTripsThroughTheDocument) {
  // Each format is saved at scale 3 from a Pc document, checked with an outside tool, then loaded
  // back and compared with the page enlarged three times.
  TempDir dir;
  // 40 x 30 at scale 3 is 120 x 90, the size every tool must report.
  const Surface page = rgba_pattern(40, 30);
  const Document doc = pc_document(page);
  struct Case {
    const char* name;
    // JPEG is lossy and gets a tolerance of 40 per channel; every other format must come back
    // exactly.
    int tolerance;
  } cases[] = {{"a.png", 0},   {"a.gif", 0}, {"a.tif", 0},  {"a.tiff", 0},  {"a.qoi", 0},
               {"a.tga", 0},   {"a.ico", 0}, {"a.webp", 0}, {"a.bmp", 0},   {"a.jpg", 40},
               {"a.JPEG", 40}, {"a.iff", 0}, {"a.lbm", 0},  {"Pic.ILBM", 0}};
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    auto saved = doc.save_file(path, false, 3);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().text();
    const std::string ext = load_save::lower_extension(c.name);
    // QOI sizes come from ffprobe, IFF pixels from ilbmtoppm, and the other formats' sizes from
    // ImageMagick's identify.
    if (ext == "qoi") {
      EXPECT_EQ(ffprobe_size(path), "120x90\n") << c.name;
    } else if (ext == "iff" || ext == "lbm" || ext == "ilbm") {
      const std::string out = capture_stdout("ilbmtoppm '" + path + "'");
      const auto ppm = netpbm_tools::parse_ppm(Bytes(out.begin(), out.end()));
      ASSERT_TRUE(ppm) << c.name;
      // ilbmtoppm's output must equal the enlarged page's colours through the document's palette,
      // byte for byte.
      EXPECT_EQ(*ppm, page_rgb(load_save::enlarged(page, 3), doc.palette)) << c.name;
    } else {
      EXPECT_EQ(identify_size(path), "120 90") << c.name;
    }
    Document back(ScreenMode::Pc, 1, 1);
    ASSERT_TRUE(back.load_file(path)) << c.name;
    // max_difference gives a huge value on a size or kind mismatch, so this also checks the loaded
    // page's size and kind.
    EXPECT_LE(max_difference(back.page, load_save::enlarged(page, 3)), c.tolerance) << c.name;
  }
}

// An indexed page and an RGBA page saved as ILBM, each decoded by netpbm and by the IFF reader,
// with the BMHD plane count checked.
TEST(SaveFile, IlbmOfIndexedAndRgbaPagesReadByNetpbm) {
  TempDir dir;
  Document doc(ScreenMode::PalLores, 1, 1);
  doc.page = indexed_pattern(320, 256);
  // Scale 1 keeps the page at 320 x 256.
  ASSERT_TRUE(doc.save_file(dir.file("pic.iff"), false, 1));
  ASSERT_TRUE(netpbm_tools::run("ilbmtoppm " + dir.file("pic.iff") + " > " + dir.file("pic.ppm")));
  EXPECT_EQ(netpbm_tools::parse_ppm(read_file(dir.file("pic.ppm"))),
            page_rgb(doc.page, doc.palette));

  // An RGBA page: 24 planes, or the palette's registers (8 planes at most) when asked.
  Document pc = pc_document(rgba_pattern(33, 17));
  // false keeps the RGBA page at 24 planes; true asks for registers of the palette.
  for (bool indexed : {false, true}) {
    const std::string path = dir.file(indexed ? "idx.ilbm" : "deep.ilbm");
    ASSERT_TRUE(pc.save_file(path, indexed, 1));
    auto image = iff::read_ilbm(read_file(path));
    ASSERT_TRUE(image);
    // When registers are asked, each colour is expected as the register that the page's own
    // conversion picks.
    const Surface want = indexed ? pc.page.converted(true, pc.palette) : pc.page;
    EXPECT_EQ(image->surface, want);
    ASSERT_TRUE(netpbm_tools::run("ilbmtoppm " + path + " > " + dir.file("out.ppm")));
    EXPECT_EQ(netpbm_tools::parse_ppm(read_file(dir.file("out.ppm"))), page_rgb(want, pc.palette));
    const Bytes file = read_file(path);
    // Searching the bytes as text for "BMHD" finds the chunk id; the planes byte follows the
    // 4-byte id, the 4-byte length and the 8 bytes of width, height and position.
    const size_t bmhd = std::string(file.begin(), file.end()).find("BMHD");
    ASSERT_NE(bmhd, std::string::npos);
    const uint8_t planes = file[bmhd + 8 + 8];
    if (indexed) {
      EXPECT_LE(planes, 8);
    } else {
      EXPECT_EQ(planes, 24);
    }
  }
}

// A page whose pixels stop at register 20, cycling 16-40 over colours of their own: the file
// holds registers 32-40 too, so the cycling comes back whole (netpbm reads the same CMAP).
TEST(SaveFile, IffKeepsEveryRegisterItsCycleRangesShow) {
  TempDir dir;
  Document doc(ScreenMode::PalLores, 1, 1);
  Surface page = Surface::new_indexed(48, 8, 0);
  // Registers (x + 3 * y) % 21, so the pixels use registers 0 to 20 only.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 48; ++x) page.set_index(x, y, uint8_t((x + 3 * y) % 21));
  doc.page = page;
  // Registers 16 to 40 get colours of their own, so any register dropped above 20 would change the
  // cycle's colours.
  for (int r = 16; r <= 40; ++r) {
    doc.palette[3 * r] = uint8_t(r * 6);
    doc.palette[3 * r + 1] = uint8_t(250 - r);
    doc.palette[3 * r + 2] = uint8_t(r * 37);
  }
  // Multiplied back by kCrngRateFactor the rate gives 8192.
  doc.cycles = {{16, 40, 8192.0f / iff::kCrngRateFactor, false, true}};  // about 30 a second
  const std::string path = dir.file("cycle.iff");
  ASSERT_TRUE(doc.save_file(path, false, 1));

  const Bytes file = read_file(path);
  const std::string text(file.begin(), file.end());
  const size_t bmhd = text.find("BMHD"), cmap = text.find("CMAP");
  ASSERT_NE(bmhd, std::string::npos);
  ASSERT_NE(cmap, std::string::npos);
  // Six planes: the range reaches register 40, which needs 6 bits (64 registers), whereas the
  // pixels alone (0 to 20) would fit in 5.
  EXPECT_EQ(file[bmhd + 8 + 8], 6);  // planes
  const uint32_t cmap_size = iff::be_u32(std::span(file).subspan(cmap + 4, 4));
  // 64 registers of three bytes each, 192 bytes.
  ASSERT_EQ(cmap_size, 64u * 3);
  // Every CMAP byte, registers 21 to 40 included, equals the palette's.
  for (int r = 0; r < 64; ++r)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(file[cmap + 8 + 3 * r + k], doc.palette[3 * r + k]) << "register " << r;

  // netpbm: the pixels as drawn, and a colour map of 64 entries with the range's colours.
  ASSERT_TRUE(netpbm_tools::run("ilbmtoppm " + path + " > " + dir.file("cycle.ppm")));
  EXPECT_EQ(netpbm_tools::parse_ppm(read_file(dir.file("cycle.ppm"))), page_rgb(page, doc.palette));
  // -cmaponly writes the colour map as a picture; ppmtoppm rewrites it as the P6 that parse_ppm
  // accepts.
  ASSERT_TRUE(
      netpbm_tools::run("ilbmtoppm -cmaponly " + path + " | ppmtoppm > " + dir.file("cmap.ppm")));
  const auto colours = netpbm_tools::parse_ppm(read_file(dir.file("cmap.ppm")));
  ASSERT_TRUE(colours);
  // One pixel per register, 64 in all; their bytes must equal the first 192 bytes of the palette.
  ASSERT_EQ(size_t(colours->width) * colours->height, 64u);
  EXPECT_TRUE(std::equal(colours->pixels.begin(), colours->pixels.end(), doc.palette.begin()));

  // Loaded back, the range turns the same colours through the picture.
  Document back(ScreenMode::PalLores, 1, 1);
  ASSERT_TRUE(back.load_file(path));
  EXPECT_EQ(back.page, page);
  EXPECT_EQ(back.cycles, doc.cycles);
  // At each time, the first 64 registers of the turned palette and the page's colours must match
  // between the saved and the loaded documents.
  for (const double t : {0.0, 0.35, 1.0, 2.6}) {
    const Palette want = doc.palette_at(t), got = back.palette_at(t);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 64 * 3, got.begin())) << "t = " << t;
    EXPECT_EQ(page_rgb(page, got), page_rgb(page, want)) << "t = " << t;
  }
}

// Output sizes for several scales, force_indexed on a PNG, and save failures that create no file
// and change neither the revision nor the undo stack.
TEST(SaveFile, ScaleAndErrors) {
  TempDir dir;
  Document doc(ScreenMode::PalLores, 1, 1);
  doc.page = indexed_pattern(320, 256);
  const uint64_t revision = doc.revision;
  ASSERT_TRUE(doc.save_file(dir.file("x3.png"), false, 3));
  // 320 x 256 at scale 3 is 960 x 768.
  EXPECT_EQ(identify_size(dir.file("x3.png")), "960 768");
  Document small(ScreenMode::Pc, 7, 5);
  ASSERT_TRUE(small.save_file(dir.file("x40.png"), false, 40));
  // The 7 x 5 page asked at 40 is held at 16, giving 112 x 80.
  EXPECT_EQ(identify_size(dir.file("x40.png")), "112 80");  // at most 16 times
  // Scales 0 and 1 both write the page at its own size.
  for (uint32_t scale : {0u, 1u}) {
    ASSERT_TRUE(small.save_file(dir.file("x1.bmp"), false, scale));
    EXPECT_EQ(identify_size(dir.file("x1.bmp")), "7 5");
  }
  // force_indexed does nothing to the common formats.
  ASSERT_TRUE(doc.save_file(dir.file("i.png"), true, 1));
  Document back(ScreenMode::Pc, 1, 1);
  ASSERT_TRUE(back.load_file(dir.file("i.png")));
  EXPECT_EQ(page_rgb(back.page, back.palette), page_rgb(doc.page, doc.palette));

  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {dir.file("pic"), "format non géré : "},
      {dir.file("pic.xyz"), "format non géré : xyz"},
      {dir.file("pic.XyZ"), "format non géré : xyz"},
      {dir.file("pic.pi1"), "format non géré : pi1"},
      {dir.file("no/such.iff"), "fichier : No such file or directory (os error 2)"},
  };
  // An unknown extension is quoted lowercased, no extension gives an empty one, pi1 cannot be
  // written, and an IFF into a missing folder fails when its file is opened.
  for (const Case& c : cases) {
    auto r = doc.save_file(c.path, false, 1);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().text(), c.text);
    // A failed save leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
  // The same missing folder for a PNG is reported by the codec, as an Image error rather than a
  // file error.
  auto codec_failure = doc.save_file(dir.file("no/such.png"), false, 1);
  ASSERT_FALSE(codec_failure);
  EXPECT_EQ(codec_failure.error().kind, CoreError::Kind::Image);
  // None of this test's saves, failed or not, changed the revision or pushed an undo step.
  EXPECT_EQ(doc.revision, revision);
  EXPECT_TRUE(doc.undo_stack.empty());
}

// ---- resized export and the view PNG ----

TEST(ExportScaled, SizesFormatsAndErrors) {
  // export_scaled stretches the page to exactly the size asked, whatever the aspect; 0 x 0 is
  // written as 1 x 1.
  TempDir dir;
  Document doc(ScreenMode::PalLores, 1, 1);
  doc.page = indexed_pattern(320, 256);
  struct Case {
    const char* name;
    uint32_t w, h;
    const char* want;
  } cases[] = {{"a.png", 100, 50, "100 50"},
               {"a.JPG", 1000, 999, "1000 999"},
               {"a.bmp", 33, 700, "33 700"},
               {"z.png", 0, 0, "1 1"},
               {"a.tif", 640, 480, "640 480"}};
  for (const Case& c : cases) {
    auto r = doc.export_scaled(dir.file(c.name), c.w, c.h);
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(identify_size(dir.file(c.name)), c.want) << c.name;
  }
  // QOI is measured with ffprobe instead of identify.
  ASSERT_TRUE(doc.export_scaled(dir.file("a.qoi"), 64, 48));
  EXPECT_EQ(ffprobe_size(dir.file("a.qoi")), "64x48\n");
  // A smooth filter: a two-colour page gives colours between them.
  Document two = pc_document(Surface::new_rgba(2, 1, color::rgba(0, 0, 0)));
  // Black at column 0, white at column 1.
  two.page.set_rgba(1, 0, color::rgba(255, 255, 255));
  ASSERT_TRUE(two.export_scaled(dir.file("two.png"), 16, 1));
  Document back(ScreenMode::Pc, 1, 1);
  ASSERT_TRUE(back.load_file(dir.file("two.png")));
  // Stretched to 16 columns, column 8 lies between the two source pixels; a red strictly between
  // 20 and 235 shows blending rather than repeated pixels.
  const uint8_t mid = color::red(back.page.rgba_at(8, 0));
  EXPECT_GT(mid, 20);
  EXPECT_LT(mid, 235);

  // 16385 columns is over the limit; the error quotes the size asked.
  auto big = doc.export_scaled(dir.file("big.png"), 16385, 10);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "image : taille demandée trop grande (16385x10)");
  // A height of 2^32 - 1 fails the same way and is quoted whole.
  auto huge = doc.export_scaled(dir.file("big.png"), 5, 4294967295u);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text(), "image : taille demandée trop grande (5x4294967295)");
  // IFF, unknown and missing extensions are all refused for scaled export as Image errors.
  for (const char* name : {"a.iff", "a.xyz", "a"}) {
    auto r = doc.export_scaled(dir.file(name), 10, 10);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Image) << name;
  }
}

// The view widens each pixel by the mode's pixel shape, then by the largest whole factor k keeping
// both sides within max_side, at least 1 and at most 8: PalLores 320 x 256 at 1024 gives k = 3,
// 960 x 768.
TEST(EncodePng, ViewSizeFollowsThePixelShape) {
  TempDir dir;
  struct Case {
    ScreenMode mode;
    uint32_t max_side;
    const char* want;
  } cases[] = {
      {ScreenMode::PalLores, 1024, "960 768"},       // k = 3
      {ScreenMode::PalHires, 1024, "640 512"},       // 1 x 2, k = 1
      {ScreenMode::PalLoresLaced, 1024, "640 512"},  // 2 x 1 on 320 x 512, k = 1
      {ScreenMode::SuperHires, 4096, "3840 1536"},   // 1 x 2 on 1280 x 256, k = 3
      {ScreenMode::PalLores, 100, "320 256"},        // never reduced
      {ScreenMode::PalLores, 0, "320 256"},
      {ScreenMode::PalLores, 10000, "2560 2048"},  // at most 8
  };
  for (const Case& c : cases) {
    Document doc(c.mode, 1, 1);
    // A document made in a mode starts with that mode's page size, and the page is refilled at
    // that size.
    doc.page = indexed_pattern(doc.page.width(), doc.page.height());
    const Bytes png = doc.encode_png(c.max_side);
    write_file(dir.file("v.png"), png);
    // %m prints the format's name, showing the bytes are a PNG.
    EXPECT_EQ(capture_stdout("identify-im6.q16 -format '%m %w %h' " + dir.file("v.png")),
              std::string("PNG ") + c.want);
  }
  // Each page pixel becomes a solid block.
  Document hires(ScreenMode::PalHires, 1, 1);
  hires.page = indexed_pattern(640, 256);
  auto decoded = codec::decode(hires.encode_png(1300));  // 1 x 2, k = 2
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, 1280u);
  ASSERT_EQ(decoded->height, 1024u);
  for (uint32_t y : {0u, 3u, 1023u})
    for (uint32_t x : {0u, 1u, 777u, 1279u}) {
      // Each page pixel spans 2 columns (1 x k) and 4 rows (2 x k), so view pixel (x, y) shows
      // page pixel (x / 2, y / 4).
      const uint32_t want = hires.page.rgba_of(x / 2, y / 4, hires.palette);
      const uint8_t* p = &decoded->pixels[(size_t(y) * 1280 + x) * 4];
      EXPECT_EQ(color::rgba(p[0], p[1], p[2], p[3]), want) << x << "," << y;
    }
}

// The decoded view must equal the page scaled to the view's size, byte for byte, whatever tiles or
// bands the encoder used.
TEST(EncodePng, EveryPixelOfTheViewIsThePagePixel) {
  // Odd-sized pages across tile edges, with partial alpha, enlarged and not; the view of the
  // large one is encoded in bands on several threads.
  struct Case {
    uint32_t width, height, max_side;
  } cases[] = {{300, 3, 0}, {300, 3, 600}, {300, 3, 1000}, {1001, 700, 2100}};
  for (const Case& c : cases) {
    Document pc(ScreenMode::Pc, c.width, c.height);
    std::vector<uint32_t> words(size_t(c.width) * c.height);
    // Each word is its index times a fixed odd number, wrapping in 32 bits, with one bit of its
    // top byte forced on, so neighbouring pixels differ.
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 2654435761u) | 0x01000000u;
    pc.page = Surface::from_rgba(c.width, c.height, words);
    // The usable core count and a runner that runs jobs side by side, letting the encoder cut
    // large views into bands.
    const codec::Workers cores{platform::threads::usable_cores(),
                               platform::threads::run_side_by_side};
    auto decoded =
        codec::decode(load_save::encode_page_png(pc.page, pc.palette, pc.mode, c.max_side, &cores));
    ASSERT_TRUE(decoded);
    // The expected view is the page scaled to whatever size the encoder chose, compared as RGBA
    // bytes.
    const Surface want = pc.page.scaled(decoded->width, decoded->height);
    EXPECT_EQ(decoded->pixels, surface::to_rgba_bytes(want, pc.palette))
        << c.width << "x" << c.height << " " << c.max_side;
  }
}

// The view's picture byte for byte (its size and CRC-32): a small Amiga page enlarged, one band,
// and a large smooth RGBA page cut into bands, on one thread and on all the cores. Work on the
// writer's speed must leave these bytes as they are (they follow this system's zlib at level 1).
TEST(EncodePng, TheViewsBytesStayAsTheyAre) {
  // A small indexed page enlarged at 1024, and a large RGBA page at 1500 that stays at its own
  // size.
  Document amiga(ScreenMode::PalLores, 1, 1);
  amiga.page = indexed_pattern(320, 256);
  Document pc(ScreenMode::Pc, 1500, 1100);
  std::vector<uint32_t> words(size_t(1500) * 1100);
  // A red ramp across with a small term of 0 to 4 added, a green ramp down, and blue rising every
  // 16 steps of x + 2 * y.
  for (uint32_t y = 0; y < 1100; ++y)
    for (uint32_t x = 0; x < 1500; ++x)
      words[size_t(y) * 1500 + x] = color::rgba(uint8_t(x * 255 / 1500 + (x * 7 ^ y * 3) % 5),
                                                uint8_t(y * 255 / 1100), uint8_t((x + 2 * y) / 16));
  pc.page = Surface::from_rgba(1500, 1100, words);
  // The expected size and CRC-32 of each case's PNG.
  struct Case {
    const Document* doc;
    uint32_t max_side;
    size_t size;
    uint32_t crc;
  } cases[] = {{&amiga, 1024, 32997, 3793115204u}, {&pc, 1500, 666112, 3117947320u}};
  const codec::Workers cores{platform::threads::usable_cores(),
                             platform::threads::run_side_by_side};
  // Each case is encoded without workers and with all cores; both must give the same size and CRC.
  for (const Case& c : cases)
    for (const codec::Workers* workers : {static_cast<const codec::Workers*>(nullptr), &cores}) {
      const Bytes png =
          load_save::encode_page_png(c.doc->page, c.doc->palette, c.doc->mode, c.max_side, workers);
      EXPECT_EQ(png.size(), c.size) << c.max_side;
      // zlib's crc32 started from 0 over the whole file.
      EXPECT_EQ(uint32_t(crc32(0, png.data(), uInt(png.size()))), c.crc) << c.max_side;
    }
}

}  // namespace
