/*
 * Reads and writes IFF FORM pictures, as ILBM bitplanes or PBM chunky bytes. read_ilbm walks the
 * chunks to collect the header, palette, display mode and cycle ranges, then hands the BODY to
 * decode_pbm or decode_ilbm. Those pull one row at a time through BodyRows, which unpacks ByteRun1
 * on the fly. Plane bytes become pixel values through an 8x8 bit transpose, sixteen bytes at a
 * time with SSE2. write_ilbm goes the other way: it transposes pixels to planes, packs each plane
 * row with pack_byterun1, and patches the chunk sizes once the body is written.
 */
#include "core/formats/iff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pixoria::iff {

namespace {

constexpr uint32_t kMaxSide = Surface::kMaxSide;
// Row pieces handed out by the surface then start on whole plane bytes.
static_assert(Surface::kTileSize % 8 == 0);

// 8x8 bit-matrix transpose: bit 8r+c moves to bit 8c+r.
inline uint64_t transpose8(uint64_t x) {
  // Three delta swaps, moving 1x1, 2x2 and 4x4 bit blocks across the diagonal. For example, bit 1
  // (row 0, column 1) ends at bit 8 (row 1, column 0).
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  return x ^ t ^ (t << 28);
}

inline uint64_t bswap64(uint64_t x) { return __builtin_bswap64(x); }

// Eight plane bytes (plane k in byte k) to eight pixel values (pixel i in byte i), and back.
inline uint64_t planes_to_pixels(uint64_t planes) { return bswap64(transpose8(planes)); }
// The inverse of planes_to_pixels. Pixel 0 at value 1 ends as the high bit of plane 0's byte,
// which is the leftmost pixel in an IFF plane.
inline uint64_t pixels_to_planes(uint64_t pixels) { return transpose8(bswap64(pixels)); }

// Through memcpy the eight bytes may sit at any alignment.
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The plane bytes of planes [first, first + count) at byte b of a row, plane first in byte 0.
inline uint64_t gather(const uint8_t* row, size_t rowbytes, unsigned first, unsigned count,
                       size_t b) {
  uint64_t x = 0;
  // Plane k of a row starts k x rowbytes bytes into it.
  const uint8_t* p = row + first * rowbytes + b;
  for (unsigned k = 0; k < count; ++k, p += rowbytes) x |= uint64_t(*p) << (8 * k);
  return x;
}

#if defined(__SSE2__)
// The 8x8 bit matrix in each 64-bit lane flipped about its anti-diagonal: bit 8r+c moves to bit
// 8(7-c)+(7-r). With plane 7 in byte 0, that leaves pixel i in byte i.
inline __m128i flip_anti(__m128i x) {
  // Three delta swaps, by 36, 18 and 9 bits, each with its own mask.
  const __m128i k1 = _mm_set1_epi64x(int64_t(0xAA00AA00AA00AA00ull));
  const __m128i k2 = _mm_set1_epi64x(int64_t(0xCCCC0000CCCC0000ull));
  const __m128i k4 = _mm_set1_epi64x(int64_t(0xF0F0F0F00F0F0F0Full));
  __m128i t = _mm_xor_si128(x, _mm_slli_epi64(x, 36));
  x = _mm_xor_si128(x, _mm_and_si128(k4, _mm_xor_si128(t, _mm_srli_epi64(x, 36))));
  t = _mm_and_si128(k2, _mm_xor_si128(x, _mm_slli_epi64(x, 18)));
  x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_srli_epi64(t, 18)));
  t = _mm_and_si128(k1, _mm_xor_si128(x, _mm_slli_epi64(x, 9)));
  return _mm_xor_si128(x, _mm_xor_si128(t, _mm_srli_epi64(t, 9)));
}
#endif

