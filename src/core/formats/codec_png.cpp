// PNG. libpng reports errors by longjmp: the functions that call setjmp keep every C++ object
// outside (in the decoder record or the caller), so the jump skips no destructor.
#include <fmt/format.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/formats/codec_parts.hpp"

namespace pixoria::codec::detail {

namespace {

struct PngState {
  Bytes in;
  size_t pos = 0;
  std::vector<uint8_t>* out = nullptr;
  char message[200] = {};
};

void png_on_error(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", msg ? msg : "erreur");
  png_longjmp(png, 1);
}
void png_on_warning(png_structp, png_const_charp) {}

void png_on_read(png_structp png, png_bytep out, size_t n) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (n > st->in.size() - st->pos) png_error(png, "données tronquées");
  std::memcpy(out, st->in.data() + st->pos, n);
  st->pos += n;
}
void png_on_write(png_structp png, png_bytep data, size_t n) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (!append(st->out, data, n)) png_error(png, "mémoire épuisée");
}
void png_on_flush(png_structp) {}

struct PngReader {
  PngState st;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

bool png_read_header(PngReader* r, uint32_t* width, uint32_t* height) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_read_fn(r->png, &r->st, png_on_read);
  png_set_user_limits(r->png, 0x7fffffff, 0x7fffffff);  // the pixel budget decides
  png_set_chunk_malloc_max(r->png, 16u << 20);          // text and profile chunks
  png_read_info(r->png, r->info);
  *width = png_get_image_width(r->png, r->info);
  *height = png_get_image_height(r->png, r->info);
  return true;
}

bool png_read_rgba(PngReader* r, uint8_t* out, uint32_t width, uint32_t height) {
  png_structp png = r->png;
  png_infop info = r->info;
  if (setjmp(png_jmpbuf(png))) return false;
  const int type = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_tRNS_to_alpha(png);
  else if (!(type & PNG_COLOR_MASK_ALPHA))
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(width) * 4)
    png_error(png, "format de pixels inattendu");
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < height; ++y) png_read_row(png, out + size_t(y) * width * 4, nullptr);
  return true;
}

}  // namespace

CoreResult<Image> decode_png(Bytes bytes, uint64_t max_pixels) {
  PngReader r;
  r.st.in = bytes;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.st, png_on_error, png_on_warning);
  if (r.png) r.info = png_create_info_struct(r.png);
  if (!r.png || !r.info) return fail(bad(Format::Png, "mémoire épuisée"));
  uint32_t w = 0, h = 0;
  if (!png_read_header(&r, &w, &h)) return fail(bad(Format::Png, r.st.message));
  if (auto ok = check_area(w, h, max_pixels); !ok) return fail(ok.error());
  Image img{w, h, 4, {}};
  img.pixels.resize(size_t(w) * h * 4);
  if (!png_read_rgba(&r, img.pixels.data(), w, h)) return fail(bad(Format::Png, r.st.message));
  return img;
}

namespace {

struct PngWriter {
  PngState st;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

struct PngTuning {
  int level;
  int filters;
  int strategy;
};

bool png_write_all(PngWriter* wr, const ImageView* v, const PngTuning* t) {
  png_structp png = wr->png;
  png_infop info = wr->info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &wr->st, png_on_write, png_on_flush);
  png_set_IHDR(png, info, v->width, v->height, 8,
               v->channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, t->level);
  png_set_compression_strategy(png, t->strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, t->filters);
  png_set_compression_buffer_size(png, 1 << 18);
  png_write_info(png, info);
  const size_t stride = size_t(v->width) * v->channels;
  for (uint32_t y = 0; y < v->height; ++y)
    png_write_row(png, const_cast<png_bytep>(v->pixels.data() + y * stride));
  png_write_end(png, nullptr);
  return true;
}

CoreResult<std::vector<uint8_t>> encode_png_tuned(ImageView v, PngTuning tuning) {
  if (auto ok = check_view(v); !ok) return fail(ok.error());
  if (auto ok =
          check_picture_size(v.width, v.height, detail::rgb_channels(v.channels),
                             uint64_t(v.width) * v.height * v.channels, CoreError::Kind::Image);
      !ok)
    return fail(ok.error());
  std::vector<uint8_t> out;
  PngWriter wr;
  wr.st.out = &out;
  wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &wr.st, png_on_error, png_on_warning);
  if (wr.png) wr.info = png_create_info_struct(wr.png);
  if (!wr.png || !wr.info) return fail(CoreError::image("PNG : mémoire épuisée"));
  out.reserve(size_t(v.width) * v.height * v.channels / 8 + 1024);
  if (!png_write_all(&wr, &v, &tuning))
    return fail(CoreError::image(fmt::format("PNG : {}", wr.st.message)));
  return out;
}

