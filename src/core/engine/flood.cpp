// Scan-line flood fill (4-connected) over a bitset of "matches the seed and not yet visited".
//
// The bits of a 256x256 tile are worked out from its pixels the first time the flood reaches it,
// so a small region on a large page reads only the tiles around it. A matching horizontal stretch
// is always visited whole (a run extends until a non-matching or visited pixel, and visited pixels
// only come from earlier whole runs), so testing "match and not visited" as one bit finds the same
// runs and seeds as testing the two apart, while runs and seeds are found a 64-bit word at a time.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/engine/raster.hpp"
#include "core/engine/surface.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pixoria::surface {

namespace {

// A large flood writes tens of megabytes of fresh memory (spans, bits); with 4 KiB pages the page
// faults cost more than the flood itself, so large buffers ask for 2 MiB pages where offered.
constexpr size_t kHugePage = size_t(2) << 20;

void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t a = (uintptr_t(p) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t e = (uintptr_t(p) + bytes) & ~uintptr_t(kHugePage - 1);
  if (e > a) madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE);  // a hint; may fail
#endif
}

// The visited bits: 2 MiB aligned when large, left unset (each tile writes its own bits).
struct Bits {
  explicit Bits(size_t words) {
    size_t bytes = std::max<size_t>(words, 1) * sizeof(uint64_t);
    if (bytes >= kHugePage / 2) {
      bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
      align = kHugePage;
    }
    data = static_cast<uint64_t*>(::operator new(bytes, std::align_val_t(align)));
    advise_huge_pages(data, bytes);
  }
  ~Bits() { ::operator delete(data, std::align_val_t(align)); }
  Bits(const Bits&) = delete;
  Bits& operator=(const Bits&) = delete;
  uint64_t& operator[](size_t i) { return data[i]; }
  uint64_t* data = nullptr;
  size_t align = 64;
};

#if defined(__linux__)
constexpr bool kLazyPages = true;  // address space is cheap: pages are only backed once written
#else
constexpr bool kLazyPages = false;
#endif

// Room for more spans: first a small list, then, where pages are backed lazily, room for the most
// spans that the page can hold (so a large flood is never copied nor cleared twice), otherwise
// doubling.
[[gnu::noinline]] void grow(std::vector<raster::Span>& out, size_t bound) {
  size_t cap = out.capacity() == 0 ? std::min<size_t>(bound, size_t(1) << 16) : out.capacity() * 2;
  if (kLazyPages && out.capacity() != 0) cap = std::max(cap, bound);
  cap = std::max(cap, out.size() + 1);
  try {
    out.reserve(cap);
  } catch (const std::bad_alloc&) {
    out.reserve(std::max(out.capacity() * 2, out.size() + 1));  // address space refused
  }
  advise_huge_pages(out.data(), out.capacity() * sizeof(raster::Span));
}

void append(std::vector<raster::Span>& out, raster::Span s, size_t bound) {
  if (out.size() == out.capacity()) [[unlikely]]
    grow(out, bound);
  out.push_back(s);
}

// Sets bit i of out[] (cleared beforehand) when px[i] is within `tol` of `seed` on each of R, G,
// B and A.
void match_rgba(const uint32_t* px, uint32_t n, uint32_t seed, uint8_t tol, uint64_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i sv = _mm_set1_epi32(int32_t(seed));
  const __m128i tv = _mm_set1_epi8(char(tol));
  const __m128i zero = _mm_setzero_si128();
  // All ones in the lanes of the four pixels at q that match.
  auto lanes = [&](const uint32_t* q) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    if (tol == 0) return _mm_cmpeq_epi32(p, sv);
    const __m128i d = _mm_or_si128(_mm_subs_epu8(p, sv), _mm_subs_epu8(sv, p));
    return _mm_cmpeq_epi32(_mm_subs_epu8(d, tv), zero);  // zero where |difference| <= tol
  };
  // Sixteen pixels a mask: the lanes packed to bytes keep their order.
  for (; i + 16 <= n; i += 16) {
    const __m128i ab = _mm_packs_epi32(lanes(px + i), lanes(px + i + 4));
    const __m128i cd = _mm_packs_epi32(lanes(px + i + 8), lanes(px + i + 12));
    const uint64_t m = uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(ab, cd))));
    out[i >> 6] |= m << (i & 63);
  }
  for (; i + 4 <= n; i += 4) {
    const uint64_t m = uint64_t(_mm_movemask_ps(_mm_castsi128_ps(lanes(px + i))));
    out[i >> 6] |= m << (i & 63);
  }