// The values of planes [first, first + count) (count <= 8) for the groups * 8 pixels of a row:
// pixel j in out[j].
void row_values(const uint8_t* line, size_t rowbytes, unsigned first, unsigned count, size_t groups,
                uint8_t* out) {
  size_t b = 0;
#if defined(__SSE2__)
  // Sixteen plane bytes at a time: a byte transpose makes one 64-bit word per group (plane 7 in
  // byte 0), then the bit flip turns each word into its eight pixels.
  for (; b + 16 <= groups; b += 16) {
    __m128i q[8];
    for (unsigned j = 0; j < 8; ++j) {
      // Planes are loaded highest first so plane 7 lands in byte 0 after the byte transposes.
      // Planes at or past `count` are zero, giving zero bits.
      const unsigned k = 7 - j;
      q[j] =
          k < count
              ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + (first + k) * rowbytes + b))
              : _mm_setzero_si128();
    }
    __m128i a[8], e[8];
    for (unsigned j = 0; j < 4; ++j) {
      a[2 * j] = _mm_unpacklo_epi8(q[2 * j], q[2 * j + 1]);
      a[2 * j + 1] = _mm_unpackhi_epi8(q[2 * j], q[2 * j + 1]);
    }
    for (unsigned j = 0; j < 2; ++j) {
      // a[4j], a[4j + 1]: byte pairs (4j, 4j + 1) of groups 0-7 and 8-15; a[4j + 2, 3] the next.
      e[4 * j] = _mm_unpacklo_epi16(a[4 * j], a[4 * j + 2]);
      e[4 * j + 1] = _mm_unpackhi_epi16(a[4 * j], a[4 * j + 2]);
      e[4 * j + 2] = _mm_unpacklo_epi16(a[4 * j + 1], a[4 * j + 3]);
      e[4 * j + 3] = _mm_unpackhi_epi16(a[4 * j + 1], a[4 * j + 3]);
    }
    // e[0..3]: bytes 0-3 of groups 0-3, 4-7, 8-11, 12-15; e[4..7]: bytes 4-7 of the same.
    auto* o = reinterpret_cast<__m128i*>(out + 8 * b);
    for (unsigned j = 0; j < 4; ++j) {
      _mm_storeu_si128(o + 2 * j, flip_anti(_mm_unpacklo_epi32(e[j], e[4 + j])));
      _mm_storeu_si128(o + 2 * j + 1, flip_anti(_mm_unpackhi_epi32(e[j], e[4 + j])));
    }
  }
#endif
  // The remaining groups, one 64-bit word each.
  for (; b < groups; ++b) {
    store64(out + 8 * b, planes_to_pixels(gather(line, rowbytes, first, count, b)));
  }
}

// n RGBA words from separate R, G, B and A values; no A means opaque.
void interleave_rgba(const uint8_t* r, const uint8_t* g, const uint8_t* b, const uint8_t* a,
                     uint32_t* out, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Used as the alpha vector when `a` is null.
  const __m128i opaque = _mm_set1_epi8(char(-1));
  for (; i + 16 <= n; i += 16) {
    const auto load = [&](const uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    };
    const __m128i rv = load(r), gv = load(g), bv = load(b), av = a ? load(a) : opaque;
    // Red and green, then blue and alpha, are interleaved as byte pairs; interleaving the pairs
    // gives R, G, B, A in each 32-bit word, the order the scalar tail builds.
    const __m128i rg0 = _mm_unpacklo_epi8(rv, gv), rg1 = _mm_unpackhi_epi8(rv, gv);
    const __m128i ba0 = _mm_unpacklo_epi8(bv, av), ba1 = _mm_unpackhi_epi8(bv, av);
    auto* o = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(rg0, ba0));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rg0, ba0));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rg1, ba1));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rg1, ba1));
  }
#endif
  for (; i < n; ++i) out[i] = color::rgba(r[i], g[i], b[i], a ? a[i] : 255);
}

// A ByteRun1 stream read piece by piece; a packet may straddle two reads.
class ByteRun1Stream {
 public:
  explicit ByteRun1Stream(std::span<const uint8_t> src) : src_(src) {}

