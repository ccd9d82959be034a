/*
 * Tests the IFF ILBM and PBM code: the ByteRun1 packer and unpacker, the reader's checks and its
 * decoding of palettes, colour cycling ranges, planar, chunky PBM, 24- and 32-plane, HAM and Extra
 * Half-Brite pictures, and the writer's chunk layout, plane count, header fields and round trips.
 * Input files are assembled byte by byte by small builders (iff_file, bmhd, cmap, crng, camg,
 * planar_body), and written files are split back into chunks by chunks_of. A fixture then checks
 * interchange with the netpbm tools ilbmtoppm and ppmtoilbm in both directions.
 */
#include "core/formats/iff.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "core/formats/netpbm_tools.hpp"

namespace {

using namespace pixoria;
using netpbm_tools::Bytes;
using netpbm_tools::Rgb;

// ---- hand-built files ----

void put16(Bytes& b, uint32_t v) {
  // Big-endian, high byte first, as IFF stores its numbers; bits above 16 are dropped, so put16(b,
  // 0x12345) writes 0x23, 0x45.
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}

struct Chunk {
  std::string id;
  Bytes data;
};

// Writes FORM, a size placeholder and the form type, then each chunk as id, big-endian length,
// data, and a zero pad byte after odd-sized data. The size is patched in last and counts
// everything after the first 8 bytes, so an empty chunk list gives size 4, just the form type.
Bytes iff_file(const std::vector<Chunk>& chunks, const char* form = "ILBM") {
  Bytes out{'F', 'O', 'R', 'M', 0, 0, 0, 0};
  out.insert(out.end(), form, form + 4);
  for (const auto& c : chunks) {
    out.insert(out.end(), c.id.begin(), c.id.end());
    put32(out, uint32_t(c.data.size()));
    out.insert(out.end(), c.data.begin(), c.data.end());
    if (c.data.size() & 1) out.push_back(0);
  }
  const uint32_t size = uint32_t(out.size() - 8);
  out[4] = uint8_t(size >> 24), out[5] = uint8_t(size >> 16), out[6] = uint8_t(size >> 8),
  out[7] = uint8_t(size);
  return out;
}

// Lays out the 20-byte BMHD: width, height, a zero x/y origin, planes, masking, compression, a pad
// byte, a zero transparent colour, aspect 44:44, and a page size equal to the image size.
// parse_bmhd reads the same offsets back.
Chunk bmhd(uint32_t w, uint32_t h, uint8_t planes, uint8_t masking = 0, uint8_t compression = 0) {
  Bytes b;
  put16(b, w);
  put16(b, h);
  put32(b, 0);
  b.insert(b.end(), {planes, masking, compression, 0});
  put16(b, 0);
  b.insert(b.end(), {44, 44});
  put16(b, w);
  put16(b, h);
  return {"BMHD", b};
}

Chunk camg(uint32_t v) {
  Bytes b;
  put32(b, v);
  return {"CAMG", b};
}

// The CRNG body is 8 bytes: a zero pad word, the rate, the flags word, then the low and high
// registers.
Chunk crng(uint32_t rate, uint32_t flags, uint8_t low, uint8_t high) {
  Bytes b;
  put16(b, 0);
  put16(b, rate);
  put16(b, flags);
  b.insert(b.end(), {low, high});
  return {"CRNG", b};
}

// Each 0xRRGGBB value becomes three bytes, red first.
Chunk cmap(const std::vector<uint32_t>& rgb) {
  Bytes b;
  for (uint32_t c : rgb) b.insert(b.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  return {"CMAP", b};
}

// An uncompressed ILBM BODY laid out bit by bit; a mask plane, when asked, is all ones.
Bytes planar_body(uint32_t w, uint32_t h, unsigned planes, const std::vector<uint64_t>& values,
                  bool mask = false) {
  // Rows are padded to whole 16-bit words, so a 13-pixel row takes 2 bytes per plane and a
  // 17-pixel row takes 4. Within each row the planes follow one another, plane k holding bit k of
  // every value, with pixel 0 in the top bit of the first byte; the mask plane comes last.
  const size_t rowbytes = 2 * ((w + 15) / 16);
  Bytes out;
  for (uint32_t y = 0; y < h; ++y) {
    for (unsigned k = 0; k < planes + (mask ? 1 : 0); ++k) {
      Bytes line(rowbytes, k == planes ? 0xFF : 0);
      // The k < planes test leaves the mask plane at its 0xFF fill.
      for (uint32_t x = 0; x < w && k < planes; ++x) {
        if (values[y * w + x] >> k & 1) line[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
      out.insert(out.end(), line.begin(), line.end());
    }
  }
  return out;
}

// Returns "(read)" when the file is accepted, so a case expecting an error fails with a readable
// difference; it also checks that the error converted to a core error keeps the same text.
std::string read_error(const Bytes& file) {
  auto r = iff::read_ilbm(file);
  if (r) return "(read)";
  EXPECT_EQ(r.error().to_core().text(), r.error().text());
  return r.error().text();
}

// Deep and HAM pictures decode to RGBA words; EXPECT rather than ASSERT reports a wrong surface
// kind without stopping the test.
std::vector<uint32_t> words_of(const iff::IffImage& img) {
  EXPECT_TRUE(img.surface.is_rgba());
  return img.surface.words();
}

// The chunks of a file we wrote, in order.
std::vector<Chunk> chunks_of(const Bytes& f) {
  std::vector<Chunk> out;
  // Starts after the 12-byte FORM header and skips the pad byte of each odd chunk; the final check
  // requires the walk to end exactly at the file's end, which catches a wrong length or a missing
  // pad.
  size_t pos = 12;
  while (pos + 8 <= f.size()) {
    const uint32_t size = iff::be_u32(std::span(f).subspan(pos + 4, 4));
    out.push_back({std::string(f.begin() + long(pos), f.begin() + long(pos) + 4),
                   Bytes(f.begin() + long(pos) + 8, f.begin() + long(pos + 8 + size))});
    pos += 8 + size + (size & 1);
  }
  EXPECT_EQ(pos, f.size());
  return out;
}

Palette distinct_palette(uint32_t seed) {
  Palette p{};
  std::mt19937 rng(seed);
  for (int i = 0; i < 256; ++i) {
    // Register i is told apart by its red and green bytes; blue is noise.
    p[3 * i] = uint8_t(i);
    p[3 * i + 1] = uint8_t(255 - i);
    p[3 * i + 2] = uint8_t(rng());
  }
  return p;
}

// Pixels in horizontal runs of random lengths, so packing meets both runs and literals.
Surface indexed_picture(uint32_t w, uint32_t h, unsigned top, uint32_t seed) {
  // Values are drawn from 0..top in runs of 1 to 9 pixels, then one random pixel is forced to top,
  // so the highest index is always present and fixes the writer's plane count: top 31 needs 5
  // planes, top 32 needs 6.
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size();) {
    const uint8_t v = uint8_t(rng() % (top + 1));
    for (size_t n = 1 + rng() % 9; n > 0 && i < px.size(); --n) px[i++] = v;
  }
  px[rng() % px.size()] = uint8_t(top);
  return Surface::from_indexed(w, h, px);
}

Surface rgba_picture(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size();) {
    // Setting the top byte makes every colour opaque, so a 24-plane round trip, which reads back
    // alpha 0xFF, can compare equal; runs are 1 to 5 pixels long.
    const uint32_t v = rng() | 0xFF000000u;
    for (size_t n = 1 + rng() % 5; n > 0 && i < px.size(); --n) px[i++] = v;
  }
  return Surface::from_rgba(w, h, px);
}

// Converts through the palette to RGBA bytes and drops each alpha byte, giving the RGB form
// parse_ppm yields for comparison with netpbm output.
Rgb rgb_of(const Surface& s, const Palette& p) {
  const auto rgba = surface::to_rgba_bytes(s, p);
  Rgb out{s.width(), s.height(), {}};
  for (size_t i = 0; i < rgba.size(); i += 4) {
    out.pixels.insert(out.pixels.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  }
  return out;
}

// ---- ByteRun1 ----

TEST(IffByteRun1, PacksRows) {
  // Each row comes with its expected code. A header n from 0 to 127 copies n + 1 literal bytes; a
  // header from 0x81 to 0xFF repeats the next byte 257 − n times (0xFD four times). A pair such as
  // 1, 1 stays inside a literal, a run of three becomes a repeat, and 129 zeros become a 128-byte
  // repeat (0x81) followed by a one-byte literal.
  const struct {
    Bytes row, packed;
  } cases[] = {
      {{1, 2, 3}, {0x02, 1, 2, 3}},
      {{7, 7, 7, 7}, {0xFD, 7}},
      {Bytes(129, 0), {0x81, 0, 0x00, 0}},
      {{1, 1, 2}, {0x02, 1, 1, 2}},
      {{5, 5, 5, 1, 2}, {0xFE, 5, 0x01, 1, 2}},
      {{1, 2, 2, 2}, {0x00, 1, 0xFE, 2}},
      {{9}, {0x00, 9}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    Bytes out{0xAA};  // appended after what is there
    iff::pack_byterun1(c.row, out);
    Bytes want{0xAA};
    want.insert(want.end(), c.packed.begin(), c.packed.end());
    EXPECT_EQ(out, want);
  }
  // A literal stops at 128 bytes.
  Bytes row(130);
  // 130 distinct bytes need a 128-byte literal (header 0x7F) and a 2-byte literal whose header
  // 0x01 sits at offset 129, 132 bytes in all.
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i);
  Bytes out;
  iff::pack_byterun1(row, out);
  ASSERT_EQ(out.size(), 132u);
  EXPECT_EQ(out[0], 0x7F);
  EXPECT_EQ(out[129], 0x01);
}

TEST(IffByteRun1, UnpacksAndReportsDamage) {
  // Covers decoding and each damage message: 0x80 is skipped as a no-op; a literal header
  // promising more bytes than remain reports "BODY littéral"; a repeat header with no byte after
  // it reports "BODY répétition"; a source that ends before the expected length reports "BODY
  // ByteRun1", including an empty source when one byte is expected.
  const struct {
    Bytes packed;
    size_t expected;
    Bytes out;
    std::string error;
  } cases[] = {
      {{0x80, 0xFF, 5}, 2, {5, 5}, ""},
      {{0xFE, 5}, 2, {5, 5}, ""},
      {{0x01, 1, 2, 0xFF, 3}, 4, {1, 2, 3, 3}, ""},
      {{}, 0, {}, ""},
      {{0x03, 1, 2}, 4, {}, "fichier IFF tronqué ou corrompu : BODY littéral"},
      {{0xFE}, 3, {}, "fichier IFF tronqué ou corrompu : BODY répétition"},
      {{0x00, 1}, 3, {}, "fichier IFF tronqué ou corrompu : BODY ByteRun1"},
      {{}, 1, {}, "fichier IFF tronqué ou corrompu : BODY ByteRun1"},
  };
  for (const auto& c : cases) {
    auto r = iff::unpack_byterun1(c.packed, c.expected);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(*r, c.out);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // A huge expected length with a short source fails without sizing a buffer for it.
  auto r = iff::unpack_byterun1(Bytes{0xFE, 1}, size_t(1) << 40);
  ASSERT_FALSE(r);
  // Only the detail part is compared, the text after the kind prefix.
  EXPECT_EQ(r.error().detail, "BODY ByteRun1");
}

TEST(IffByteRun1, RoundTripsRandomRows) {
  std::mt19937 rng(7);
  // 400 random rows of up to 699 bytes with values 0 to 3. Every third row uses runs of up to 300,
  // so long repeats must be split at the 128-byte limit; the others use runs of up to 4, so
  // literals dominate.
  for (int t = 0; t < 400; ++t) {
    Bytes row(rng() % 700);
    for (size_t i = 0; i < row.size();) {
      const uint8_t v = uint8_t(rng() % 4);
      for (size_t n = 1 + rng() % (t % 3 == 0 ? 300 : 4); n > 0 && i < row.size(); --n) {
        row[i++] = v;
      }
    }
    Bytes packed;
    iff::pack_byterun1(row, packed);
    // The worst case is all literals: one header per 128 bytes plus one for a last partial block,
    // hence size + size/128 + 1.
    EXPECT_LE(packed.size(), row.size() + row.size() / 128 + 1);
    auto back = iff::unpack_byterun1(packed, row.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, row);
  }
}

// ---- reading ----

TEST(IffRead, ReportsTheFirstProblemInStepOrder) {
  const std::string t = "fichier IFF tronqué ou corrompu : ";
  const Bytes body4(4 * 2, 0);  // one 16-pixel row of 4 planes
  // Dropping the last byte makes the BODY chunk claim one byte more than the file holds.
  Bytes chunk_past_end = iff_file({bmhd(16, 1, 4), {"BODY", body4}});
  chunk_past_end.resize(chunk_past_end.size() - 1);
  Bytes short_bmhd = bmhd(16, 1, 4).data;
  short_bmhd.pop_back();
  // 16385 is one past the 16384 limit (the 16384x16384 page further down is accepted). Cutting
  // three bytes from the BODY would otherwise give the chunk error, so the size check must win.
  Bytes too_big_then_cut = iff_file({bmhd(16385, 1, 4), {"BODY", body4}});
  too_big_then_cut.resize(too_big_then_cut.size() - 3);

  // Pins which error wins when a file has several. An oversized BMHD is reported before a chunk
  // cut later in the file and before a missing BODY. A missing BODY outranks a missing BMHD, so an
  // empty FORM reports "BODY absent". A bad plane count outranks a short BODY. A BMHD shorter than
  // 20 bytes, or with a zero side, counts as absent.
  const struct {
    const char* name;
    Bytes file;
    std::string text;
  } cases[] = {
      {"eleven bytes", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B'},
       "pas un fichier IFF ILBM/PBM"},
      {"other form", iff_file({bmhd(16, 1, 4), {"BODY", body4}}, "ANIM"),
       "pas un fichier IFF ILBM/PBM"},
      {"not FORM", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'I', 'L', 'B', 'M'},
       "pas un fichier IFF ILBM/PBM"},
      {"chunk past the end", chunk_past_end, t + "chunk"},
      {"no BODY", iff_file({bmhd(16, 1, 4)}), t + "BODY absent"},
      {"nothing at all", iff_file({}), t + "BODY absent"},
      {"19-byte BMHD", iff_file({{"BMHD", short_bmhd}, {"BODY", body4}}), t + "BMHD absent"},
      {"width 0", iff_file({bmhd(0, 1, 4), {"BODY", body4}}), t + "BMHD absent"},
      {"height 0", iff_file({bmhd(16, 0, 4), {"BODY", body4}}), t + "BMHD absent"},
      {"16385 wide, then a cut chunk", too_big_then_cut, t + "BMHD trop grand"},
      {"65535 tall, no BODY", iff_file({bmhd(16, 65535, 4)}), t + "BMHD trop grand"},
      {"12 planes, short BODY", iff_file({bmhd(16, 1, 12), {"BODY", {}}}),
       "profondeur non gérée : 12 plans"},
      {"0 planes", iff_file({bmhd(16, 1, 0), {"BODY", body4}}), "profondeur non gérée : 0 plans"},
      {"9 planes", iff_file({bmhd(16, 1, 9), {"BODY", body4}}), "profondeur non gérée : 9 plans"},
      {"raw BODY short", iff_file({bmhd(16, 2, 4), {"BODY", body4}}), t + "BODY court"},
      {"raw BODY short by the mask", iff_file({bmhd(16, 1, 4, 1), {"BODY", body4}}),
       t + "BODY court"},
      {"raw PBM short", iff_file({bmhd(5, 2, 8), {"BODY", Bytes(10, 0)}}, "PBM "), t + "BODY PBM"},
      {"packed literal cut", iff_file({bmhd(16, 1, 4, 0, 1), {"BODY", {0x07, 1, 2}}}),
       t + "BODY littéral"},
      {"packed repeat cut", iff_file({bmhd(16, 1, 4, 0, 1), {"BODY", {0xF9}}}),
       t + "BODY répétition"},
      {"packed body ends", iff_file({bmhd(16, 2, 4, 0, 1), {"BODY", {0xF9, 0}}}),
       t + "BODY ByteRun1"},
      {"largest page, BODY cut", iff_file({bmhd(16384, 16384, 24, 0, 1), {"BODY", {0xFE, 0}}}),
       t + "BODY ByteRun1"},
      {"packed PBM ends", iff_file({bmhd(5, 2, 8, 0, 1), {"BODY", {0xFB, 0}}}, "PBM "),
       t + "BODY ByteRun1"},
  };
  // Worked sizes: a raw 16x2 body of 4 planes needs 2 rows × 4 planes × 2 bytes = 16 bytes but has
  // 8, and with a mask plane a single row needs 10. A raw 5x2 PBM pads rows to 6 bytes and may end
  // after the last pixel, so it needs 11 and has 10. Packed, 0xF9 expands to 8 bytes, exactly one
  // row of the 16x2 4-plane picture, so the second row runs out.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.file), c.text) << c.name;
}

TEST(IffRead, FormSizeAndOddChunksAndRepeats) {
  // Unknown odd chunk (padded), a BMHD replaced by a later one, FORM size wrong.
  std::vector<uint64_t> values{1, 2, 3, 0, 3};
  // The unknown 3-byte ANNO chunk forces the reader to skip its pad byte, and the 99x9x1 BMHD and
  // the one-entry CMAP are superseded by the later ones.
  auto file = iff_file({{"ANNO", {'a', 'b', 'c'}},
                        bmhd(99, 9, 1),
                        bmhd(5, 1, 2),
                        cmap({0x112233}),
                        cmap({0x010203, 0x040506, 0x070809}),
                        {"BODY", planar_body(5, 1, 2, values)}});
  // The FORM size is not relied on: zero, too small and 0xFFFFFFFF all yield the same picture.
  for (uint32_t size : {0u, 4u, 0xFFFFFFFFu}) {
    file[4] = uint8_t(size >> 24), file[5] = uint8_t(size >> 16), file[6] = uint8_t(size >> 8),
    file[7] = uint8_t(size);
    auto r = iff::read_ilbm(file);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->surface.is_indexed());
    EXPECT_EQ(r->surface.width(), 5u);
    EXPECT_EQ(r->surface.indices(), (std::vector<uint8_t>{1, 2, 3, 0, 3}));
    // palette[3] is the red byte of entry 1 of the last CMAP, 0x040506.
    EXPECT_EQ(r->palette[3], 4);
    EXPECT_EQ(r->palette[9], 0);  // the last CMAP has three entries
    EXPECT_EQ(r->camg, 0u);
    EXPECT_TRUE(r->cycles.empty());
  }
  // Fewer than 8 bytes left after the last chunk are not a chunk.
  file.insert(file.end(), {'X', 'Y', 'Z', 0, 0});
  EXPECT_TRUE(iff::read_ilbm(file));
}

TEST(IffRead, PaletteFromCmap) {
  const Bytes body = planar_body(1, 1, 1, {0});
  // When every low nibble in the CMAP is zero, the bytes are taken as 4-bit colours and widened by
  // copying the high nibble down (0x70 to 0x77, 0xF0 to 0xFF). A single nonzero low nibble (0x01)
  // leaves the whole map as given. Only whole triples count: 7 bytes give two entries, and 2 bytes
  // give none, which also leaves has_cmap false.
  const struct {
    const char* name;
    Bytes cmap;
    bool has_cmap;
    Bytes first;  // expected first palette bytes; the rest black
  } cases[] = {
      {"4-bit values widened",
       {0x70, 0xF0, 0x00, 0x10, 0x20, 0x30},
       true,
       {0x77, 0xFF, 0, 0x11, 0x22, 0x33}},
      {"one low nibble keeps all",
       {0x70, 0xF0, 0x01, 0x10, 0x20, 0x30},
       true,
       {0x70, 0xF0, 0x01, 0x10, 0x20, 0x30}},
      {"7 bytes give two entries", {1, 2, 3, 4, 5, 6, 7}, true, {1, 2, 3, 4, 5, 6, 0}},
      {"2 bytes give none", {1, 2}, false, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto r = iff::read_ilbm(iff_file({bmhd(1, 1, 1), {"CMAP", c.cmap}, {"BODY", body}}));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->has_cmap, c.has_cmap) << c.name;
    Palette want{};
    std::copy(c.first.begin(), c.first.end(), want.begin());
    EXPECT_EQ(r->palette, want) << c.name;
  }
  auto none = iff::read_ilbm(iff_file({bmhd(1, 1, 1), {"BODY", body}}));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_cmap);
  EXPECT_EQ(none->palette, Palette{});

  std::vector<uint32_t> many;
  // Red carries i mod 256 and blue carries 1; a map of 300 entries is accepted, and entry 255
  // holds red 255, blue 1.
  for (uint32_t i = 0; i < 300; ++i) many.push_back(i % 256 << 16 | 1);
  auto big = iff::read_ilbm(iff_file({bmhd(1, 1, 1), cmap(many), {"BODY", body}}));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->palette[3 * 255], 255);
  EXPECT_EQ(big->palette[3 * 255 + 2], 1);
}

