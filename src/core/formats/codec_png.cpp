// PNG. libpng reports errors by longjmp: the functions that call setjmp keep every C++ object
// outside (in the decoder record or the caller), so the jump skips no destructor.
#include <fmt/format.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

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

bool png_write_all(PngWriter* wr, uint32_t width, uint32_t height, uint32_t channels,
                   const RowSource* row, const PngTuning* t) {
  png_structp png = wr->png;
  png_infop info = wr->info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &wr->st, png_on_write, png_on_flush);
  png_set_IHDR(png, info, width, height, 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, t->level);
  png_set_compression_strategy(png, t->strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, t->filters);
  png_set_compression_buffer_size(png, 1 << 18);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>((*row)(y)));
  png_write_end(png, nullptr);
  return true;
}

CoreResult<std::vector<uint8_t>> encode_png_rows(uint32_t width, uint32_t height, uint32_t channels,
                                                 const RowSource& row, PngTuning tuning) {
  if (auto ok = check_picture_size(width, height, detail::rgb_channels(channels),
                                   uint64_t(width) * height * channels, CoreError::Kind::Image);
      !ok)
    return fail(ok.error());
  std::vector<uint8_t> out;
  PngWriter wr;
  wr.st.out = &out;
  wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &wr.st, png_on_error, png_on_warning);
  if (wr.png) wr.info = png_create_info_struct(wr.png);
  if (!wr.png || !wr.info) return fail(CoreError::image("PNG : mémoire épuisée"));
  out.reserve(size_t(width) * height * channels / 8 + 1024);
  if (!png_write_all(&wr, width, height, channels, &row, &tuning))
    return fail(CoreError::image(fmt::format("PNG : {}", wr.st.message)));
  return out;
}

CoreResult<std::vector<uint8_t>> encode_png_tuned(ImageView v, PngTuning tuning) {
  if (auto ok = check_view(v); !ok) return fail(ok.error());
  const size_t stride = size_t(v.width) * v.channels;
  const RowSource row = [&](uint32_t y) { return v.pixels.data() + y * stride; };
  return encode_png_rows(v.width, v.height, v.channels, row, tuning);
}

constexpr PngTuning kFilePng{6, PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY};

// ---- the fast writer ----
//
// Pictures shown at once: every row filtered Up and compressed at zlib level 1, the file put
// together here around zlib's raw deflate, so that the filter and the checksum run as tight loops
// rather than through libpng row by row (most of the time of a 4096 x 4096 page went there).
// libdeflate's checksums: its vectorised Adler-32 over the 64 MiB of a 4096 x 4096 page takes a
// tenth of the time of a plain loop. Its own compressor was measured too: at level 1 it took twice
// zlib's time on the same rows, so zlib still compresses.

// The filtered rows handed to zlib at once, and the IDAT chunk size libpng uses.
constexpr size_t kDeflateBatch = size_t(1) << 18;
constexpr size_t kIdatBytes = size_t(1) << 18;

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t n) {
  put_be32(out, uint32_t(n));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + n);
  put_be32(out, libdeflate_crc32(0, out.data() + start, n + 4));
}

struct Deflater {
  z_stream zs{};
  bool ready = false;
  ~Deflater() {
    if (ready) deflateEnd(&zs);
  }
  // Compresses `n` bytes (or finishes the stream) onto the end of `out`.
  bool push(const uint8_t* data, size_t n, int flush, std::vector<uint8_t>& out) {
    uint8_t buf[1 << 16];
    zs.next_in = const_cast<uint8_t*>(data);
    zs.avail_in = uInt(n);
    for (;;) {
      zs.next_out = buf;
      zs.avail_out = sizeof buf;
      const int r = deflate(&zs, flush);
      if (r == Z_STREAM_ERROR) return false;
      out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
      if (flush == Z_FINISH ? r == Z_STREAM_END : zs.avail_out != 0) return true;
    }
  }
};

// Measured on 4096 x 4096 pages: zlib level 1 on the Up filter is the fastest of the settings
// tried on flat pages and on photographs alike, for files 2 to 3 times the default size.
// The zlib stream of the rows filtered Up: header, raw deflate at level 1, Adler-32.
bool fast_zlib_stream(uint32_t height, size_t stride, const RowSource& row,
                      std::vector<uint8_t>& z) {
  Deflater d;
  if (deflateInit2(&d.zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  d.ready = true;
  z.insert(z.end(), {0x78, 0x01});  // deflate, 32 KiB window, fastest
  std::vector<uint8_t> above(stride, 0);  // the row above the first is zeros
  std::vector<uint8_t> batch;
  batch.reserve(std::max(kDeflateBatch, stride + 1) + stride + 1);
  uint32_t adler = 1;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = row(y);
    const size_t at = batch.size();
    batch.resize(at + 1 + stride);
    uint8_t* dst = batch.data() + at;
    dst[0] = 2;  // Up
    for (size_t i = 0; i < stride; ++i) {
      const uint8_t c = src[i];
      dst[1 + i] = uint8_t(c - above[i]);
      above[i] = c;
    }
    if (batch.size() >= kDeflateBatch || y + 1 == height) {
      adler = libdeflate_adler32(adler, batch.data(), batch.size());
      if (!d.push(batch.data(), batch.size(), y + 1 == height ? Z_FINISH : Z_NO_FLUSH, z))
        return false;
      batch.clear();
    }
  }
  if (height == 0 && !d.push(nullptr, 0, Z_FINISH, z)) return false;
  put_be32(z, adler);
  return true;
}

std::vector<uint8_t> fast_png_file(uint32_t width, uint32_t height, uint32_t channels,
                                   const std::vector<uint8_t>& z) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.reserve(z.size() + z.size() / kIdatBytes * 12 + 64);
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, uint8_t(channels == 4 ? 6 : 2), 0, 0, 0});
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
  for (size_t at = 0; at < z.size(); at += kIdatBytes)
    put_chunk(out, "IDAT", z.data() + at, std::min(kIdatBytes, z.size() - at));
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

CoreResult<std::vector<uint8_t>> encode_png_fast_rows(uint32_t width, uint32_t height,
                                                      uint32_t channels, const RowSource& row) {
  if (auto ok = check_picture_size(width, height, detail::rgb_channels(channels),
                                   uint64_t(width) * height * channels, CoreError::Kind::Image);
      !ok)
    return fail(ok.error());
  try {
    std::vector<uint8_t> z;
    z.reserve(size_t(width) * height * channels / 8 + 1024);
    if (!fast_zlib_stream(height, size_t(width) * channels, row, z))
      return fail(CoreError::image("PNG : compression impossible"));
    return fast_png_file(width, height, channels, z);
  } catch (const std::bad_alloc&) {
    return fail(CoreError::image("PNG : mémoire épuisée"));
  }
}

CoreResult<std::vector<uint8_t>> encode_png(ImageView v) { return encode_png_tuned(v, kFilePng); }

}  // namespace pixoria::codec::detail

namespace pixoria::codec {

CoreResult<std::vector<uint8_t>> encode_png_fast(ImageView v) {
  if (auto ok = detail::check_view(v); !ok) return fail(ok.error());
  const size_t stride = size_t(v.width) * v.channels;
  const RowSource row = [&](uint32_t y) { return v.pixels.data() + y * stride; };
  return detail::encode_png_fast_rows(v.width, v.height, v.channels, row);
}

CoreResult<std::vector<uint8_t>> encode_png_fast(uint32_t width, uint32_t height, uint32_t channels,
                                                 const RowSource& row) {
  return detail::encode_png_fast_rows(width, height, channels, row);
}

}  // namespace pixoria::codec