  // Fills exactly n bytes. `left_`, `repeat_` and `value_` carry an unfinished packet into the
  // next call. A header h of 0..127 starts a literal of h + 1 bytes. A header of -1..-127 repeats
  // the next byte 1 - h times, so -3 gives four copies. -128 is skipped. A missing header, value
  // or literal returns a truncation error.
  std::optional<IffError> read(uint8_t* out, size_t n) {
    while (n > 0) {
      if (left_ == 0) {
        if (pos_ >= src_.size()) return IffError::truncated("BODY ByteRun1");
        const int8_t h = static_cast<int8_t>(src_[pos_++]);
        if (h >= 0) {
          const size_t count = size_t(h) + 1;
          // The whole literal must be present before it starts, which keeps the later copies
          // within the source.
          if (src_.size() - pos_ < count) return IffError::truncated("BODY littéral");
          repeat_ = false;
          left_ = count;
        } else if (h == -128) {
          continue;
        } else {
          if (pos_ >= src_.size()) return IffError::truncated("BODY répétition");
          value_ = src_[pos_++];
          repeat_ = true;
          left_ = size_t(1 - h);
        }
      }
      const size_t k = std::min(left_, n);
      // Packets are short: whole 16-byte moves beat a library call, where both sides have room
      // for the spill (the output past k is written again by the packets that follow).
      const size_t spill = (k + 15) & ~size_t(15);
      if (repeat_) {
        if (spill <= n) {
          for (size_t i = 0; i < k; i += 16) std::memset(out + i, value_, 16);
        } else {
          std::memset(out, value_, k);
        }
      } else {
        const uint8_t* from = src_.data() + pos_;
        if (spill <= n && spill <= src_.size() - pos_) {
          for (size_t i = 0; i < k; i += 16) std::memcpy(out + i, from + i, 16);
        } else {
          std::memcpy(out, from, k);
        }
        // Only literals consume source bytes here; a repeat's value was taken with its header.
        pos_ += k;
      }
      out += k;
      n -= k;
      left_ -= k;
    }
    return std::nullopt;
  }

 private:
  std::span<const uint8_t> src_;
  size_t pos_ = 0;
  size_t left_ = 0;  // bytes still due from the current packet
  bool repeat_ = false;
  uint8_t value_ = 0;
};

// The BODY handed out one row at a time: unpacked into a row buffer, or pointed into when raw
// (the caller has checked that a raw BODY is long enough).
class BodyRows {
 public:
  // Packed rows go through a buffer of `row_len` bytes, so next() may not ask for more than that.
  // Raw rows are pointers into the BODY, advancing by what each call asks.
  BodyRows(std::span<const uint8_t> body, bool packed, size_t row_len)
      : body_(body), packed_(packed), stream_(body) {
    if (packed_) buf_.resize(row_len);
  }
  IffResult<const uint8_t*> next(size_t row_len) {
    if (packed_) {
      if (auto e = stream_.read(buf_.data(), row_len)) return std::unexpected(std::move(*e));
      return buf_.data();
    }
    const uint8_t* p = body_.data() + offset_;
    offset_ += row_len;
    return p;
  }

 private:
  std::span<const uint8_t> body_;
  bool packed_;
  ByteRun1Stream stream_;
  std::vector<uint8_t> buf_;
  size_t offset_ = 0;
};

struct Bmhd {
  uint32_t width = 0, height = 0;
  uint32_t planes = 0;
  uint8_t masking = 0;
  uint8_t compression = 0;
};

// The CMAP entries, with 4-bit palettes widened, black past the end.
struct EntryList {
  std::span<const uint8_t> bytes;
  size_t count = 0;
  bool widen = false;
  // Entries past the CMAP read as black. Widening copies the high nibble down: 0xA0 becomes 0xAA.
  uint32_t rgba(size_t i) const {
    if (i >= count) return color::rgba(0, 0, 0);
    uint8_t c[3];
    for (int k = 0; k < 3; ++k) {
      const uint8_t v = bytes[3 * i + k];
      c[k] = widen ? uint8_t(v | (v >> 4)) : v;
    }
    return color::rgba(c[0], c[1], c[2]);
  }
};

void put_index_row(Surface::RowWriter& s, const uint8_t* vals) {
  // The writer hands out pieces of the row at offset x, so the values are read from the same
  // offset.
  s.index_row([&](uint8_t* p, uint32_t x, uint32_t n) { std::memcpy(p, vals + x, n); });
}
void put_rgba_row(Surface::RowWriter& s, const uint32_t* vals) {
  s.rgba_row([&](uint32_t* p, uint32_t x, uint32_t n) { std::memcpy(p, vals + x, size_t(n) * 4); });
}

IffResult<Surface> decode_pbm(const Bmhd& h, std::span<const uint8_t> body) {
  // Each PBM row is padded to an even number of bytes. A raw BODY must hold height - 1 padded rows
  // plus the last row's width: width 5 and height 3 need 2 x 6 + 5 = 17 bytes.
  const size_t row_len = size_t(h.width) + (h.width & 1);
  const bool packed = h.compression == 1;
  if (!packed && body.size() < (size_t(h.height) - 1) * row_len + h.width) {
    return std::unexpected(IffError::truncated("BODY PBM"));
  }
  Surface::RowWriter s(surface::Kind::Indexed, h.width, h.height);
  BodyRows rows(body, packed, row_len);
  for (uint32_t y = 0; y < h.height; ++y) {
    // The last raw row may stop at the width: its pad byte is never read.
    auto row = rows.next(packed || y + 1 < h.height ? row_len : h.width);
    if (!row) return std::unexpected(std::move(row.error()));
    put_index_row(s, *row);
  }
  return std::move(s).finish();
}

