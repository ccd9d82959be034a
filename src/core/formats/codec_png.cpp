// PNG. libpng reports errors by longjmp: the functions that call setjmp keep every C++ object
// outside (in the decoder record or the caller), so the jump skips no destructor.
#include <fmt/format.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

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
// Measured on 4096 x 4096 pages: zlib level 1 on the Up filter is the fastest of the settings
// tried on flat pages and on photographs alike, for files 2 to 3 times the default size.
constexpr PngTuning kFastPng{1, PNG_FILTER_UP, Z_DEFAULT_STRATEGY};

}  // namespace

CoreResult<std::vector<uint8_t>> encode_png(ImageView v) { return encode_png_tuned(v, kFilePng); }

}  // namespace pixoria::codec::detail

namespace pixoria::codec {

CoreResult<std::vector<uint8_t>> encode_png_fast(ImageView v) {
  return detail::encode_png_tuned(v, detail::kFastPng);
}

CoreResult<std::vector<uint8_t>> encode_png_fast(uint32_t width, uint32_t height, uint32_t channels,
                                                 const RowSource& row) {
  return detail::encode_png_rows(width, height, channels, row, detail::kFastPng);
}

}  // namespace pixoria::codec