TEST(IffRead, CycleRangesFromCrng) {
  const Bytes body = planar_body(1, 1, 1, {0});
  Chunk seven = crng(8192, 1, 1, 5);
  seven.data.pop_back();
  // Only three of the nine CRNG chunks survive. A zero rate, low equal to high, low above high,
  // and the 7-byte chunk are all dropped, while a range with the active bit clear is kept. CRNGs
  // are read whether they come before or after BMHD. Flag bit 1 means active and bit 2 reverse, so
  // flags 3 give a reversed active range and flags 2 a reversed idle one.
  auto r = iff::read_ilbm(iff_file({crng(8192, 1, 2, 9),
                                    crng(0, 1, 2, 9),
                                    crng(100, 1, 9, 9),
                                    crng(100, 1, 10, 9),
                                    seven,
                                    bmhd(1, 1, 1),
                                    crng(16384, 3, 0, 31),
                                    crng(273, 2, 32, 47),
                                    {"BODY", body}}));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->cycles.size(), 3u);
  EXPECT_EQ(r->cycles[0], (CycleRange{2, 9, 8192.0f / iff::kCrngRateFactor, false, true}));
  // The file rate is divided by kCrngRateFactor: 8192 gives about 30 and 16384 about 60, so one
  // unit of CycleRange rate is about 273 in the file.
  EXPECT_NEAR(r->cycles[0].rate, 30.0f, 1e-3f);
  EXPECT_NEAR(r->cycles[1].rate, 60.0f, 1e-3f);
  EXPECT_TRUE(r->cycles[1].reverse && r->cycles[1].active);
  EXPECT_EQ(r->cycles[2].low, 32);
  EXPECT_TRUE(r->cycles[2].reverse);
  EXPECT_FALSE(r->cycles[2].active);
}