IffResult<Surface> decode_ilbm(const Bmhd& h, std::span<const uint8_t> body, const EntryList& cmap,
                               uint32_t camg) {
  const uint32_t planes = h.planes;
  // 1 to 8 planes make register values; 24 or 32 make RGB or RGBA with 8 planes per channel.
  if (!((planes >= 1 && planes <= 8) || planes == 24 || planes == 32)) {
    return std::unexpected(IffError::unsupported_depth(planes));
  }
  // Plane rows are padded to 16-bit words: width 20 gives 4 bytes.
  const size_t rowbytes = 2 * ((size_t(h.width) + 15) / 16);
  // A mask plane adds a line to each row but is never decoded; row_values takes only the first
  // `planes` lines.
  const size_t lines = planes + (h.masking == 1 ? 1 : 0);
  const size_t row_len = lines * rowbytes;
  const bool packed = h.compression == 1;
  if (!packed && body.size() < row_len * h.height) {
    return std::unexpected(IffError::truncated("BODY court"));
  }
  // HAM applies only with 6 or 8 planes and half-bright only with 6; otherwise the mode bits are
  // ignored.
  const bool ham = (camg & kCamgHam) && (planes == 6 || planes == 8);
  const bool ehb = (camg & kCamgEhb) && planes == 6;
  const bool deep = planes == 24 || planes == 32;
  BodyRows rows(body, packed, row_len);
  // One group per plane byte, each of 8 pixels.
  const size_t groups = rowbytes;

  // One row of pixel values per 8 planes, as wide as the planes.
  std::vector<uint8_t> vals(groups * 8 * (deep ? planes / 8 : 1));
  if (!deep && !ham && !ehb) {
    Surface::RowWriter s(surface::Kind::Indexed, h.width, h.height);
    for (uint32_t y = 0; y < h.height; ++y) {
      auto row = rows.next(row_len);
      if (!row) return std::unexpected(std::move(row.error()));
      row_values(*row, rowbytes, 0, planes, groups, vals.data());
      put_index_row(s, vals.data());
    }
    return std::move(s).finish();
  }

  // Planes 0-7 are red, 8-15 green, 16-23 blue and 24-31 alpha; without alpha the pixels are
  // opaque.
  if (deep) {
    Surface::RowWriter s(surface::Kind::Rgba, h.width, h.height);
    const size_t stride = groups * 8;
    const uint8_t* r = vals.data();
    const uint8_t* g = r + stride;
    const uint8_t* b = g + stride;
    const uint8_t* a = planes == 32 ? b + stride : nullptr;
    for (uint32_t y = 0; y < h.height; ++y) {
      auto row = rows.next(row_len);
      if (!row) return std::unexpected(std::move(row.error()));
      for (unsigned c = 0; c < planes / 8; ++c) {
        row_values(*row, rowbytes, 8 * c, 8, groups, vals.data() + c * stride);
      }
      s.rgba_row([&](uint32_t* p, uint32_t x, uint32_t n) {
        interleave_rgba(r + x, g + x, b + x, a ? a + x : nullptr, p, n);
      });
    }
    return std::move(s).finish();
  }

  // HAM and EHB look up at most 64 entries; the half-bright ones follow the CMAP entries.
  Surface::RowWriter s(surface::Kind::Rgba, h.width, h.height);
  std::vector<uint32_t> out(groups * 8);
  constexpr size_t kLook = 64;
  std::array<uint32_t, kLook> work{};
  for (size_t k = 0; k < kLook; ++k) {
    if (k < cmap.count) {
      work[k] = cmap.rgba(k);
    } else if (ehb && k < cmap.count + 32 && cmap.count > 0) {
      const uint32_t c = work[k - cmap.count];
      work[k] = color::rgba(color::red(c) >> 1, color::green(c) >> 1, color::blue(c) >> 1);
    } else {
      work[k] = color::rgba(0, 0, 0);
    }
  }
  for (uint32_t y = 0; y < h.height; ++y) {
    auto row = rows.next(row_len);
    if (!row) return std::unexpected(std::move(row.error()));
    row_values(*row, rowbytes, 0, planes, groups, vals.data());
    // Each row starts again from entry 0, the colour HAM modifies until a pixel sets one.
    uint32_t prev = work[0];
    for (uint32_t x = 0; x < h.width; ++x) {
      const uint8_t v = vals[x];
      uint32_t c;
      if (ham) {
        // HAM6 splits 2 control bits from 4 data bits, widened by 17, so 15 gives 255. HAM8 splits
        // 2 from 6, widened by (d << 2) | (d >> 4), so 63 gives 255 and 32 gives 130.
        const unsigned control = planes == 6 ? v >> 4 : v >> 6;
        const unsigned data = planes == 6 ? v & 15 : v & 63;
        const unsigned scaled = planes == 6 ? data * 17 : ((data << 2) | (data >> 4));
        // Control 0 looks an entry up; 1 replaces bits 16-23 (blue), 2 bits 0-7 (red) and 3 bits
        // 8-15 (green), keeping the other channels from the pixel to the left.
        switch (control) {
          case 0:
            c = work[data];
            break;
          case 1:
            c = (prev & ~0x00FF0000u) | scaled << 16;
            break;
          case 2:
            c = (prev & ~0x000000FFu) | scaled;
            break;
          default:
            c = (prev & ~0x0000FF00u) | scaled << 8;
            break;
        }
      } else {
        c = work[v];
      }
      out[x] = c;
      prev = c;
    }
    put_rgba_row(s, out.data());
  }
  return std::move(s).finish();
}