constexpr PngTuning kFilePng{6, PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY};

// ---- the fast writer ----
//
// Pictures shown at once: every row filtered Up and compressed at zlib level 1, the file put
// together here around zlib's raw deflate, so that the filter and the checksum run as tight loops
// rather than through libpng row by row. libdeflate gives the checksums (its vectorised Adler-32
// and CRC-32); its compressor was measured too (bench_codec's BM_DeflatePage4096): at levels 1
// and 2 it takes two to four times as long as zlib's level 1 with the hash table below, for files
// a third to two thirds the size, and it cannot end a piece of a stream without ending the stream,
// which the bands below need. So zlib compresses.
//
// A large picture is cut into bands of rows compressed side by side on the workers the caller
// lends, as parallel gzip tools do: each band but the last ends with a sync flush (an empty
// stored block that leaves the stream on a byte boundary), so the pieces join into one zlib
// stream; each band is primed with the 32 KiB of filtered rows before it as its dictionary, so
// that matches reach back over the cut as they would in one stream; the bands' Adler-32 are
// combined. The bands depend on the picture's size alone, so the file is the same byte for byte
// whatever the number of workers.

constexpr size_t kIdatBytes = size_t(1) << 18;  // the IDAT chunk size libpng uses
constexpr size_t kWindow = size_t(1) << 15;     // deflate's reach back
// Filtered bytes per band, and the least picture that is cut at all: below it the threads and the
// sync flushes cost more than they save.
constexpr size_t kBandBytes = size_t(1) << 20;
constexpr size_t kSplitBytes = size_t(4) << 20;
constexpr size_t kPieceBytes = size_t(1) << 18;
constexpr unsigned kMaxThreads = 8;  // workers used at most for one picture
// zlib's hash table of 4096 heads rather than its default 32768: at level 1 the table is looked
// up at every byte, and the small one stays in the first-level cache. Measured on 4096 x 4096
// pages and photographs: a third less time, files within 1 % of the default's.
constexpr int kMemLevel = 5;

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

// A chunk of `n` data bytes, which `fill` appends to `out`: length, type, data, CRC.
template <class Fill>
void put_chunk_of(std::vector<uint8_t>& out, const char (&type)[5], size_t n, Fill&& fill) {
  put_be32(out, uint32_t(n));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  fill();
  put_be32(out, libdeflate_crc32(0, out.data() + start, n + 4));
}

void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t n) {
  put_chunk_of(out, type, n, [&] { out.insert(out.end(), data, data + n); });
}

struct FastLayout {
  uint32_t height;
  size_t stride;       // bytes of a row before filtering
  uint32_t band_rows;  // rows per band
  uint32_t bands;
  uint32_t window_rows;  // rows before a band whose filtered bytes hold its dictionary
  uint32_t piece_rows;   // rows filtered and compressed at a time
};

FastLayout fast_layout(uint32_t height, size_t stride) {
  FastLayout l{.height = height,
               .stride = stride,
               .band_rows = height,
               .bands = 1,
               .window_rows = 0,
               .piece_rows = uint32_t(std::max<size_t>(1, kPieceBytes / (stride + 1)))};
  const size_t filtered = uint64_t(height) * (stride + 1);
  if (filtered >= kSplitBytes) {
    l.band_rows = uint32_t(std::max<size_t>(1, kBandBytes / (stride + 1)));
    l.bands = uint32_t((uint64_t(height) + l.band_rows - 1) / l.band_rows);
    l.window_rows = uint32_t((kWindow + stride) / (stride + 1));
  }
  return l;
}

// Kept apart so that the compiler knows the rows do not overlap, and vectorises.
void filter_up(uint8_t* __restrict dst, const uint8_t* __restrict src,
               const uint8_t* __restrict above, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(src[i] - above[i]);
}