TEST(IffRead, IndexedPbmDeepAndMasked) {
  // 3 planes with a mask plane of ones, odd width, two rows.
  std::vector<uint64_t> v3;
  // Values i·5 mod 8 run through all eight registers across the 26 pixels of a 13-wide picture
  // that carries a mask plane (masking 1); the mask plane is skipped and only the three colour
  // planes decode.
  for (int i = 0; i < 26; ++i) v3.push_back(uint64_t(i * 5 % 8));
  auto masked =
      iff::read_ilbm(iff_file({bmhd(13, 2, 3, 1), {"BODY", planar_body(13, 2, 3, v3, true)}}));
  ASSERT_TRUE(masked) << masked.error().text();
  EXPECT_EQ(masked->surface.indices(), std::vector<uint8_t>(v3.begin(), v3.end()));

  // PBM: rows padded to even length; a raw BODY may stop after the last pixel.
  Bytes pbm_body{1, 2, 3, 4, 5, 0xEE, 6, 7, 8, 9, 10};
  for (uint8_t planes : {8, 0, 24}) {  // the plane count of a PBM is not looked at
    // The 0xEE byte pads the first 5-pixel row to 6 bytes and must be skipped, while the second
    // row ends after its fifth pixel with no pad, 11 bytes in all.
    auto pbm = iff::read_ilbm(iff_file({bmhd(5, 2, planes), {"BODY", pbm_body}}, "PBM "));
    ASSERT_TRUE(pbm) << pbm.error().text();
    EXPECT_EQ(pbm->surface.indices(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  }
  Bytes packed;
  // Packed, the body includes the final pad byte, 12 bytes, and decodes to the same ten pixels.
  iff::pack_byterun1(Bytes{1, 2, 3, 4, 5, 0xEE, 6, 7, 8, 9, 10, 0}, packed);
  auto pbm = iff::read_ilbm(iff_file({bmhd(5, 2, 8, 0, 1), {"BODY", packed}}, "PBM "));
  ASSERT_TRUE(pbm) << pbm.error().text();
  EXPECT_EQ(pbm->surface.indices(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // 24 planes: R bits 0-7, G 8-15, B 16-23, opaque; 32 planes carry alpha in 24-31.
  const std::vector<uint64_t> deep{0x000000u, 0x123456u, 0xFFFFFFu, 0x80FF01u, 0x7F00FEu};
  // Each 24-bit value comes back as an RGBA word equal to the value with 0xFF in the top byte, the
  // opaque alpha the reader adds.
  auto d24 = iff::read_ilbm(iff_file({bmhd(5, 1, 24), {"BODY", planar_body(5, 1, 24, deep)}}));
  ASSERT_TRUE(d24) << d24.error().text();
  EXPECT_EQ(words_of(*d24), (std::vector<uint32_t>{0xFF000000u, 0xFF123456u, 0xFFFFFFFFu,
                                                   0xFF80FF01u, 0xFF7F00FEu}));
  const std::vector<uint64_t> deep32{0x00123456u, 0x80FFFFFFu, 0xFF000001u};
  // With 32 planes and a mask plane, the word equals the value itself, alpha included, so
  // 0x00123456 keeps alpha 0.
  auto d32 =
      iff::read_ilbm(iff_file({bmhd(3, 1, 32, 1), {"BODY", planar_body(3, 1, 32, deep32, true)}}));
  ASSERT_TRUE(d32) << d32.error().text();
  EXPECT_EQ(words_of(*d32), (std::vector<uint32_t>{0x00123456u, 0x80FFFFFFu, 0xFF000001u}));
}

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return color::rgba(r, g, b); }

TEST(IffRead, Ham6) {
  // Six planes with the HAM bit 0x800 in CAMG: the top two bits of each value choose the action
  // (00 register, 01 new blue, 10 new red, 11 new green), and the low four bits become the
  // component by repeating the nibble (0xF to 0xFF, 0x5 to 0x55). Each row starts from register 0,
  // so row 1's first pixel, 0x2A, turns 0x112233 into 0xAA2233.
  const std::vector<uint32_t> pal{0x112233, 0x445566};
  // Row 0: entry 1, then blue, red and green each set to 0xFF; row 1 starts from entry 0.
  const std::vector<uint64_t> v{0x01, 0x1F, 0x01, 0x2F, 0x01, 0x3F, 0x15, 0x05,
                                0x2A, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  auto r = iff::read_ilbm(iff_file(
      {bmhd(8, 2, 6), cmap(pal), camg(0x800 | 0x21000), {"BODY", planar_body(8, 2, 6, v)}}));
  ASSERT_TRUE(r) << r.error().text();
  // The CAMG word is kept as read, with the display bits 0x21000 alongside HAM.
  EXPECT_EQ(r->camg, 0x21800u);
  std::vector<uint32_t> want{rgb(0x44, 0x55, 0x66), rgb(0x44, 0x55, 0xFF), rgb(0x44, 0x55, 0x66),
                             rgb(0xFF, 0x55, 0x66), rgb(0x44, 0x55, 0x66), rgb(0x44, 0xFF, 0x66),
                             rgb(0x44, 0xFF, 0x55), rgb(0, 0, 0),  // entry 5 is past the CMAP
                             rgb(0xAA, 0x22, 0x33), rgb(0xAA, 0xCC, 0x33)};
  // The last six pixels of row 1 are 0x00, register 0.
  want.resize(16, rgb(0x11, 0x22, 0x33));
  EXPECT_EQ(words_of(*r), want);
  // With 5 planes the HAM bit means nothing: registers.
  auto five = iff::read_ilbm(
      iff_file({bmhd(8, 2, 5), cmap(pal), camg(0x800), {"BODY", planar_body(8, 2, 5, v)}}));
  ASSERT_TRUE(five);
  EXPECT_TRUE(five->surface.is_indexed());
}

TEST(IffRead, Ham8) {
  std::vector<uint32_t> pal(64);
  // Register i is (i, 2i, 3i), so register 5 is (5, 10, 15).
  for (uint32_t i = 0; i < 64; ++i) pal[i] = i << 16 | (2 * i) << 8 | (3 * i);
  // With eight HAM planes, the top two bits select as in HAM6, and the low six bits v become a
  // component as (v << 2) | (v >> 4): 63 gives 255, 1 gives 4, 32 gives 130, 48 gives 195. Pixel 4
  // (0x3F) is register 63, (63, 126, 189).
  const std::vector<uint64_t> v{0x05, 0x40 | 63, 0x80 | 1, 0xC0 | 32, 0x3F, 0x80 | 48};
  auto r = iff::read_ilbm(
      iff_file({bmhd(6, 1, 8), cmap(pal), camg(0x800), {"BODY", planar_body(6, 1, 8, v)}}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(words_of(*r),
            (std::vector<uint32_t>{rgb(5, 10, 15), rgb(5, 10, 255), rgb(4, 10, 255),
                                   rgb(4, 130, 255), rgb(63, 126, 189), rgb(195, 126, 189)}));
  // No CMAP at all: base colours are black.
  auto bare =
      iff::read_ilbm(iff_file({bmhd(6, 1, 8), camg(0x800), {"BODY", planar_body(6, 1, 8, v)}}));
  ASSERT_TRUE(bare);
  EXPECT_EQ(words_of(*bare)[0], rgb(0, 0, 0));
  // Without a CMAP, register 5 is black, and 0x40 | 63 then sets blue to 255.
  EXPECT_EQ(words_of(*bare)[1], rgb(0, 0, 255));
}

TEST(IffRead, ExtraHalfBrite) {
  std::vector<uint32_t> pal32(32);
  // Register i has red 8i + 7, green 255 − i and blue 0x81.
  for (uint32_t i = 0; i < 32; ++i) pal32[i] = (8 * i + 7) << 16 | (255 - i) << 8 | 0x81;
  const std::vector<uint64_t> v{5, 33, 63, 0};
  // With the EHB bit 0x80 and 6 planes, values 32 to 63 show register value − 32 at half
  // brightness, each byte shifted right once: 33 halves register 1, (15, 254, 0x81), to (7, 127,
  // 0x40), and 63 halves register 31, (255, 224, 0x81), to (127, 112, 0x40).
  auto full = iff::read_ilbm(
      iff_file({bmhd(4, 1, 6), cmap(pal32), camg(0x80), {"BODY", planar_body(4, 1, 6, v)}}));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(words_of(*full), (std::vector<uint32_t>{rgb(47, 250, 0x81), rgb(7, 127, 0x40),
                                                    rgb(127, 112, 0x40), rgb(7, 255, 0x81)}));
  // Ten entries: halves follow them, and halves of halves after; past those, black.
  std::vector<uint32_t> pal10(pal32.begin(), pal32.begin() + 10);
  // With ten CMAP entries, 32 halves follow them, each half of the entry ten places back. Register
  // 10 is half of 0, 20 is half of 10, and 41 is register 1 halved four times, (15, 254, 0x81) to
  // (0, 15, 0x08). Ten entries plus 32 halves fill registers 0 to 41, so 42 is black.
  const std::vector<uint64_t> w{10, 20, 41, 42, 9};
  auto short_map = iff::read_ilbm(
      iff_file({bmhd(5, 1, 6), cmap(pal10), camg(0x80), {"BODY", planar_body(5, 1, 6, w)}}));
  ASSERT_TRUE(short_map);
  EXPECT_EQ(words_of(*short_map),
            (std::vector<uint32_t>{rgb(3, 127, 0x40), rgb(1, 63, 0x20), rgb(0, 15, 0x08),
                                   rgb(0, 0, 0), rgb(79, 246, 0x81)}));
  // No CMAP: every colour is black.
  auto bare =
      iff::read_ilbm(iff_file({bmhd(5, 1, 6), camg(0x80), {"BODY", planar_body(5, 1, 6, w)}}));
  ASSERT_TRUE(bare);
  EXPECT_EQ(words_of(*bare), std::vector<uint32_t>(5, rgb(0, 0, 0)));
  // 64 entries or more: the CMAP itself holds the upper 32.
  std::vector<uint32_t> pal300(300, 0x010203);
  // Register 40 is set apart from the 0x010203 fill, so the read shows it comes from the CMAP, not
  // from halving register 8.
  pal300[40] = 0xFEFEFE;
  auto big = iff::read_ilbm(
      iff_file({bmhd(1, 1, 6), cmap(pal300), camg(0x80), {"BODY", planar_body(1, 1, 6, {40})}}));
  ASSERT_TRUE(big);
  EXPECT_EQ(words_of(*big)[0], rgb(0xFE, 0xFE, 0xFE));
  // The EHB bit on 5 planes: registers.
  auto five = iff::read_ilbm(iff_file(
      {bmhd(4, 1, 5), cmap(pal32), camg(0x80), {"BODY", planar_body(4, 1, 5, {5, 31, 0, 1})}}));
  ASSERT_TRUE(five);
  EXPECT_EQ(five->surface.indices(), (std::vector<uint8_t>{5, 31, 0, 1}));
}

// ---- writing ----

struct Bmhd {
  uint32_t w, h, planes, masking, compression, xa, ya, pw, ph;
};
// xa and ya are the aspect bytes at offsets 14 and 15.
Bmhd parse_bmhd(const Bytes& d) {
  return {
      uint32_t(d[0] << 8 | d[1]),   uint32_t(d[2] << 8 | d[3]),  d[8], d[9], d[10], d[14], d[15],
      uint32_t(d[16] << 8 | d[17]), uint32_t(d[18] << 8 | d[19])};
}

TEST(IffWrite, PlaneCountAndCmap) {
  const Palette pal = distinct_palette(1);
  // The plane count is the bit width of the highest index used (at least 1), raised to the
  // requested depth and capped at 8: top 5 with depth 4 gives 4, top 1 with depth 8 gives 8, top
  // 200 with depth 9 gives 8, and depth 0 changes nothing. The CMAP then holds exactly 2^planes
  // entries, 3 << planes bytes.
  const struct {
    unsigned top;
    uint8_t depth;
    unsigned planes;
  } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 2},   {3, 0, 2},   {31, 1, 5},  {32, 1, 6},
               {1, 8, 8}, {5, 4, 4}, {200, 9, 8}, {255, 1, 8}, {128, 1, 8}, {0, 3, 3}};
  for (const auto& c : cases) {
    const auto file = iff::write_ilbm(indexed_picture(19, 3, c.top, c.top), pal, {}, c.depth);
    const auto chunks = chunks_of(file);
    // An indexed picture with no ranges gives exactly BMHD, CMAP, CAMG and BODY, in that order.
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].id, "BMHD");
    EXPECT_EQ(parse_bmhd(chunks[0].data).planes, c.planes) << c.top << " " << int(c.depth);
    EXPECT_EQ(chunks[1].id, "CMAP");
    EXPECT_EQ(chunks[1].data, Bytes(pal.begin(), pal.begin() + (3 << c.planes)));
    EXPECT_EQ(chunks[2].id, "CAMG");
    EXPECT_EQ(chunks[3].id, "BODY");
  }
}

TEST(IffWrite, HeaderAspectAndCamg) {
  // Aspect bytes and CAMG depend on the size alone. Going from 639 to 640 wide turns CAMG 0x21000
  // into 0x29000, 1280 wide adds 0x20, and more than 300 rows adds 0x4 (300 does not, 301 does);
  // each size also pins its aspect as 10:22 or 44:44.
  const struct {
    uint32_t w, h, xa, ya, camg;
  } cases[] = {{640, 256, 10, 22, 0x29000},  {640, 512, 44, 44, 0x29004},
               {1280, 256, 10, 22, 0x29020}, {320, 256, 44, 44, 0x21000},
               {320, 301, 44, 44, 0x21004},  {639, 300, 44, 44, 0x21000},
               {1280, 400, 44, 44, 0x29024}, {2000, 399, 10, 22, 0x29024}};
  for (const auto& c : cases) {
    const auto file = iff::write_ilbm(Surface::new_indexed(c.w, c.h, 0), Palette{}, {}, 1);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'F', 'O', 'R', 'M'}));
    // The FORM size counts everything after its own 8 bytes.
    EXPECT_EQ(iff::be_u32(std::span(file).subspan(4, 4)), file.size() - 8);
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), (Bytes{'I', 'L', 'B', 'M'}));
    const auto chunks = chunks_of(file);
    const Bmhd b = parse_bmhd(chunks[0].data);
    EXPECT_EQ(chunks[0].data.size(), 20u);
    EXPECT_EQ(b.w, c.w);
    EXPECT_EQ(b.h, c.h);
    EXPECT_EQ(b.pw, c.w);
    EXPECT_EQ(b.ph, c.h);
    EXPECT_EQ(b.masking, 0u);
    // Written bodies are always ByteRun1-packed (compression 1), with no mask plane.
    EXPECT_EQ(b.compression, 1u);
    EXPECT_EQ(b.xa, c.xa) << c.w << "x" << c.h;
    EXPECT_EQ(b.ya, c.ya) << c.w << "x" << c.h;
    EXPECT_EQ(iff::be_u32(chunks[2].data), c.camg) << c.w << "x" << c.h;
  }
}