#endif
  for (; i < n; ++i) {
    const uint32_t p = px[i];
    bool ok = true;
    for (int sh = 0; sh < 32; sh += 8) {
      const int a = int((p >> sh) & 255), b = int((seed >> sh) & 255);
      ok &= (a > b ? a - b : b - a) <= tol;
    }
    out[i >> 6] |= uint64_t(ok) << (i & 63);
  }
}

// Sets bit i of out[] (cleared beforehand) when px[i] equals `seed`.
void match_index(const uint8_t* px, uint32_t n, uint8_t seed, uint64_t* out) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i sv = _mm_set1_epi8(char(seed));
  for (; i + 16 <= n; i += 16) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
    const uint64_t m = uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(p, sv))));
    out[i >> 6] |= m << (i & 63);
  }
#endif
  for (; i < n; ++i) out[i >> 6] |= uint64_t(px[i] == seed) << (i & 63);
}

// Points to visit, packed as x | y << 16 (sides are at most 16384); the top is kept by the flood
// (in a register), and room is made before a row's seeds are pushed, so that pushing never checks.
class Stack {
 public:
  uint32_t* base() { return data_.data(); }
  // Room for n more points above `top`, which may move the points.
  uint32_t* make_room(uint32_t* top, size_t n) {
    if (size_t(data_.data() + data_.size() - top) < n) [[unlikely]]
      return grow(top, n);
    return top;
  }

 private:
  [[gnu::noinline]] uint32_t* grow(uint32_t* top, size_t n) {
    const size_t size = size_t(top - data_.data());
    data_.resize(std::max(data_.size() * 2, size + n));
    return data_.data() + size;
  }
  std::vector<uint32_t> data_ = std::vector<uint32_t>(4096);
};

static_assert(Surface::kMaxSide / Surface::kTileSize <= 64, "a band's tiles fit one mask");

// Bits are stored in strips 512 columns wide, row after row down each strip: a row's piece of a
// strip is one cache line, and the rows above and below it are the lines next to it. Each band
// of 256 rows keeps a mask of the tiles whose bits are worked out.
class Flood {
 public:
  Flood(const Surface& s, uint32_t seed, uint8_t tol)
      : s_(s),
        seed_(seed),
        tol_(tol),
        w_(s.width()),
        h_(s.height()),
        words_((s.width() + 63) / 64),
        bits_(size_t((words_ + kStrip - 1) / kStrip) * kStrip * h_),
        ready_(s.tiles_y(), 0) {}

  std::vector<raster::Span> run(uint32_t x0, uint32_t y0) {
    std::vector<raster::Span> out;
    // Runs of a row are apart by at least one other pixel.
    const size_t bound = size_t(h_) * ((w_ + 1) / 2);
    Stack stack;
    ready(y0, x0, x0);
    uint32_t* top = stack.base();
    *top++ = x0 | y0 << 16;
    const uint32_t h = h_;
    uint64_t* const bits = bits_.data;
    while (top != stack.base()) {
      const uint32_t p = *--top;
      const uint32_t px = p & 0xFFFF, py = p >> 16;
      const uint32_t wx = px >> 6, b = px & 63;
      uint64_t* word = bits + at(wx, py);
      const uint64_t v = *word;  // pushed points lie in worked-out tiles
      if (!((v >> b) & 1)) continue;
      const uint64_t gap_left = ~v & ((2ull << b) - 1);  // bits 0..b (b = 63 wraps to all)
      const uint64_t gap_right = ~v & (~0ull << b);
      // Most runs of a detailed region lie inside one word, with rows above and below in the same
      // band of tiles (worked out with this one over the run): one word of each row is read.
      if (gap_left && gap_right && py - 1 < h - 2 && ((py + 1) & (Surface::kTileSize - 1)) >= 2)
          [[likely]] {
        const uint32_t lb = 64 - uint32_t(std::countl_zero(gap_left));
        const uint32_t rb = uint32_t(std::countr_zero(gap_right)) - 1;
        const uint64_t run = ((2ull << rb) - 1) & (~0ull << lb);
        *word = v & ~run;
        append(out, {int32_t(py), int32_t(wx * 64 + lb), int32_t(wx * 64 + rb)}, bound);
        const uint64_t up = word[-ptrdiff_t(kStrip)] & run, down = word[kStrip] & run;
        top = stack.make_room(top, 64);
        top = push_starts(top, up & ~(up << 1), wx, (py - 1) << 16);
        top = push_starts(top, down & ~(down << 1), wx, (py + 1) << 16);
        continue;
      }
      top = wide_run(wx, py, gap_left, gap_right, out, bound, stack, top);
    }
    return out;
  }