// Big output buffers are touched page by page; huge pages make that one fault per 2 MB.
void hint_huge_pages([[maybe_unused]] std::vector<uint8_t>& v) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only buffers of at least 4 MiB are hinted. The range is shrunk to whole 4 KiB pages, since
  // madvise needs a page-aligned start.
  constexpr size_t kPage = 4096;
  if (v.capacity() < (size_t(4) << 20)) return;
  const auto begin = reinterpret_cast<uintptr_t>(v.data());
  const uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const uintptr_t last = (begin + v.capacity()) & ~(kPage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// IFF stores numbers big-endian.
void put_u16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}
void put_u32(std::vector<uint8_t>& o, uint32_t v) {
  put_u16(o, v >> 16);
  put_u16(o, v & 0xFFFF);
}
void patch_u32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
  o[at] = uint8_t(v >> 24);
  o[at + 1] = uint8_t(v >> 16);
  o[at + 2] = uint8_t(v >> 8);
  o[at + 3] = uint8_t(v);
}
void put_id(std::vector<uint8_t>& o, const char* id) { o.insert(o.end(), id, id + 4); }
// An odd chunk gets a pad byte that its size field does not count.
void put_chunk(std::vector<uint8_t>& o, const char* id, std::span<const uint8_t> data) {
  put_id(o, id);
  put_u32(o, uint32_t(data.size()));
  o.insert(o.end(), data.begin(), data.end());
  if (data.size() & 1) o.push_back(0);
}

uint16_t crng_rate(float rate) {
  // Rounded and held to 0..16384; NaN, zero or a negative rate gives 0.
  const float f = rate * kCrngRateFactor;
  if (std::isnan(f) || f <= 0.0f) return 0;
  if (f >= 16384.0f) return 16384;
  return static_cast<uint16_t>(std::round(f));
}

}  // namespace

std::string IffError::text() const {
  switch (kind) {
    case Kind::NotIff:
      return "pas un fichier IFF ILBM/PBM";
    case Kind::Truncated:
      return "fichier IFF tronqué ou corrompu : " + detail;
    case Kind::UnsupportedDepth:
      return fmt::format("profondeur non gérée : {} plans", planes);
  }
  return {};
}