TEST(IffWrite, CycleRanges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The file rate is the rate times kCrngRateFactor, rounded and held to 16384 (60 and above,
  // infinity included), and it is 0 for zero, negative or NaN rates: 1.0 gives 273, 2.5 gives 683.
  const struct {
    float rate;
    uint32_t file_rate;
  } rates[] = {{1.0f, 273}, {2.5f, 683}, {60.0f, 16384}, {61.0f, 16384}, {0.0f, 0},
               {-3.0f, 0},  {nan, 0},    {inf, 16384},   {30.0f, 8192}};
  std::vector<CycleRange> cycles;
  for (size_t i = 0; i < std::size(rates); ++i) {
    // Odd ranges are reversed and those at multiples of 3 are inactive, so the flags word meets
    // all four combinations.
    cycles.push_back({uint8_t(i), uint8_t(i + 5), rates[i].rate, i % 2 == 1, i % 3 != 0});
  }
  while (cycles.size() < 17) cycles.push_back({1, 2, 1.0f, false, true});
  cycles.back().low = 99;  // the 17th is not written
  const auto chunks =
      chunks_of(iff::write_ilbm(Surface::new_indexed(4, 4, 1), Palette{}, cycles, 1));
  std::vector<Chunk> crngs;
  for (const auto& c : chunks) {
    if (c.id == "CRNG") crngs.push_back(c);
  }
  ASSERT_EQ(crngs.size(), 16u);
  EXPECT_EQ(chunks.back().id, "BODY");
  for (size_t i = 0; i < std::size(rates); ++i) {
    const Bytes& d = crngs[i].data;
    ASSERT_EQ(d.size(), 8u);
    EXPECT_EQ(iff::be_u16(d, 0), 0);
    EXPECT_EQ(iff::be_u16(d, 2), rates[i].file_rate) << rates[i].rate;
    // Bit 1 is written for active and bit 2 for reverse, after a zero pad word.
    EXPECT_EQ(iff::be_u16(d, 4), (cycles[i].active ? 1 : 0) | (cycles[i].reverse ? 2 : 0));
    EXPECT_EQ(d[6], i);
    EXPECT_EQ(d[7], i + 5);
  }
}

// The ranges written count in the plane count, so the CMAP holds every register they cycle
// through; a file whose ranges lie within the pixels' depth is the file without ranges plus its
// CRNG chunks.
TEST(IffWrite, CmapHoldsEveryRegisterOfTheRangesWritten) {
  const Palette pal = distinct_palette(5);
  std::vector<CycleRange> seventeen(16, CycleRange{16, 31, 10.0f, false, true});
  seventeen.push_back({0, 255, 10.0f, false, true});  // not written, so not counted
  // Ranges raise the plane count to the bit width of their highest register, whether active or not
  // and whichever end is larger. A 16–40 range over pixels up to 20 needs 6 planes, an idle
  // 100–200 range needs 8, 47–32 needs 6, and 254–255 needs 8; ranges within the pixels' 5 planes
  // change nothing.
  const struct {
    const char* what;
    unsigned top;
    std::vector<CycleRange> cycles;
    unsigned planes;
  } cases[] = {
      {"range past the pixels", 20, {{16, 40, 10.0f, false, true}}, 6},
      {"inactive range", 20, {{1, 2, 5.0f, false, true}, {100, 200, 5.0f, false, false}}, 8},
      {"low above high", 3, {{47, 32, 6.0f, true, true}}, 6},
      {"range at the top register", 0, {{254, 255, 1.0f, false, true}}, 8},
      {"ranges within 31", 31, {{16, 31, 10.0f, false, true}, {2, 9, 1.0f, true, false}}, 5},
      {"a 17th range", 31, seventeen, 5},
      {"no range", 0, {}, 1},
  };
  for (const auto& c : cases) {
    const Surface page = indexed_picture(37, 5, c.top, c.top + 1);
    const Bytes file = iff::write_ilbm(page, pal, c.cycles, 1);
    const auto chunks = chunks_of(file);
    ASSERT_GE(chunks.size(), 4u) << c.what;
    EXPECT_EQ(parse_bmhd(chunks[0].data).planes, c.planes) << c.what;
    ASSERT_EQ(chunks[1].id, "CMAP") << c.what;
    EXPECT_EQ(chunks[1].data, Bytes(pal.begin(), pal.begin() + (3 << c.planes))) << c.what;
    auto back = iff::read_ilbm(file);
    ASSERT_TRUE(back) << c.what;
    EXPECT_EQ(back->surface, page) << c.what;

    // Within the pixels' depth the ranges change nothing but their own chunks.
    const unsigned pixels_planes = c.top == 0 ? 1u : unsigned(std::bit_width(c.top));
    if (c.planes == pixels_planes) {
      // Rebuilds the file from its 12-byte header and every chunk except CRNG, padding odd chunks
      // and rewriting the FORM size, then expects the result to equal a file written with no
      // ranges.
      Bytes stripped(file.begin(), file.begin() + 12);
      for (const auto& chunk : chunks) {
        if (chunk.id == "CRNG") continue;
        stripped.insert(stripped.end(), chunk.id.begin(), chunk.id.end());
        put32(stripped, uint32_t(chunk.data.size()));
        stripped.insert(stripped.end(), chunk.data.begin(), chunk.data.end());
        if (chunk.data.size() & 1) stripped.push_back(0);
      }
      const uint32_t size = uint32_t(stripped.size() - 8);
      for (int i = 0; i < 4; ++i) stripped[4 + i] = uint8_t(size >> (24 - 8 * i));
      EXPECT_EQ(stripped, iff::write_ilbm(page, pal, {}, 1)) << c.what;
    }
  }
}

// RGBA output has only BMHD and BODY, with no CMAP, CAMG or CRNG, even when a range is given.
TEST(IffWrite, RgbaGivesBmhdAndBodyOf24Planes) {
  const auto file = iff::write_ilbm(rgba_picture(9, 2, 3), distinct_palette(2),
                                    std::vector<CycleRange>{{0, 3, 1.0f, false, true}}, 1);
  const auto chunks = chunks_of(file);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].id, "BMHD");
  EXPECT_EQ(chunks[1].id, "BODY");
  EXPECT_EQ(parse_bmhd(chunks[0].data).planes, 24u);
}