 private:
  // A run that reaches past its word, or whose rows above and below may lie in another band or
  // off the page.
  [[gnu::noinline]] uint32_t* wide_run(uint32_t wx, uint32_t py, uint64_t gap_left,
                                       uint64_t gap_right, std::vector<raster::Span>& out,
                                       size_t bound, Stack& stack, uint32_t* top) {
    const uint32_t l =
        gap_left ? wx * 64 + 64 - uint32_t(std::countl_zero(gap_left)) : extend_left(wx, py);
    const uint32_t r =
        gap_right ? wx * 64 + uint32_t(std::countr_zero(gap_right)) - 1 : extend_right(wx, py);
    clear(py, l, r);
    append(out, {int32_t(py), int32_t(l), int32_t(r)}, bound);
    // A row of n columns holds at most n / 2 + 1 stretches.
    top = stack.make_room(top, size_t(r - l) + 4);
    if (py > 0) top = seeds(py - 1, l, r, top);
    if (py + 1 < h_) top = seeds(py + 1, l, r, top);
    return top;
  }

  static constexpr uint32_t kStrip = 8;  // words
  // Where word wx of row y lies.
  size_t at(uint32_t wx, uint32_t y) const {
    return (size_t(wx / kStrip) * h_ + y) * kStrip + wx % kStrip;
  }

  // Works out the bits of the tiles of row y's band that hold columns l..r, where not done yet.
  void ready(uint32_t y, uint32_t l, uint32_t r) {
    const uint32_t ty = y >> Surface::kTileBits;
    const uint64_t need = ((2ull << (r >> Surface::kTileBits)) - 1) &
                          (~0ull << (l >> Surface::kTileBits));  // 2 << 63 wraps to all
    if ((ready_[ty] & need) != need) [[unlikely]]
      make_ready(ty, need & ~ready_[ty]);
  }
  [[gnu::noinline]] void make_ready(uint32_t ty, uint64_t tiles) {
    ready_[ty] |= tiles;
    while (tiles) {
      const uint32_t tx = uint32_t(std::countr_zero(tiles));
      tiles &= tiles - 1;
      const uint32_t x0 = tx << Surface::kTileBits, y0 = ty << Surface::kTileBits;
      const uint32_t x1 = std::min(w_, x0 + Surface::kTileSize) - 1;
      const uint32_t y1 = std::min(h_, y0 + Surface::kTileSize);
      const uint32_t w0 = x0 >> 6, wn = (x1 >> 6) - w0 + 1;
      for (uint32_t y = y0; y < y1; ++y) {
        uint64_t* out = &bits_[at(w0, y)];             // a tile's words lie in one strip
        for (uint32_t k = 0; k < wn; ++k) out[k] = 0;  // also the bits past the width
        if (s_.is_rgba()) {
          s_.for_row_rgba(y, x0, x1, [&](const uint32_t* row, uint32_t, uint32_t n) {
            match_rgba(row, n, seed_, tol_, out);
          });
        } else {
          s_.for_row_index(y, x0, x1, [&](const uint8_t* row, uint32_t, uint32_t n) {
            match_index(row, n, uint8_t(seed_), out);
          });
        }
      }
    }
  }