IffResult<IffImage> read_ilbm(std::span<const uint8_t> data) {
  // FORM, its size and the form type take 12 bytes. The FORM size is not used: the chunks are
  // walked to the end of the data.
  if (data.size() < 12 || std::memcmp(data.data(), "FORM", 4) != 0) {
    return std::unexpected(IffError::not_iff());
  }
  const bool pbm = std::memcmp(data.data() + 8, "PBM ", 4) == 0;
  if (!pbm && std::memcmp(data.data() + 8, "ILBM", 4) != 0) {
    return std::unexpected(IffError::not_iff());
  }

  Bmhd bmhd;
  std::optional<std::span<const uint8_t>> body;
  std::span<const uint8_t> cmap;
  IffImage img;
  size_t pos = 12;
  while (pos + 8 <= data.size()) {
    const uint8_t* id = data.data() + pos;
    // Kept in 64 bits so pos + 8 + size cannot wrap before it is compared with the data's length.
    const uint64_t size = be_u32(data.subspan(pos + 4, 4));
    const uint64_t end = pos + 8 + size;
    if (end > data.size()) return std::unexpected(IffError::truncated("chunk"));
    const auto chunk = data.subspan(pos + 8, size_t(size));
    if (std::memcmp(id, "BMHD", 4) == 0) {
      // A BMHD shorter than 20 bytes is passed over, leaving width 0 and so the "BMHD absent"
      // error.
      if (chunk.size() >= 20) {
        bmhd.width = be_u16(chunk, 0);
        bmhd.height = be_u16(chunk, 2);
        bmhd.planes = chunk[8];
        bmhd.masking = chunk[9];
        bmhd.compression = chunk[10];
        // Larger than any page: refused before anything is sized from it.
        if (bmhd.width > kMaxSide || bmhd.height > kMaxSide) {
          return std::unexpected(IffError::truncated("BMHD trop grand"));
        }
      }
    } else if (std::memcmp(id, "BODY", 4) == 0) {
      body = chunk;
    } else if (std::memcmp(id, "CMAP", 4) == 0) {
      // A CMAP is cut to whole RGB triples.
      cmap = chunk.first(chunk.size() / 3 * 3);
    } else if (std::memcmp(id, "CAMG", 4) == 0) {
      if (chunk.size() >= 4) img.camg = be_u32(chunk);
    } else if (std::memcmp(id, "CRNG", 4) == 0) {
      if (chunk.size() >= 8) {
        const uint16_t rate = be_u16(chunk, 2);
        const uint16_t flags = be_u16(chunk, 4);
        const uint8_t low = chunk[6], high = chunk[7];
        // A range with rate 0, or with low not below high, is dropped. Flag bit 0 marks it active
        // and bit 1 reversed.
        if (rate != 0 && low < high) {
          img.cycles.push_back(CycleRange{low, high, float(rate) / kCrngRateFactor,
                                          (flags & 2) != 0, (flags & 1) != 0});
        }
      }
    }
    // Each chunk's data is padded to an even length. A pad past the end of the data just ends the
    // loop.
    pos = size_t(end) + (size & 1);
  }
  if (!body) return std::unexpected(IffError::truncated("BODY absent"));
  if (bmhd.width == 0 || bmhd.height == 0) {
    return std::unexpected(IffError::truncated("BMHD absent"));
  }

  EntryList entries{cmap, cmap.size() / 3, false};
  // A CMAP whose bytes all have a zero low nibble is taken as 4-bit values: 0xF0 is read as 0xFF.
  entries.widen = entries.count > 0 &&
                  std::all_of(cmap.begin(), cmap.end(), [](uint8_t v) { return (v & 15) == 0; });
  img.has_cmap = entries.count > 0;
  // The palette takes at most 256 entries; any more are not copied.
  for (size_t i = 0; i < std::min<size_t>(entries.count, 256); ++i) {
    const uint32_t c = entries.rgba(i);
    img.palette[3 * i] = color::red(c);
    img.palette[3 * i + 1] = color::green(c);
    img.palette[3 * i + 2] = color::blue(c);
  }

  auto surface = pbm ? decode_pbm(bmhd, *body) : decode_ilbm(bmhd, *body, entries, img.camg);
  if (!surface) return std::unexpected(std::move(surface.error()));
  img.surface = std::move(*surface);
  return img;
}

IffResult<std::vector<uint8_t>> unpack_byterun1(std::span<const uint8_t> packed, size_t expected) {
  std::vector<uint8_t> out;
  if (expected == 0) return out;
  ByteRun1Stream stream(packed);
  // Grown piece by piece so that a huge expected length with a short source stays small.
  constexpr size_t kPiece = 1 << 16;
  while (out.size() < expected) {
    const size_t at = out.size();
    // Each step asks for at most 64 KiB more, so a short source fails before a large `expected` is
    // ever allocated in full.
    const size_t n = std::min(kPiece, expected - at);
    out.resize(at + n);
    if (auto e = stream.read(out.data() + at, n)) return std::unexpected(std::move(*e));
  }
  return out;
}