TEST(IffWrite, ReadsBackWhatItWrites) {
  const Palette pal = distinct_palette(3);
  // Rates of 273 and 8192 file units divided by the factor survive a write and read unchanged, so
  // the cycles compare equal.
  const std::vector<CycleRange> cycles{{16, 31, 273.0f / iff::kCrngRateFactor, true, true},
                                       {2, 4, 8192.0f / iff::kCrngRateFactor, false, false}};
  const struct {
    bool rgba;
    unsigned top;
    uint32_t w, h;
  } cases[] = {{false, 1, 1, 1},    {false, 3, 15, 3}, {false, 7, 16, 2},    {false, 15, 17, 5},
               {false, 31, 333, 7}, {false, 63, 8, 3}, {false, 127, 260, 2}, {false, 255, 513, 3},
               {true, 0, 1, 1},     {true, 0, 7, 3},   {true, 0, 19, 4},     {true, 0, 300, 2}};
  for (const auto& c : cases) {
    const Surface s = c.rgba ? rgba_picture(c.w, c.h, c.w) : indexed_picture(c.w, c.h, c.top, c.w);
    auto r = iff::read_ilbm(iff::write_ilbm(s, pal, cycles, 1));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->surface, s) << c.w << "x" << c.h << " top " << c.top;
    if (!c.rgba) {
      // Only the first 2^planes palette entries are written, planes being the bit width of top (at
      // least 1), so only those are compared.
      const size_t n = size_t(3) << std::bit_width(std::max(c.top, 1u));
      EXPECT_TRUE(std::equal(pal.begin(), pal.begin() + long(n), r->palette.begin()));
      EXPECT_EQ(r->cycles, cycles);
    } else {
      // RGBA files carry no CMAP and drop ranges, as the write test above shows.
      EXPECT_FALSE(r->has_cmap);
      EXPECT_TRUE(r->cycles.empty());
    }
  }
}