struct FastBand {
  const uint8_t* z = nullptr;  // raw deflate, in its coder's output buffer
  size_t size = 0;
  uint32_t adler = 1;  // of the band's filtered bytes
  size_t filtered = 0;
};

// One thread's compressor and buffers, used for band after band, and kept from one picture to
// the next (KeptCoders below).
class BandCoder {
 public:
  BandCoder() = default;
  BandCoder(const BandCoder&) = delete;
  BandCoder& operator=(const BandCoder&) = delete;
  ~BandCoder() {
    if (ready_) deflateEnd(&zs_);
  }

  // Makes the coder ready for pictures of layout `l`; a coder kept from an earlier picture keeps
  // its buffers when they are large enough.
  bool init(const FastLayout& l) {
    if (!ready_ && deflateInit2(&zs_, 1, Z_DEFLATED, -15, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
      return false;
    ready_ = true;
    scratch_[0].resize(l.stride);
    scratch_[1].resize(l.stride);
    zeros_.assign(l.stride, 0);
    rows_.resize(size_t(std::max(l.piece_rows, l.window_rows)) * (l.stride + 1));
    // The bands this coder compresses follow one another in its output buffer, which grows
    // (its new part left as it is: zeroing it would cost as much as compressing a flat band) so
    // that a whole band always fits, its sync flush included.
    band_room_ = deflateBound(&zs_, uLong(size_t(l.band_rows) * (l.stride + 1))) + 16;
    used_ = 0;
    bands_.clear();
    return true;
  }

  // Memory held between pictures.
  size_t held() const {
    return room_ + rows_.capacity() + zeros_.capacity() + 2 * scratch_[0].capacity();
  }

  // Filters and compresses band `b` of `l`.
  bool code(const FastLayout& l, const RowSource& row, uint32_t b, FastBand& out) {
    const uint32_t y0 = b * l.band_rows;
    const uint32_t y1 = uint32_t(std::min<uint64_t>(l.height, uint64_t(y0) + l.band_rows));
    const uint32_t first = y0 - std::min(y0, l.window_rows);
    above_ = first == 0 ? zeros_.data() : row(first - 1, scratch_[0].data());
    next_ = 1;
    if (deflateReset(&zs_) != Z_OK) return false;
    if (first < y0) {
      const size_t n = filter(l, row, first, y0);
      const size_t d = std::min(n, kWindow);
      if (deflateSetDictionary(&zs_, rows_.data() + n - d, uInt(d)) != Z_OK) return false;
    }
    if (room_ - used_ < band_room_) {
      const size_t size = std::max(used_ + band_room_, room_ * 2);
      auto bigger = std::make_unique_for_overwrite<uint8_t[]>(size);
      if (used_ > 0) std::memcpy(bigger.get(), packed_.get(), used_);
      packed_ = std::move(bigger);
      room_ = size;
    }
    zs_.next_out = packed_.get() + used_;
    zs_.avail_out = uInt(band_room_);
    out.filtered = size_t(y1 - y0) * (l.stride + 1);
    // Filtered a piece at a time, so that zlib reads the rows while they are still in the cache.
    out.adler = 1;
    for (uint32_t y = y0;;) {
      const uint32_t to = uint32_t(std::min<uint64_t>(y1, uint64_t(y) + l.piece_rows));
      const size_t n = filter(l, row, y, to);
      out.adler = libdeflate_adler32(out.adler, rows_.data(), n);
      zs_.next_in = rows_.data();
      zs_.avail_in = uInt(n);
      const int flush = to < y1 ? Z_NO_FLUSH : b + 1 < l.bands ? Z_SYNC_FLUSH : Z_FINISH;
      const int r = deflate(&zs_, flush);
      if (flush == Z_FINISH ? r != Z_STREAM_END : r != Z_OK || zs_.avail_out == 0) return false;
      if (to == y1) break;
      y = to;
    }
    out.size = band_room_ - zs_.avail_out;
    out.z = nullptr;  // placed once all bands are done: the buffer may still move
    bands_.push_back({&out, used_});
    used_ += out.size;
    return true;
  }

  // Points this coder's bands at their bytes.
  void place() {
    for (const auto& [band, at] : bands_) band->z = packed_.get() + at;
    bands_.clear();
  }

 private:
  // Filters rows [from, to) into the row buffer, each after the one before, and gives their bytes.
  size_t filter(const FastLayout& l, const RowSource& row, uint32_t from, uint32_t to) {
    const size_t line = l.stride + 1, n = size_t(to - from) * line;
    for (uint32_t y = from; y < to; ++y, next_ ^= 1) {
      const uint8_t* src = row(y, scratch_[next_].data());
      uint8_t* dst = rows_.data() + size_t(y - from) * line;
      dst[0] = 2;  // Up
      filter_up(dst + 1, src, above_, l.stride);
      above_ = src;  // still whole: the next row goes to the other scratch buffer
    }
    return n;
  }

  z_stream zs_{};
  bool ready_ = false;
  std::vector<uint8_t> scratch_[2], zeros_, rows_;
  const uint8_t* above_ = nullptr;
  int next_ = 0;
  std::unique_ptr<uint8_t[]> packed_;
  size_t room_ = 0, used_ = 0, band_room_ = 0;
  std::vector<std::pair<FastBand*, size_t>> bands_;
};

// Coders kept from one large picture to the next. A short-lived thread's freed memory goes back
// to the system, and so does a large block freed anywhere: touching the coders' buffers afresh at
// every picture (page faults) took more processor time than the threads saved. At most
// kMaxThreads coders holding kKeptBytes in all are kept. Never destroyed, so that a picture
// encoded while the process ends finds it whole.
constexpr size_t kKeptBytes = size_t(24) << 20;
struct KeptCoders {
  std::mutex lock;
  std::vector<std::unique_ptr<BandCoder>> coders;
};
KeptCoders& kept() {
  static KeptCoders* const kept = new KeptCoders;
  return *kept;
}

class CoderLease {
 public:
  explicit CoderLease(unsigned n) {
    {
      KeptCoders& k = kept();
      std::lock_guard guard(k.lock);
      while (coders_.size() < n && !k.coders.empty()) {
        coders_.push_back(std::move(k.coders.back()));
        k.coders.pop_back();
      }
    }
    while (coders_.size() < n) coders_.push_back(std::make_unique<BandCoder>());
  }
  ~CoderLease() {
    KeptCoders& k = kept();
    std::lock_guard guard(k.lock);
    size_t held = 0;
    for (const auto& c : k.coders) held += c->held();
    for (auto& c : coders_)
      if (k.coders.size() < kMaxThreads && (held += c->held()) <= kKeptBytes)
        k.coders.push_back(std::move(c));
  }
  CoderLease(const CoderLease&) = delete;
  CoderLease& operator=(const CoderLease&) = delete;
  BandCoder& operator[](size_t i) { return *coders_[i]; }
  unsigned size() const { return unsigned(coders_.size()); }

 private:
  std::vector<std::unique_ptr<BandCoder>> coders_;
};

enum class FastFailure { None, Memory, Compression };

// The number of workers a picture of layout `l` is coded on.
unsigned fast_threads(const FastLayout& l, const Workers* workers) {
  return workers && workers->run ? std::min({workers->count, kMaxThreads, l.bands}) : 1;
}

// Codes every band on the leased coders, one thread for each.
FastFailure code_bands(const FastLayout& l, const RowSource& row, const Workers* workers,
                       CoderLease& coders, std::vector<FastBand>& bands) {
  const unsigned threads = coders.size();
  for (unsigned i = 0; i < threads; ++i)
    if (!coders[i].init(l)) return FastFailure::Memory;
  std::atomic<uint32_t> next{0};
  std::atomic<int> failure{int(FastFailure::None)};
  const std::function<void(unsigned)> work = [&](unsigned i) {
    try {
      for (uint32_t b; failure == int(FastFailure::None) && (b = next++) < l.bands;)
        if (!coders[i].code(l, row, b, bands[b])) failure = int(FastFailure::Compression);
    } catch (const std::bad_alloc&) {
      failure = int(FastFailure::Memory);
    } catch (...) {
      failure = int(FastFailure::Compression);
    }
  };
  if (threads > 1)
    workers->run(threads, work);
  else
    work(0);
  for (unsigned i = 0; i < threads; ++i) coders[i].place();
  return FastFailure(failure.load());
}

// The file: signature, IHDR, the zlib stream (header, the bands, Adler-32) in IDAT chunks, IEND.
void fast_png_file(uint32_t width, uint32_t height, uint32_t channels,
                   const std::vector<FastBand>& bands, std::vector<uint8_t>& out) {
  uint32_t adler = 1;
  size_t total = 2 + 4;
  for (const FastBand& b : bands) {
    adler = uint32_t(adler32_combine(adler, b.adler, z_off_t(b.filtered)));
    total += b.size;
  }
  const uint8_t head[2] = {0x78, 0x01};  // deflate, 32 KiB window, fastest
  const uint8_t tail[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8),
                           uint8_t(adler)};
  std::vector<std::pair<const uint8_t*, size_t>> pieces;
  pieces.reserve(bands.size() + 2);
  pieces.emplace_back(head, sizeof head);
  for (const FastBand& b : bands) pieces.emplace_back(b.z, b.size);
  pieces.emplace_back(tail, sizeof tail);

  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.clear();
  out.reserve(total + total / kIdatBytes * 12 + 64);
  out.insert(out.end(), kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, uint8_t(channels == 4 ? 6 : 2), 0, 0, 0});
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
  size_t piece = 0, at = 0;
  for (size_t left = total; left > 0;) {
    const size_t n = std::min(kIdatBytes, left);
    put_chunk_of(out, "IDAT", n, [&] {
      for (size_t need = n; need > 0;) {
        const auto [data, size] = pieces[piece];
        const size_t take = std::min(need, size - at);
        out.insert(out.end(), data + at, data + at + take);
        need -= take;
        at += take;
        if (at == size) ++piece, at = 0;
      }
    });
    left -= n;
  }
  put_chunk(out, "IEND", nullptr, 0);
}

}  // namespace