// Appends one packed row. Three or more equal bytes, up to 128, become a repeat packet with header
// 257 - c: three copies give 254, read back as -2, so 1 + 2 = 3. Everything else goes into
// literals of up to 128 bytes, each ending where a run of three begins.
void pack_byterun1(std::span<const uint8_t> row, std::vector<uint8_t>& out) {
  const size_t n = row.size();
  if (n == 0) return;
  const size_t base = out.size();
  // Literal headers add at most one byte per 128 plus one.
  out.resize(base + n + n / 128 + 1);
  uint8_t* o = out.data() + base;
  const uint8_t* r = row.data();
  size_t i = 0;
  while (i < n) {
    // A repeat needs at least two bytes left; runs of two stay in literals.
    if (n - i >= 2) {
      const size_t lim = std::min<size_t>(n - i, 128);
      size_t c = 1;
      while (c < lim && r[i + c] == r[i]) ++c;
      if (c >= 3) {
        *o++ = uint8_t(257 - c);
        *o++ = r[i];
        i += c;
        continue;
      }
    }
    const size_t lim = std::min<size_t>(n, i + 128);
    size_t j = i + 1;
    while (j < lim && !(j + 2 < n && r[j] == r[j + 1] && r[j + 1] == r[j + 2])) ++j;
    const size_t len = j - i;
    *o++ = uint8_t(len - 1);
    std::memcpy(o, r + i, len);
    o += len;
    i = j;
  }
  out.resize(size_t(o - out.data()));
}