// ---- against netpbm ----

class IffNetpbm : public ::testing::Test {
 protected:
  netpbm_tools::TempDir dir;
  // A failure to create the temporary directory stops the test before any tool runs.
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  // Writes the ILBM to in.iff and runs ilbmtoppm through the shell; returns nullopt when the
  // command fails, otherwise the parsed PPM.
  std::optional<Rgb> ilbmtoppm(const Bytes& ilbm) {
    netpbm_tools::write_file(dir.file("in.iff"), ilbm);
    if (!netpbm_tools::run("ilbmtoppm " + dir.file("in.iff") + " > " + dir.file("out.ppm"))) {
      return std::nullopt;
    }
    return netpbm_tools::parse_ppm(netpbm_tools::read_file(dir.file("out.ppm")));
  }
};

TEST_F(IffNetpbm, IlbmtoppmDecodesWhatWeWrite) {
  const Palette pal = distinct_palette(4);
  // Widths such as 37, 333, 641 and 1281 are not multiples of 16, so rows must be padded to whole
  // words; top 255 needs all 8 planes.
  const struct {
    bool rgba;
    unsigned top;
    uint32_t w, h;
  } cases[] = {{false, 1, 1, 1},    {false, 3, 37, 5},     {false, 7, 16, 4},
               {false, 15, 101, 9}, {false, 31, 333, 7},   {false, 63, 641, 3},
               {false, 127, 9, 11}, {false, 255, 1281, 4}, {false, 255, 320, 301},
               {true, 0, 1, 1},     {true, 0, 37, 5},      {true, 0, 650, 9}};
  for (const auto& c : cases) {
    const Surface s =
        c.rgba ? rgba_picture(c.w, c.h, c.top + 1) : indexed_picture(c.w, c.h, c.top, c.h);
    const auto got = ilbmtoppm(iff::write_ilbm(s, pal, {}, 1));
    ASSERT_TRUE(got) << "ilbmtoppm refused " << c.w << "x" << c.h << " top " << c.top;
    // The reference comes from our own palette lookup, so equality means ilbmtoppm sees the
    // colours the writer meant.
    EXPECT_TRUE(*got == rgb_of(s, pal)) << c.w << "x" << c.h << " top " << c.top;
  }
}