CoreResult<void> encode_png_fast_rows(uint32_t width, uint32_t height, uint32_t channels,
                                      const RowSource& row, const Workers* workers,
                                      std::vector<uint8_t>& out) {
  if (auto ok = check_picture_size(width, height, detail::rgb_channels(channels),
                                   uint64_t(width) * height * channels, CoreError::Kind::Image);
      !ok)
    return fail(ok.error());
  try {
    const FastLayout layout = fast_layout(height, size_t(width) * channels);
    std::vector<FastBand> bands(layout.bands);
    CoderLease coders(fast_threads(layout, workers));  // holds the bands' bytes till the end
    switch (code_bands(layout, row, workers, coders, bands)) {
      case FastFailure::None:
        fast_png_file(width, height, channels, bands, out);
        return {};
      case FastFailure::Memory:
        return fail(CoreError::image("PNG : mémoire épuisée"));
      case FastFailure::Compression:
        break;
    }
    return fail(CoreError::image("PNG : compression impossible"));
  } catch (const std::bad_alloc&) {
    return fail(CoreError::image("PNG : mémoire épuisée"));
  }
}

CoreResult<std::vector<uint8_t>> encode_png(ImageView v) { return encode_png_tuned(v, kFilePng); }

}  // namespace pixoria::codec::detail

namespace pixoria::codec {

CoreResult<std::vector<uint8_t>> encode_png_fast(ImageView v, const Workers* workers) {
  if (auto ok = detail::check_view(v); !ok) return fail(ok.error());
  const size_t stride = size_t(v.width) * v.channels;
  const RowSource row = [&](uint32_t y, uint8_t*) { return v.pixels.data() + y * stride; };
  std::vector<uint8_t> out;
  if (auto done = detail::encode_png_fast_rows(v.width, v.height, v.channels, row, workers, out);
      !done)
    return fail(done.error());
  return out;
}

CoreResult<std::vector<uint8_t>> encode_png_fast(uint32_t width, uint32_t height, uint32_t channels,
                                                 const RowSource& row, const Workers* workers) {
  std::vector<uint8_t> out;
  if (auto done = encode_png_fast_into(out, width, height, channels, row, workers); !done)
    return fail(done.error());
  return out;
}

CoreResult<void> encode_png_fast_into(std::vector<uint8_t>& out, uint32_t width, uint32_t height,
                                      uint32_t channels, const RowSource& row,
                                      const Workers* workers) {
  return detail::encode_png_fast_rows(width, height, channels, row, workers, out);
}

}  // namespace pixoria::codec