  // Leftmost column of the set stretch that fills word wx of row y up to its bit 0.
  uint32_t extend_left(uint32_t wx, uint32_t y) {
    while (wx > 0) {
      ready(y, (wx - 1) * 64, (wx - 1) * 64);
      const uint64_t gap = ~bits_[at(wx - 1, y)];
      if (gap) return (wx - 1) * 64 + 64 - uint32_t(std::countl_zero(gap));
      --wx;
    }
    return 0;
  }
  // Rightmost column of the set stretch that fills word wx of row y from its bit 63; bits past
  // the width are clear.
  uint32_t extend_right(uint32_t wx, uint32_t y) {
    while (wx + 1 < words_) {
      ready(y, (wx + 1) * 64, (wx + 1) * 64);
      const uint64_t gap = ~bits_[at(wx + 1, y)];
      if (gap) return (wx + 1) * 64 + uint32_t(std::countr_zero(gap)) - 1;
      ++wx;
    }
    return w_ - 1;
  }
  // Marks columns l..r of row y visited; their words are already worked out.
  void clear(uint32_t y, uint32_t l, uint32_t r) {
    const uint32_t wl = l >> 6, wr = r >> 6;
    const uint64_t lo = ~0ull << (l & 63);
    const uint64_t hi = (2ull << (r & 63)) - 1;
    if (wl == wr) {
      bits_[at(wl, y)] &= ~(lo & hi);
      return;
    }
    bits_[at(wl, y)] &= ~lo;
    for (uint32_t w = wl + 1; w < wr; ++w) bits_[at(w, y)] = 0;
    bits_[at(wr, y)] &= ~hi;
  }
  // Pushes the columns of the set bits of word wx, left to right; `tag` holds the row.
  static uint32_t* push_starts(uint32_t* top, uint64_t starts, uint32_t wx, uint32_t tag) {
    while (starts) {
      *top++ = (wx * 64 + uint32_t(std::countr_zero(starts))) | tag;
      starts &= starts - 1;
    }
    return top;
  }
  // Pushes the first column of every set stretch of row y that meets columns l..r, left to right.
  uint32_t* seeds(uint32_t y, uint32_t l, uint32_t r, uint32_t* top) {
    ready(y, l, r);
    const uint32_t wl = l >> 6, wr = r >> 6;
    const uint64_t lo = ~0ull << (l & 63);
    const uint64_t hi = (2ull << (r & 63)) - 1;
    const uint32_t tag = y << 16;
    auto push = [&](uint64_t starts, uint32_t wx) { top = push_starts(top, starts, wx, tag); };
    if (wl == wr) {
      const uint64_t v = bits_[at(wl, y)] & lo & hi;
      push(v & ~(v << 1), wl);
      return top;
    }
    uint64_t v = bits_[at(wl, y)] & lo;
    push(v & ~(v << 1), wl);
    uint64_t carry = v >> 63;  // the bit just left of the current word, inside l..r
    for (uint32_t wx = wl + 1; wx < wr; ++wx) {
      v = bits_[at(wx, y)];
      push(v & ~(v << 1 | carry), wx);
      carry = v >> 63;
    }
    v = bits_[at(wr, y)] & hi;
    push(v & ~(v << 1 | carry), wr);
    return top;
  }

  const Surface& s_;
  uint32_t seed_;
  uint8_t tol_;
  uint32_t w_, h_, words_;
  Bits bits_;                    // set: matches the seed and not yet visited
  std::vector<uint64_t> ready_;  // per band of rows: its tiles whose bits are worked out
};

}  // namespace

std::vector<raster::Span> Surface::flood_spans(int32_t x, int32_t y, uint8_t tolerance) const {
  if (!contains(x, y)) return {};
  const uint32_t seed = is_rgba() ? rgba_at(x, y) : index_at(x, y);
  Flood flood(*this, seed, tolerance);
  return flood.run(uint32_t(x), uint32_t(y));
}

}  // namespace pixoria::surface