TEST_F(IffNetpbm, WeReadWhatPpmtoilbmWrites) {
  // Each case feeds ppmtoilbm a generated PPM with the given options, then checks our reader
  // against ilbmtoppm on the same file. A nonzero colour count limits the picture to that many
  // colours, for the indexed options; 0 gives random colours for 24-bit and HAM output.
  const struct {
    const char* options;
    unsigned colours;  // 0: any colour
    uint32_t w, h;
    bool rgba;
    unsigned ham_bits = 0;  // HAM: only the top bits of each component are compared
  } cases[] = {
      {"-maxplanes 1", 2, 37, 5, false},
      {"-maxplanes 2 -nocompress", 4, 17, 3, false},
      {"-maxplanes 3", 8, 101, 7, false},
      {"-maxplanes 4 -nocompress", 16, 1, 9, false},
      {"-maxplanes 5", 32, 333, 4, false},
      {"-maxplanes 6", 64, 64, 6, false},
      {"-maxplanes 7 -nocompress", 128, 129, 5, false},
      {"-maxplanes 8", 256, 257, 8, false},
      {"-fixplanes 8", 3, 31, 3, false},
      {"-24force", 0, 99, 6, true},
      {"-24force -nocompress", 0, 5, 3, true},
      {"-hamforce", 0, 77, 6, true, 4},
      {"-ham8", 0, 91, 5, true, 6},
      {"-ham8 -nocompress", 0, 13, 4, true, 6},
  };
  for (const auto& c : cases) {
    std::mt19937 rng(c.w * 31 + c.h);
    std::vector<std::array<uint8_t, 3>> colours(c.colours);
    // Red is the colour's index, so up to 256 colours are all distinct.
    for (unsigned i = 0; i < c.colours; ++i)
      colours[i] = {uint8_t(i), uint8_t(rng()), uint8_t(rng())};
    Rgb in{c.w, c.h, {}};
    for (size_t i = 0; i < size_t(c.w) * c.h;) {
      std::array<uint8_t, 3> px{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      // While the pixel index is below the colour count, a run takes the colour with that index;
      // after that, colours are chosen at random.
      if (c.colours) px = colours[i < c.colours ? i : rng() % c.colours];
      for (size_t n = 1 + rng() % 6; n > 0 && i < size_t(c.w) * c.h; --n, ++i) {
        in.pixels.insert(in.pixels.end(), px.begin(), px.end());
      }
    }
    netpbm_tools::write_file(dir.file("fixture.ppm"), netpbm_tools::make_ppm(in));
    ASSERT_TRUE(netpbm_tools::run(std::string("ppmtoilbm ") + c.options + " " +
                                  dir.file("fixture.ppm") + " > " + dir.file("fixture.iff")))
        << c.options;
    const Bytes ilbm = netpbm_tools::read_file(dir.file("fixture.iff"));
    auto ours = iff::read_ilbm(ilbm);
    ASSERT_TRUE(ours) << c.options << ": " << ours.error().text();
    // Indexed options must read as indexed surfaces, and 24-bit and HAM ones as RGBA.
    EXPECT_EQ(ours->surface.is_rgba(), c.rgba) << c.options;
    auto want = ilbmtoppm(ilbm);
    ASSERT_TRUE(want) << c.options;
    Rgb got = rgb_of(ours->surface, ours->palette);
    if (c.ham_bits) {
      // ilbmtoppm fills the bits below the HAM data with a midpoint where we repeat the data.
      for (Rgb* p : std::initializer_list<Rgb*>{&got, &*want}) {
        // Keeping only the top ham_bits bits of each byte (4 for HAM6, 6 for HAM8) compares just
        // what the file encodes.
        for (auto& v : p->pixels) v = uint8_t(v >> (8 - c.ham_bits));
      }
    }
    EXPECT_TRUE(got == *want) << c.options;
    if (c.colours) {
      // For indexed files, ilbmtoppm must also reproduce the input exactly, so the palette-limited
      // fixture went through ppmtoilbm without loss.
      EXPECT_TRUE(*want == in) << c.options;
    }
  }
}

}  // namespace