// RGBA surfaces get 24 planes, without alpha. Indexed ones get the bits of the highest register in
// the pixels or the cycle ranges, but no fewer than `depth` held to 1..8. A top of 20 needs 5
// bits, so depth 4 still gives 5 planes.
std::vector<uint8_t> write_ilbm(const Surface& surface, const Palette& palette,
                                std::span<const CycleRange> cycles, uint8_t depth) {
  const uint32_t w = surface.width(), h = surface.height();
  const bool rgba = surface.is_rgba();
  // At most kMaxCrng ranges are written; any beyond are left out.
  const std::span<const CycleRange> written = cycles.first(std::min(cycles.size(), kMaxCrng));
  unsigned planes = 24;
  if (!rgba) {
    uint8_t top = 0;
    // Stops once 255 is seen, as no register can be higher.
    for (uint32_t y = 0; y < h && top < 255; ++y) {
      surface.for_row_index(y, 0, w - 1, [&](const uint8_t* p, uint32_t, uint32_t n) {
        top = std::max(top, *std::max_element(p, p + n));
      });
    }
    // A cycle range shows its registers in the pixels in turn, so the CMAP holds every register
    // of every range written, active or not (either end may be the higher one).
    for (const CycleRange& c : written) top = std::max({top, c.low, c.high});
    const unsigned need = top == 0 ? 1u : unsigned(std::bit_width(top));
    planes = std::max(need, unsigned(std::clamp<uint8_t>(depth, 1, 8)));
  }
  const size_t rowbytes = 2 * ((size_t(w) + 15) / 16);

  std::vector<uint8_t> out;
  // Room for the worst case: untouched capacity costs no memory, a regrowth would copy it all.
  const size_t line_max = rowbytes + rowbytes / 128 + 1;
  // The header chunks, a full 768-byte CMAP, the CRNG chunks, and every plane row packed at worst,
  // plus a pad byte.
  out.reserve(64 + 20 + 8 + 768 + 12 + kMaxCrng * 16 + 8 + size_t(planes) * h * line_max + 1);
  hint_huge_pages(out);
  put_id(out, "FORM");
  put_u32(out, 0);  // patched at the end
  put_id(out, "ILBM");

  // Wide low-resolution screens get a 10:22 pixel aspect; everything else gets square 44:44.
  const bool wide = w >= 640 && h < 400;
  std::vector<uint8_t> bmhd;
  // The 20-byte BMHD: size, position, planes, masking, compression, pad, transparent colour,
  // aspect and page size.
  put_u16(bmhd, w);
  put_u16(bmhd, h);
  put_u32(bmhd, 0);  // x, y
  bmhd.push_back(uint8_t(planes));
  bmhd.push_back(0);  // masking
  bmhd.push_back(1);  // ByteRun1
  bmhd.push_back(0);
  put_u16(bmhd, 0);  // transparent colour
  bmhd.push_back(wide ? 10 : 44);
  bmhd.push_back(wide ? 22 : 44);
  put_u16(bmhd, w);
  put_u16(bmhd, h);
  put_chunk(out, "BMHD", bmhd);

  if (planes <= 8) {
    // 3 << planes bytes hold 2^planes entries: 768 bytes at 8 planes. The palette must reach that
    // far.
    put_chunk(out, "CMAP", std::span<const uint8_t>(palette.data(), size_t(3) << planes));
    uint32_t camg = kCamgPalLores;
    if (w >= 640) camg |= kCamgHires;
    if (w >= 1280) camg |= kCamgSuperHires;
    if (h > 300) camg += kCamgLace;
    std::vector<uint8_t> v;
    put_u32(v, camg);
    put_chunk(out, "CAMG", v);
    // Each CRNG is a zero word, the rate, the flags and the two registers: 8 bytes.
    for (const CycleRange& c : written) {
      v.clear();
      put_u16(v, 0);
      put_u16(v, crng_rate(c.rate));
      put_u16(v, (c.active ? 1 : 0) | (c.reverse ? 2 : 0));
      v.push_back(c.low);
      v.push_back(c.high);
      put_chunk(out, "CRNG", v);
    }
  }

  put_id(out, "BODY");
  put_u32(out, 0);  // patched once the rows are packed
  const size_t body_at = out.size();
  // One plane row after another, `rowbytes` each, rewritten for every row of the picture.
  std::vector<uint8_t> lines(planes * rowbytes);
  const size_t groups = rowbytes;
  if (!rgba) {
    // Pixels past the width stay 0 in every row, so the padding bits of the planes are zero.
    std::vector<uint8_t> vals(groups * 8, 0);  // the tail past the width stays 0
    for (uint32_t y = 0; y < h; ++y) {
      surface.for_row_index(y, 0, w - 1, [&](const uint8_t* p, uint32_t x, uint32_t n) {
        std::memcpy(vals.data() + x, p, n);
      });
      for (size_t b = 0; b < groups; ++b) {
        // Every value fits in `planes` bits, so the planes not written would only hold zeros.
        const uint64_t t = pixels_to_planes(load64(vals.data() + 8 * b));
        for (unsigned k = 0; k < planes; ++k) lines[k * rowbytes + b] = uint8_t(t >> (8 * k));
      }
      for (unsigned k = 0; k < planes; ++k) {
        pack_byterun1(std::span<const uint8_t>(lines.data() + k * rowbytes, rowbytes), out);
      }
    }
  } else {
    std::vector<uint32_t> vals(groups * 8, 0);
    for (uint32_t y = 0; y < h; ++y) {
      surface.for_row_rgba(y, 0, w - 1, [&](const uint32_t* p, uint32_t x, uint32_t n) {
        std::memcpy(vals.data() + x, p, size_t(n) * 4);
      });
      for (size_t b = 0; b < groups; ++b) {
        // Red, green and blue are gathered in turn from each word's low three bytes, giving planes
        // 0-7, 8-15 and 16-23 in the order decode_ilbm reads them back.
        const uint32_t* p = vals.data() + 8 * b;
        uint64_t r = 0, g = 0, bl = 0;
        for (unsigned i = 0; i < 8; ++i) {
          r |= uint64_t(p[i] & 255) << (8 * i);
          g |= uint64_t((p[i] >> 8) & 255) << (8 * i);
          bl |= uint64_t((p[i] >> 16) & 255) << (8 * i);
        }
        const uint64_t tr = pixels_to_planes(r), tg = pixels_to_planes(g),
                       tb = pixels_to_planes(bl);
        for (unsigned k = 0; k < 8; ++k) {
          lines[k * rowbytes + b] = uint8_t(tr >> (8 * k));
          lines[(8 + k) * rowbytes + b] = uint8_t(tg >> (8 * k));
          lines[(16 + k) * rowbytes + b] = uint8_t(tb >> (8 * k));
        }
      }
      for (unsigned k = 0; k < planes; ++k) {
        pack_byterun1(std::span<const uint8_t>(lines.data() + k * rowbytes, rowbytes), out);
      }
    }
  }
  // The BODY size excludes its pad byte. The FORM size is everything after its first 8 bytes, pad
  // included.
  const size_t body_size = out.size() - body_at;
  patch_u32(out, body_at - 4, uint32_t(body_size));
  if (body_size & 1) out.push_back(0);
  patch_u32(out, 4, uint32_t(out.size() - 8));
  return out;
}

}  // namespace pixoria::iff
