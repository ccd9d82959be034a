#include "core/formats/codec.hpp"

#include <fmt/format.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <numeric>
#include <system_error>
#include <utility>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <stb_image.h>
#include <stb_image_write.h>

// qoi.h is a single-header library with no compiled part in its package: it is built here.
#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

#include "core/engine/utf8.hpp"

namespace pixoria::codec {
namespace {

using Bytes = std::span<const uint8_t>;

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

CoreError bad(Format format, std::string_view detail) {
  return CoreError::image(fmt::format("{} illisible : {}", format_name(format), detail));
}

// Refuses an empty or over-budget picture from the sizes its header claims.
CoreResult<void> check_area(uint64_t width, uint64_t height, uint64_t max_pixels) {
  if (width == 0 || height == 0)
    return fail(CoreError::image(fmt::format("dimensions nulles : {} × {} pixels", width, height)));
  if (width > max_pixels / height)
    return fail(CoreError::image(
        fmt::format("trop grande : {} × {} pixels, {} au plus", width, height, max_pixels)));
  return {};
}

// Three or four channels: a view holding anything else is no picture of ours.
uint32_t rgb_channels(uint32_t channels) { return channels == 3 || channels == 4 ? channels : 0; }

CoreResult<void> check_view(const ImageView& v) {
  return check_picture_size(v.width, v.height, rgb_channels(v.channels), v.pixels.size(),
                            CoreError::Kind::Image);
}

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool starts_with(Bytes b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

// Runs a public entry point: a failed allocation (or any library exception) becomes an image
// error instead of leaving the module.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return fail(CoreError::image("mémoire épuisée"));
  } catch (const std::exception& e) {
    return fail(CoreError::image(e.what()));
  }
}

// Appends to a byte vector from a C callback: no exception may leave it.
bool append(std::vector<uint8_t>* out, const void* data, size_t n) {
  try {
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + n);
    return true;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// PNG. libpng reports errors by longjmp: the functions that call setjmp keep every C++ object
// outside (in the decoder record or the caller), so the jump skips no destructor.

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
  if (auto ok = check_picture_size(width, height, rgb_channels(channels),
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

// ---------------------------------------------------------------------------------------------
// JPEG. The error manager ends in a longjmp, as for libpng; progressive files are held to a
// bounded number of scans so that a small file cannot keep the decoder busy for minutes.

constexpr int kMaxJpegScans = 500;

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_on_error(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}
void jpeg_on_message(j_common_ptr) {}
void jpeg_on_progress(j_common_ptr c) {
  if (!c->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxJpegScans) {
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    std::snprintf(e->message, sizeof e->message, "plus de %d passes", kMaxJpegScans);
    std::longjmp(e->jump, 1);
  }
}

struct JpegReader {
  jpeg_decompress_struct cinfo{};
  JpegErrors err{};
  jpeg_progress_mgr progress{};
  ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
};

bool jpeg_read_head(JpegReader* r, Bytes bytes) {
  r->cinfo.err = jpeg_std_error(&r->err.pub);
  r->err.pub.error_exit = jpeg_on_error;
  r->err.pub.output_message = jpeg_on_message;
  if (setjmp(r->err.jump)) return false;
  jpeg_create_decompress(&r->cinfo);
  r->progress.progress_monitor = jpeg_on_progress;
  r->cinfo.progress = &r->progress;
  jpeg_mem_src(&r->cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&r->cinfo, TRUE);
  return true;
}

bool jpeg_read_pixels(JpegReader* r, uint8_t* out, bool cmyk) {
  j_decompress_ptr c = &r->cinfo;
  if (setjmp(r->err.jump)) return false;
  c->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(c);
  if (c->output_components != 4 || c->output_width != c->image_width ||
      c->output_height != c->image_height) {
    std::snprintf(r->err.message, sizeof r->err.message, "format de pixels inattendu");
    return false;
  }
  const size_t stride = size_t(c->output_width) * 4;
  while (c->output_scanline < c->output_height) {
    JSAMPROW row = out + c->output_scanline * stride;
    jpeg_read_scanlines(c, &row, 1);
  }
  return true;
}

CoreResult<Image> decode_jpeg(Bytes bytes, uint64_t max_pixels) {
  if (bytes.size() > 0xffffffffu) return fail(bad(Format::Jpeg, "fichier trop gros"));
  JpegReader r;
  if (!jpeg_read_head(&r, bytes)) return fail(bad(Format::Jpeg, r.err.message));
  const uint32_t w = r.cinfo.image_width, h = r.cinfo.image_height;
  if (auto ok = check_area(w, h, max_pixels); !ok) return fail(ok.error());
  const bool cmyk = r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK;
  const bool inverted = r.cinfo.saw_Adobe_marker;
  Image img{w, h, 4, {}};
  img.pixels.resize(size_t(w) * h * 4);
  if (!jpeg_read_pixels(&r, img.pixels.data(), cmyk)) return fail(bad(Format::Jpeg, r.err.message));
  if (cmyk) {
    // Adobe writes CMYK inverted (255 = no ink); others store ink amounts.
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
      uint8_t* p = &img.pixels[i];
      uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      p[0] = uint8_t((c * k + 127) / 255);
      p[1] = uint8_t((m * k + 127) / 255);
      p[2] = uint8_t((y * k + 127) / 255);
      p[3] = 255;
    }
  }
  return img;
}

struct JpegWriter {
  jpeg_compress_struct cinfo{};
  JpegErrors err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~JpegWriter() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

bool jpeg_write_all(JpegWriter* wr, const ImageView* v) {
  j_compress_ptr c = &wr->cinfo;
  c->err = jpeg_std_error(&wr->err.pub);
  wr->err.pub.error_exit = jpeg_on_error;
  wr->err.pub.output_message = jpeg_on_message;
  if (setjmp(wr->err.jump)) return false;
  jpeg_create_compress(c);
  jpeg_mem_dest(c, &wr->buffer, &wr->size);
  c->image_width = v->width;
  c->image_height = v->height;
  c->input_components = int(v->channels);
  c->in_color_space = v->channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, 90, TRUE);
  // Full-resolution colour: pixel art loses its edges under 4:2:0.
  c->comp_info[0].h_samp_factor = 1;
  c->comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(c, TRUE);
  const size_t stride = size_t(v->width) * v->channels;
  while (c->next_scanline < c->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(v->pixels.data() + c->next_scanline * stride);
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

CoreResult<std::vector<uint8_t>> encode_jpeg(ImageView v) {
  if (v.width > JPEG_MAX_DIMENSION || v.height > JPEG_MAX_DIMENSION)
    return fail(
        CoreError::image(fmt::format("JPEG : {} pixels de côté au plus", JPEG_MAX_DIMENSION)));
  JpegWriter wr;
  if (!jpeg_write_all(&wr, &v))
    return fail(CoreError::image(fmt::format("JPEG : {}", wr.err.message)));
  return std::vector<uint8_t>(wr.buffer, wr.buffer + wr.size);
}

// ---------------------------------------------------------------------------------------------
// GIF reading: the first image, laid on the logical screen (transparent where it does not reach).

struct GifInput {
  Bytes in;
  size_t pos = 0;
};

int gif_on_read(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<GifInput*>(gif->UserData);
  const size_t k = std::min(size_t(n < 0 ? 0 : n), r->in.size() - r->pos);
  std::memcpy(out, r->in.data() + r->pos, k);
  r->pos += k;
  return int(k);
}

std::string gif_text(int code) {
  const char* s = GifErrorString(code);
  return s ? s : fmt::format("erreur {}", code);
}

struct GifReader {
  GifFileType* gif = nullptr;
  ~GifReader() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

CoreResult<Image> decode_gif(Bytes bytes, uint64_t max_pixels) {
  GifInput input{bytes, 0};
  GifReader r;
  int err = 0;
  r.gif = DGifOpen(&input, gif_on_read, &err);
  if (!r.gif) return fail(bad(Format::Gif, gif_text(err)));
  GifFileType* gif = r.gif;
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR)
      return fail(bad(Format::Gif, gif_text(gif->Error)));
    if (type == TERMINATE_RECORD_TYPE) return fail(bad(Format::Gif, "aucune image"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
        return fail(bad(Format::Gif, gif_text(gif->Error)));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
          return fail(bad(Format::Gif, gif_text(gif->Error)));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(bad(Format::Gif, gif_text(gif->Error)));
    const GifImageDesc& d = gif->Image;
    if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0)
      return fail(bad(Format::Gif, "dimensions de l'image invalides"));
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return fail(bad(Format::Gif, "aucune palette"));
    const uint64_t fw = uint64_t(d.Width), fh = uint64_t(d.Height);
    const uint64_t cw = std::max<uint64_t>(uint64_t(std::max(gif->SWidth, 0)), d.Left + fw);
    const uint64_t ch = std::max<uint64_t>(uint64_t(std::max(gif->SHeight, 0)), d.Top + fh);
    if (auto ok = check_area(cw, ch, max_pixels); !ok) return fail(ok.error());
    Image img{uint32_t(cw), uint32_t(ch), 4, {}};
    img.pixels.assign(cw * ch * 4, 0);
    std::vector<GifPixelType> line(fw);
    auto put_row = [&](uint64_t y) {
      uint8_t* out = img.pixels.data() + ((d.Top + y) * cw + d.Left) * 4;
      for (uint64_t x = 0; x < fw; ++x, out += 4) {
        const int i = line[x];
        if (i == transparent || i >= map->ColorCount) continue;
        out[0] = map->Colors[i].Red;
        out[1] = map->Colors[i].Green;
        out[2] = map->Colors[i].Blue;
        out[3] = 255;
      }
    };
    if (d.Interlace) {
      static constexpr uint64_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (uint64_t y = kStart[pass]; y < fh; y += kStep[pass]) {
          if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
            return fail(bad(Format::Gif, gif_text(gif->Error)));
          put_row(y);
        }
    } else {
      for (uint64_t y = 0; y < fh; ++y) {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
          return fail(bad(Format::Gif, gif_text(gif->Error)));
        put_row(y);
      }
    }
    return img;
  }
}

// ---------------------------------------------------------------------------------------------
// WebP

std::string_view webp_status(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "mémoire épuisée";
    case VP8_STATUS_INVALID_PARAM:
      return "paramètre invalide";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "flux endommagé";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "fonction non gérée";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "données tronquées";
    default:
      return "erreur";
  }
}

CoreResult<Image> decode_webp(Bytes bytes, uint64_t max_pixels) {
  WebPBitstreamFeatures f{};
  const VP8StatusCode s = WebPGetFeatures(bytes.data(), bytes.size(), &f);
  if (s != VP8_STATUS_OK) return fail(bad(Format::Webp, webp_status(s)));
  if (auto ok = check_area(uint32_t(f.width), uint32_t(f.height), max_pixels); !ok)
    return fail(ok.error());
  Image img{uint32_t(f.width), uint32_t(f.height), 4, {}};
  if (!f.has_animation) {
    img.pixels.resize(size_t(img.width) * img.height * 4);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(),
                            int(img.width * 4)))
      return fail(bad(Format::Webp, "flux endommagé"));
    return img;
  }
  WebPAnimDecoderOptions opt;
  if (!WebPAnimDecoderOptionsInit(&opt)) return fail(bad(Format::Webp, "version de libwebp"));
  opt.color_mode = MODE_RGBA;
  opt.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opt);
  if (!dec) return fail(bad(Format::Webp, "animation endommagée"));
  WebPAnimInfo info{};
  uint8_t* frame = nullptr;
  int timestamp = 0;
  CoreResult<Image> result = fail(bad(Format::Webp, "animation endommagée"));
  if (WebPAnimDecoderGetInfo(dec, &info) && info.canvas_width == img.width &&
      info.canvas_height == img.height && WebPAnimDecoderHasMoreFrames(dec) &&
      WebPAnimDecoderGetNext(dec, &frame, &timestamp) && frame) {
    img.pixels.assign(frame, frame + size_t(img.width) * img.height * 4);
    result = std::move(img);
  }
  WebPAnimDecoderDelete(dec);
  return result;
}

CoreResult<std::vector<uint8_t>> encode_webp(ImageView v) {
  if (v.width > WEBP_MAX_DIMENSION || v.height > WEBP_MAX_DIMENSION)
    return fail(
        CoreError::image(fmt::format("WebP : {} pixels de côté au plus", WEBP_MAX_DIMENSION)));
  uint8_t* out = nullptr;
  const int stride = int(v.width * v.channels);
  // Lossless: pages are pixel art, whose exact colours matter.
  const size_t n =
      v.channels == 4
          ? WebPEncodeLosslessRGBA(v.pixels.data(), int(v.width), int(v.height), stride, &out)
          : WebPEncodeLosslessRGB(v.pixels.data(), int(v.width), int(v.height), stride, &out);
  if (n == 0 || !out) {
    WebPFree(out);
    return fail(CoreError::image("WebP : échec de l'encodage"));
  }
  std::vector<uint8_t> bytes(out, out + n);
  WebPFree(out);
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// TIFF, through a memory stream; errors come to a per-handle handler, never to stderr.

struct TiffStream {
  Bytes in;
  std::vector<uint8_t>* out = nullptr;
  uint64_t pos = 0;
  char message[200] = {};
};

tmsize_t tiff_on_read(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<TiffStream*>(h);
  const uint64_t size = s->out ? s->out->size() : s->in.size();
  const uint8_t* base = s->out ? s->out->data() : s->in.data();
  if (n <= 0 || s->pos >= size) return 0;
  const uint64_t k = std::min<uint64_t>(uint64_t(n), size - s->pos);
  std::memcpy(buf, base + s->pos, k);
  s->pos += k;
  return tmsize_t(k);
}
tmsize_t tiff_on_write(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<TiffStream*>(h);
  if (!s->out || n < 0) return -1;
  try {
    if (s->pos + uint64_t(n) > s->out->size()) s->out->resize(s->pos + uint64_t(n));
  } catch (...) {
    return -1;
  }
  std::memcpy(s->out->data() + s->pos, buf, size_t(n));
  s->pos += uint64_t(n);
  return n;
}
toff_t tiff_on_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffStream*>(h);
  const uint64_t size = s->out ? s->out->size() : s->in.size();
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? size : 0;
  s->pos = base + off;
  return s->pos;
}
int tiff_on_close(thandle_t) { return 0; }
toff_t tiff_on_size(thandle_t h) {
  auto* s = static_cast<TiffStream*>(h);
  return s->out ? s->out->size() : s->in.size();
}
int tiff_on_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_on_unmap(thandle_t, void*, toff_t) {}

int tiff_on_error(TIFF*, void* user, const char* module, const char* format, va_list ap) {
  auto* s = static_cast<TiffStream*>(user);
  if (s->message[0] == 0) {
    char text[160];
    std::vsnprintf(text, sizeof text, format, ap);
    std::snprintf(s->message, sizeof s->message, "%s%s%s", module ? module : "",
                  module ? " : " : "", text);
  }
  return 1;
}
int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffHandle {
  TIFF* tif = nullptr;
  TIFFOpenOptions* opts = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
    if (opts) TIFFOpenOptionsFree(opts);
  }
};

bool tiff_open(TiffHandle* h, TiffStream* s, const char* mode, uint64_t max_alloc) {
  h->opts = TIFFOpenOptionsAlloc();
  if (!h->opts) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(h->opts, tiff_on_error, s);
  TIFFOpenOptionsSetWarningHandlerExtR(h->opts, tiff_on_warning, s);
  TIFFOpenOptionsSetMaxSingleMemAlloc(h->opts, tmsize_t(max_alloc));
  h->tif = TIFFClientOpenExt("image", mode, s, tiff_on_read, tiff_on_write, tiff_on_seek,
                             tiff_on_close, tiff_on_size, tiff_on_map, tiff_on_unmap, h->opts);
  return h->tif != nullptr;
}

void unpremultiply(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint32_t a = rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      rgba[i + c] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (rgba[i + c] * 255u + a / 2) / a));
  }
}

CoreResult<Image> decode_tiff(Bytes bytes, uint64_t max_pixels) {
  TiffStream s;
  s.in = bytes;
  TiffHandle h;
  // libtiff's own buffers (one strip, one tile) stay within what a picture of the budget needs.
  const uint64_t max_alloc =
      std::max<uint64_t>(64ull << 20, std::min<uint64_t>(max_pixels, kMaxPixels) * 8);
  if (!tiff_open(&h, &s, "rm", max_alloc))
    return fail(bad(Format::Tiff, s.message[0] ? s.message : "en-tête invalide"));
  TIFF* tif = h.tif;
  uint32_t w = 0, ht = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &ht))
    return fail(bad(Format::Tiff, "dimensions absentes"));
  if (auto ok = check_area(w, ht, max_pixels); !ok) return fail(ok.error());
  uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG, photometric = 0xffff, extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool assoc = extra_count >= 1 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  const uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
  uint16_t *map_r = nullptr, *map_g = nullptr, *map_b = nullptr;
  const bool small_bits = bps == 1 || bps == 2 || bps == 4 || bps == 8;
  const bool palette = photometric == PHOTOMETRIC_PALETTE && spp == 1 && small_bits &&
                       TIFFGetField(tif, TIFFTAG_COLORMAP, &map_r, &map_g, &map_b) && map_r &&
                       map_g && map_b;
  const bool packed = spp == 1 && small_bits && (palette || photometric == PHOTOMETRIC_MINISBLACK);
  const bool bytes8 = bps == 8 && planar == PLANARCONFIG_CONTIG &&
                      (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK) &&
                      (spp == colours || (spp == colours + 1 && extra_count == 1));
  const uint64_t row_bytes = (uint64_t(w) * spp * bps + 7) / 8;
  const bool plain =
      (packed || bytes8) && !TIFFIsTiled(tif) && uint64_t(TIFFScanlineSize64(tif)) == row_bytes;
  // Palette and grey levels of 1 to 8 bits, from their values to 8-bit colours.
  std::array<std::array<uint8_t, 3>, 256> lut{};
  if (plain && packed) {
    const uint32_t entries = 1u << bps;
    bool eight_bit = true;  // old writers stored 8-bit values in the 16-bit colour map
    for (uint32_t i = 0; palette && i < entries; ++i)
      eight_bit &= map_r[i] < 256 && map_g[i] < 256 && map_b[i] < 256;
    // The high byte, as libtiff takes it: right for writers that scale by 256 and by 257 alike.
    auto scale = [&](uint16_t v) { return uint8_t(eight_bit ? v : v >> 8); };
    for (uint32_t i = 0; i < entries; ++i) {
      const auto grey = uint8_t(i * 255 / (entries - 1));
      lut[i] = palette ? std::array{scale(map_r[i]), scale(map_g[i]), scale(map_b[i])}
                       : std::array{grey, grey, grey};
    }
  }
  Image img{w, ht, 4, {}};
  img.pixels.resize(size_t(w) * ht * 4);
  if (plain) {
    // Rows read as they are: exact colours, alpha left unassociated.
    std::vector<uint8_t> row(row_bytes);
    for (uint32_t y = 0; y < ht; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
        return fail(bad(Format::Tiff, s.message[0] ? s.message : "lignes illisibles"));
      uint8_t* out = img.pixels.data() + size_t(y) * w * 4;
      for (uint32_t x = 0; x < w; ++x, out += 4) {
        if (packed) {
          const uint64_t bit = uint64_t(x) * bps;
          const uint32_t v = (row[bit / 8] >> (8 - bps - bit % 8)) & ((1u << bps) - 1);
          out[0] = lut[v][0], out[1] = lut[v][1], out[2] = lut[v][2], out[3] = 255;
          continue;
        }
        const uint8_t* p = row.data() + size_t(x) * spp;
        out[0] = p[0];
        out[1] = colours == 3 ? p[1] : p[0];
        out[2] = colours == 3 ? p[2] : p[0];
        out[3] = spp > colours ? p[colours] : 255;
      }
    }
    if (assoc) unpremultiply(img.pixels);
    return img;
  }
  char emsg[1024] = {};
  if (!TIFFRGBAImageOK(tif, emsg)) return fail(bad(Format::Tiff, emsg));
  TIFFRGBAImage rgba{};
  if (!TIFFRGBAImageBegin(&rgba, tif, 0, emsg)) return fail(bad(Format::Tiff, emsg));
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  std::vector<uint32_t> raster;
  bool ok = false;
  try {
    raster.resize(size_t(w) * ht);
    ok = TIFFRGBAImageGet(&rgba, raster.data(), w, ht) != 0;
  } catch (...) {
  }
  const bool has_alpha = rgba.alpha != 0;
  TIFFRGBAImageEnd(&rgba);
  if (!ok) return fail(bad(Format::Tiff, s.message[0] ? s.message : "pixels illisibles"));
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t p = raster[i];
    img.pixels[4 * i] = uint8_t(TIFFGetR(p));
    img.pixels[4 * i + 1] = uint8_t(TIFFGetG(p));
    img.pixels[4 * i + 2] = uint8_t(TIFFGetB(p));
    img.pixels[4 * i + 3] = uint8_t(TIFFGetA(p));
  }
  // libtiff hands alpha premultiplied whatever the file held.
  if (has_alpha) unpremultiply(img.pixels);
  return img;
}

CoreResult<std::vector<uint8_t>> encode_tiff(ImageView v) {
  std::vector<uint8_t> out;
  TiffStream s;
  s.out = &out;
  {
    TiffHandle h;
    if (!tiff_open(&h, &s, "w", 256ull << 20))
      return fail(
          CoreError::image(fmt::format("TIFF : {}", s.message[0] ? s.message : "ouverture")));
    TIFF* tif = h.tif;
    const uint16_t spp = uint16_t(v.channels);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, v.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, v.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (spp == 4) {
      const uint16_t kinds[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    const size_t stride = size_t(v.width) * v.channels;
    std::vector<uint8_t> row(stride);  // the predictor may rewrite the row it is given
    for (uint32_t y = 0; y < v.height; ++y) {
      std::memcpy(row.data(), v.pixels.data() + y * stride, stride);
      if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
        return fail(
            CoreError::image(fmt::format("TIFF : {}", s.message[0] ? s.message : "écriture")));
    }
    if (!TIFFWriteDirectory(tif))
      return fail(
          CoreError::image(fmt::format("TIFF : {}", s.message[0] ? s.message : "écriture")));
  }
  if (s.message[0]) return fail(CoreError::image(fmt::format("TIFF : {}", s.message)));
  return out;
}

// ---------------------------------------------------------------------------------------------
// QOI, BMP and TGA

CoreResult<Image> decode_qoi(Bytes bytes, uint64_t max_pixels) {
  if (bytes.size() < 22) return fail(bad(Format::Qoi, "données tronquées"));
  if (auto ok = check_area(be32(&bytes[4]), be32(&bytes[8]), max_pixels); !ok)
    return fail(ok.error());
  if (bytes.size() > 0x7fffffff) return fail(bad(Format::Qoi, "fichier trop gros"));
  qoi_desc desc{};
  void* p = qoi_decode(bytes.data(), int(bytes.size()), &desc, 4);
  if (!p) return fail(bad(Format::Qoi, "en-tête invalide"));
  Image img{desc.width, desc.height, 4, {}};
  const auto* b = static_cast<const uint8_t*>(p);
  img.pixels.assign(b, b + size_t(desc.width) * desc.height * 4);
  std::free(p);
  return img;
}

CoreResult<std::vector<uint8_t>> encode_qoi(ImageView v) {
  const qoi_desc desc{v.width, v.height, static_cast<unsigned char>(v.channels), QOI_SRGB};
  int n = 0;
  void* p = qoi_encode(v.pixels.data(), &desc, &n);
  if (!p || n <= 0) {
    std::free(p);
    return fail(CoreError::image("QOI : échec de l'encodage"));
  }
  const auto* b = static_cast<const uint8_t*>(p);
  std::vector<uint8_t> bytes(b, b + n);
  std::free(p);
  return bytes;
}

CoreResult<Image> decode_stb(Bytes bytes, Format format, uint64_t max_pixels) {
  if (bytes.size() > 0x7fffffff) return fail(bad(format, "fichier trop gros"));
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp))
    return fail(bad(format, stbi_failure_reason() ? stbi_failure_reason() : "en-tête invalide"));
  if (auto ok = check_area(uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0)), max_pixels); !ok)
    return fail(ok.error());
  stbi_uc* p = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp, 4);
  if (!p)
    return fail(bad(format, stbi_failure_reason() ? stbi_failure_reason() : "pixels illisibles"));
  Image img{uint32_t(w), uint32_t(h), 4, {}};
  img.pixels.assign(p, p + size_t(w) * size_t(h) * 4);
  stbi_image_free(p);
  return img;
}

void stb_on_write(void* context, void* data, int size) {
  auto* out = static_cast<std::pair<std::vector<uint8_t>*, bool>*>(context);
  if (!out->second || size < 0 || !append(out->first, data, size_t(size))) out->second = false;
}

CoreResult<std::vector<uint8_t>> encode_stb(ImageView v, Format format) {
  std::vector<uint8_t> bytes;
  std::pair<std::vector<uint8_t>*, bool> sink{&bytes, true};
  const int ok = format == Format::Bmp
                     ? stbi_write_bmp_to_func(stb_on_write, &sink, int(v.width), int(v.height),
                                              int(v.channels), v.pixels.data())
                     : stbi_write_tga_to_func(stb_on_write, &sink, int(v.width), int(v.height),
                                              int(v.channels), v.pixels.data());
  if (!ok || !sink.second)
    return fail(CoreError::image(fmt::format("{} : échec de l'encodage", format_name(format))));
  return bytes;
}

// TGA has no signature: a header whose fields all hold values the format allows.
bool looks_like_tga(Bytes b) {
  static constexpr std::string_view kFooter{"TRUEVISION-XFILE.\0", 18};
  if (b.size() >= 44 && std::memcmp(b.data() + b.size() - 18, kFooter.data(), 18) == 0) return true;
  if (b.size() < 18) return false;
  const uint8_t map_type = b[1], type = b[2], map_bits = b[7], bits = b[16];
  const uint16_t w = le16(&b[12]), h = le16(&b[14]);
  if (w == 0 || h == 0) return false;
  if (map_type == 1) {
    if (type != 1 && type != 9) return false;
    if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return false;
    if (le16(&b[5]) == 0) return false;
    return bits == 8 || bits == 16;
  }
  if (map_type != 0) return false;
  if (type == 3 || type == 11) return bits == 8 || bits == 16;
  if (type == 2 || type == 10) return bits == 15 || bits == 16 || bits == 24 || bits == 32;
  return false;
}

// ---------------------------------------------------------------------------------------------
// ICO: a directory of PNG or DIB entries; the largest entry is the picture.

CoreResult<Image> decode_dib(Bytes dib, uint64_t max_pixels) {
  if (dib.size() < 40) return fail(bad(Format::Ico, "entrée tronquée"));
  const uint32_t header = le32(&dib[0]);
  const int32_t iw = int32_t(le32(&dib[4])), ih = int32_t(le32(&dib[8]));
  const uint16_t bits = le16(&dib[14]);
  const uint32_t compression = le32(&dib[16]);
  uint32_t used = le32(&dib[32]);
  if (header < 40 || header > dib.size() || iw <= 0 || ih <= 0)
    return fail(bad(Format::Ico, "en-tête d'entrée invalide"));
  if (compression != 0 && !(compression == 3 && bits == 32))
    return fail(bad(Format::Ico, "compression d'entrée non gérée"));
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return fail(bad(Format::Ico, fmt::format("{} bits par pixel non gérés", bits)));
  const uint64_t w = uint64_t(iw), h = uint64_t(ih) / 2;  // the height counts the AND mask too
  if (auto ok = check_area(w, h, max_pixels); !ok) return fail(ok.error());
  uint64_t pos = header + (compression == 3 && header == 40 ? 12 : 0);
  std::array<std::array<uint8_t, 3>, 256> palette{};
  if (bits <= 8) {
    const uint32_t full = 1u << bits;
    if (used == 0 || used > full) used = full;
    if (pos + uint64_t(used) * 4 > dib.size()) return fail(bad(Format::Ico, "palette tronquée"));
    for (uint32_t i = 0; i < used; ++i)
      palette[i] = {dib[pos + 4 * i + 2], dib[pos + 4 * i + 1], dib[pos + 4 * i]};
    pos += uint64_t(used) * 4;
  }
  const uint64_t stride = (w * bits + 31) / 32 * 4;
  const uint64_t mask_stride = (w + 31) / 32 * 4;
  if (pos + stride * h > dib.size()) return fail(bad(Format::Ico, "pixels tronqués"));
  const bool has_mask = pos + stride * h + mask_stride * h <= dib.size();
  Image img{uint32_t(w), uint32_t(h), 4, {}};
  img.pixels.resize(w * h * 4);
  bool any_alpha = false;
  for (uint64_t y = 0; y < h; ++y) {
    const uint8_t* row = dib.data() + pos + (h - 1 - y) * stride;  // rows are stored bottom-up
    uint8_t* out = img.pixels.data() + y * w * 4;
    for (uint64_t x = 0; x < w; ++x, out += 4) {
      if (bits >= 24) {
        const uint8_t* p = row + x * (bits / 8);
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
        out[3] = bits == 32 ? p[3] : 255;
        any_alpha |= bits == 32 && p[3] != 0;
      } else {
        const uint64_t bit = x * bits;
        const uint32_t v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        out[0] = palette[v][0], out[1] = palette[v][1], out[2] = palette[v][2], out[3] = 255;
      }
    }
  }
  // The AND mask gives transparency, except to 32-bit entries that carry their own alpha.
  if (has_mask && !(bits == 32 && any_alpha)) {
    const uint8_t* mask = dib.data() + pos + stride * h;
    for (uint64_t y = 0; y < h; ++y) {
      const uint8_t* row = mask + (h - 1 - y) * mask_stride;
      for (uint64_t x = 0; x < w; ++x)
        img.pixels[(y * w + x) * 4 + 3] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  } else if (bits == 32 && !any_alpha) {
    for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
  }
  return img;
}

CoreResult<Image> decode_ico(Bytes bytes, uint64_t max_pixels) {
  if (bytes.size() < 6) return fail(bad(Format::Ico, "données tronquées"));
  const uint16_t count = le16(&bytes[4]);
  if (count == 0) return fail(bad(Format::Ico, "aucune entrée"));
  if (6 + uint64_t(count) * 16 > bytes.size()) return fail(bad(Format::Ico, "répertoire tronqué"));
  int best = -1;
  uint64_t best_area = 0;
  uint16_t best_bits = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = &bytes[6 + 16 * size_t(i)];
    const uint64_t area = uint64_t(e[0] ? e[0] : 256) * (e[1] ? e[1] : 256);
    const uint16_t bits = le16(e + 6);
    if (best < 0 || area > best_area || (area == best_area && bits > best_bits))
      best = i, best_area = area, best_bits = bits;
  }
  const uint8_t* e = &bytes[6 + 16 * size_t(best)];
  const uint64_t size = le32(e + 8), offset = le32(e + 12);
  if (offset > bytes.size() || size > bytes.size() - offset || size == 0)
    return fail(bad(Format::Ico, "entrée hors du fichier"));
  const Bytes entry = bytes.subspan(offset, size);
  if (starts_with(entry, "\x89PNG\r\n\x1a\n")) return decode_png(entry, max_pixels);
  return decode_dib(entry, max_pixels);
}

CoreResult<std::vector<uint8_t>> encode_ico(ImageView v) {
  if (v.width > 256 || v.height > 256)
    return fail(CoreError::image(
        fmt::format("ICO : 256 × 256 pixels au plus (l'image fait {} × {})", v.width, v.height)));
  auto png = encode_png_tuned(v, {6, PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY});
  if (!png) return fail(png.error());
  std::vector<uint8_t> out(22);
  auto put16 = [&](size_t at, uint32_t x) { out[at] = uint8_t(x), out[at + 1] = uint8_t(x >> 8); };
  auto put32 = [&](size_t at, uint32_t x) { put16(at, x & 0xffff), put16(at + 2, x >> 16); };
  put16(2, 1);  // icon
  put16(4, 1);  // one entry
  out[6] = uint8_t(v.width == 256 ? 0 : v.width);
  out[7] = uint8_t(v.height == 256 ? 0 : v.height);
  put16(10, 1);   // planes
  put16(12, 32);  // bits per pixel
  put32(14, uint32_t(png->size()));
  put32(18, 22);
  out.insert(out.end(), png->begin(), png->end());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Resampling

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}
double triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// The taps of one axis: output position o reads inputs first[o] .. first[o] + count[o] - 1 with
// weights[o * stride + k], normalised to a sum of 1.
struct Axis {
  std::vector<uint32_t> first, count;
  std::vector<float> weights;
  uint32_t stride = 0;
};

Axis make_axis(uint32_t in, uint32_t out, Filter filter) {
  const double radius = filter == Filter::Lanczos3 ? 3.0 : 1.0;
  const double scale = double(in) / double(out);
  const double widen = std::max(scale, 1.0);  // a reduction widens the kernel to filter it
  const double support = radius * widen;
  Axis a;
  a.stride = uint32_t(std::ceil(2 * support)) + 2;
  a.first.resize(out);
  a.count.resize(out);
  a.weights.assign(size_t(out) * a.stride, 0.0f);
  std::vector<double> w(a.stride);
  for (uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale;
    const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(centre - support)));
    const int64_t hi = std::min<int64_t>(in, int64_t(std::ceil(centre + support)));
    double sum = 0;
    uint32_t n = 0;
    for (int64_t i = lo; i < hi && n < a.stride; ++i, ++n) {
      const double x = (double(i) + 0.5 - centre) / widen;
      w[n] = filter == Filter::Lanczos3 ? lanczos3(x) : triangle(x);
      sum += w[n];
    }
    uint32_t start = 0;
    while (n > 1 && w[start] == 0.0) ++start, --n;
    while (n > 1 && w[start + n - 1] == 0.0) --n;
    a.first[o] = uint32_t(lo) + start;
    a.count[o] = n;
    for (uint32_t k = 0; k < n; ++k)
      a.weights[size_t(o) * a.stride + k] =
          sum != 0.0 ? float(w[start + k] / sum) : 1.0f / float(n);
  }
  return a;
}

uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;  // NaN as well
  if (v >= 255.0f) return 255;
  return uint8_t(v + 0.5f);
}

bool fully_opaque(ImageView v) {
  if (v.channels != 4) return true;
  for (size_t i = 3; i < v.pixels.size(); i += 4)
    if (v.pixels[i] != 255) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Colour reduction for the GIF writer.

struct Reduced {
  std::vector<GifColorType> colors;
  int transparent = -1;
};

// Exact palette when the frame holds at most 256 colours (alpha 0 counting as one); false when it
// holds more, indices then unfinished.
bool exact_palette(ImageView v, std::vector<uint8_t>& indices, Reduced& r) {
  std::array<uint32_t, 1024> keys{};  // 0 = empty slot, else rgb + 1
  std::array<uint8_t, 1024> slots{};
  const size_t n = size_t(v.width) * v.height;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = v.pixels.data() + i * v.channels;
    if (v.channels == 4 && p[3] == 0) {
      if (r.transparent < 0) {
        if (r.colors.size() == 256) return false;
        r.transparent = int(r.colors.size());
        r.colors.push_back({0, 0, 0});
      }
      indices[i] = uint8_t(r.transparent);
      continue;
    }
    const uint32_t key = (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) + 1;
    uint32_t h = (key * 2654435761u) >> 22;
    while (keys[h] != 0 && keys[h] != key) h = (h + 1) & 1023;
    if (keys[h] == 0) {
      if (r.colors.size() == 256) return false;
      keys[h] = key;
      slots[h] = uint8_t(r.colors.size());
      r.colors.push_back({p[0], p[1], p[2]});
    }
    indices[i] = slots[h];
  }
  return true;
}

// Median cut over a 5-bit-per-channel histogram: the box with the largest squared error is split
// at the weighted median of its widest channel until the palette is full.
void median_cut(ImageView v, std::vector<uint8_t>& indices, Reduced& r) {
  const size_t n = size_t(v.width) * v.height;
  struct Bin {
    uint64_t count = 0, sum[3] = {0, 0, 0};
  };
  std::vector<Bin> hist(32768);
  bool any_transparent = false;
  auto bin_of = [](const uint8_t* p) { return (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3); };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = v.pixels.data() + i * v.channels;
    if (v.channels == 4 && p[3] == 0) {
      any_transparent = true;
      continue;
    }
    Bin& b = hist[bin_of(p)];
    ++b.count;
    b.sum[0] += p[0], b.sum[1] += p[1], b.sum[2] += p[2];
  }
  struct Entry {
    uint32_t bin;
    uint64_t count;
    float mean[3];
  };
  std::vector<Entry> entries;
  for (uint32_t k = 0; k < hist.size(); ++k)
    if (hist[k].count)
      entries.push_back({k,
                         hist[k].count,
                         {float(double(hist[k].sum[0]) / hist[k].count),
                          float(double(hist[k].sum[1]) / hist[k].count),
                          float(double(hist[k].sum[2]) / hist[k].count)}});
  struct Box {
    size_t begin, end;
    double error;
    int channel;
    double mean[3];
  };
  auto measure = [&](size_t begin, size_t end) {
    Box b{begin, end, 0, 0, {0, 0, 0}};
    double total = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
      const double c = double(entries[i].count);
      total += c;
      for (int ch = 0; ch < 3; ++ch) {
        sum[ch] += c * entries[i].mean[ch];
        sq[ch] += c * entries[i].mean[ch] * entries[i].mean[ch];
      }
    }
    double widest = -1;
    for (int ch = 0; ch < 3; ++ch) {
      b.mean[ch] = total > 0 ? sum[ch] / total : 0;
      const double err = sq[ch] - sum[ch] * b.mean[ch];
      b.error += err;
      if (err > widest) widest = err, b.channel = ch;
    }
    return b;
  };
  const size_t limit = any_transparent ? 255 : 256;
  std::vector<Box> boxes{measure(0, entries.size())};
  while (boxes.size() < limit) {
    size_t pick = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].end - boxes[i].begin >= 2 &&
          (pick == boxes.size() || boxes[i].error > boxes[pick].error))
        pick = i;
    if (pick == boxes.size()) break;
    const Box b = boxes[pick];
    const int ch = b.channel;
    std::sort(entries.begin() + b.begin, entries.begin() + b.end,
              [ch](const Entry& x, const Entry& y) { return x.mean[ch] < y.mean[ch]; });
    uint64_t total = 0, acc = 0;
    for (size_t i = b.begin; i < b.end; ++i) total += entries[i].count;
    size_t split = b.begin + 1;
    for (size_t i = b.begin; i + 1 < b.end; ++i) {
      acc += entries[i].count;
      split = i + 1;
      if (2 * acc >= total) break;
    }
    boxes[pick] = measure(b.begin, split);
    boxes.push_back(measure(split, b.end));
  }
  for (const Box& b : boxes)
    r.colors.push_back(
        {to_byte(float(b.mean[0])), to_byte(float(b.mean[1])), to_byte(float(b.mean[2]))});
  std::vector<uint8_t> lut(32768, 0);
  for (const Entry& e : entries) {
    int best = 0;
    float best_d = 1e30f;
    for (size_t k = 0; k < r.colors.size(); ++k) {
      const float dr = e.mean[0] - r.colors[k].Red, dg = e.mean[1] - r.colors[k].Green,
                  db = e.mean[2] - r.colors[k].Blue;
      const float d = dr * dr + dg * dg + db * db;
      if (d < best_d) best_d = d, best = int(k);
    }
    lut[e.bin] = uint8_t(best);
  }
  if (any_transparent) {
    r.transparent = int(r.colors.size());
    r.colors.push_back({0, 0, 0});
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = v.pixels.data() + i * v.channels;
    indices[i] = v.channels == 4 && p[3] == 0 ? uint8_t(r.transparent) : lut[bin_of(p)];
  }
}

Reduced reduce_colors(ImageView v, std::vector<uint8_t>& indices) {
  Reduced r;
  if (exact_palette(v, indices, r)) return r;
  r = {};
  median_cut(v, indices, r);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string_view format_name(Format format) {
  switch (format) {
    case Format::Png:
      return "PNG";
    case Format::Jpeg:
      return "JPEG";
    case Format::Gif:
      return "GIF";
    case Format::Bmp:
      return "BMP";
    case Format::Tiff:
      return "TIFF";
    case Format::Webp:
      return "WebP";
    case Format::Qoi:
      return "QOI";
    case Format::Tga:
      return "TGA";
    case Format::Ico:
      return "ICO";
  }
  return "?";
}

std::optional<Format> sniff(std::span<const uint8_t> b) {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return Format::Png;
  if (starts_with(b, "\xff\xd8\xff")) return Format::Jpeg;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return Format::Gif;
  if (b.size() >= 12 && starts_with(b, "RIFF") && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return Format::Webp;
  if (starts_with(b, std::string_view("II*\0", 4)) ||
      starts_with(b, std::string_view("MM\0*", 4)) ||
      starts_with(b, std::string_view("II+\0", 4)) || starts_with(b, std::string_view("MM\0+", 4)))
    return Format::Tiff;
  if (starts_with(b, "qoif")) return Format::Qoi;
  if (starts_with(b, "BM")) return Format::Bmp;
  if (b.size() >= 6 && starts_with(b, std::string_view("\0\0\1\0", 4)) && le16(&b[4]) != 0)
    return Format::Ico;
  if (looks_like_tga(b)) return Format::Tga;
  return std::nullopt;
}

CoreResult<Image> decode(std::span<const uint8_t> bytes, uint64_t max_pixels) {
  return guarded([&]() -> CoreResult<Image> {
    const auto format = sniff(bytes);
    if (!format) return fail(CoreError::image("format d'image non reconnu"));
    switch (*format) {
      case Format::Png:
        return decode_png(bytes, max_pixels);
      case Format::Jpeg:
        return decode_jpeg(bytes, max_pixels);
      case Format::Gif:
        return decode_gif(bytes, max_pixels);
      case Format::Webp:
        return decode_webp(bytes, max_pixels);
      case Format::Tiff:
        return decode_tiff(bytes, max_pixels);
      case Format::Qoi:
        return decode_qoi(bytes, max_pixels);
      case Format::Ico:
        return decode_ico(bytes, max_pixels);
      case Format::Bmp:
      case Format::Tga:
        return decode_stb(bytes, *format, max_pixels);
    }
    return fail(CoreError::image("format d'image non reconnu"));
  });
}

CoreResult<Image> decode_file(const std::string& path, uint64_t max_pixels) {
  return guarded([&]() -> CoreResult<Image> {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
      return fail(CoreError::image(fmt::format("lecture impossible : {}", system_text(errno))));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    int err = 0;
    for (;;) {
      const size_t n = std::fread(chunk, 1, sizeof chunk, f);
      if (n > 0) {
        if (bytes.size() + n > (4ull << 30)) {
          std::fclose(f);
          return fail(CoreError::image("fichier trop gros (4 Gio au plus)"));
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
      }
      if (n < sizeof chunk) {
        if (std::ferror(f)) err = errno ? errno : EIO;
        break;
      }
    }
    std::fclose(f);
    if (err)
      return fail(CoreError::image(fmt::format("lecture impossible : {}", system_text(err))));
    return decode(bytes, max_pixels);
  });
}

Image to_rgb(ImageView v) {
  if (!check_view(v)) return {};
  if (v.channels == 3) return Image{v.width, v.height, 3, {v.pixels.begin(), v.pixels.end()}};
  const size_t n = size_t(v.width) * v.height;
  Image out{v.width, v.height, 3, std::vector<uint8_t>(n * 3)};
  for (size_t i = 0; i < n; ++i) std::memcpy(&out.pixels[3 * i], &v.pixels[4 * i], 3);
  return out;
}

Image to_rgba(ImageView v) {
  if (!check_view(v)) return {};
  if (v.channels == 4) return Image{v.width, v.height, 4, {v.pixels.begin(), v.pixels.end()}};
  const size_t n = size_t(v.width) * v.height;
  Image out{v.width, v.height, 4, std::vector<uint8_t>(n * 4)};
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(&out.pixels[4 * i], &v.pixels[3 * i], 3);
    out.pixels[4 * i + 3] = 255;
  }
  return out;
}

std::vector<uint32_t> to_words(ImageView v) {
  if (!check_view(v)) return {};
  std::vector<uint32_t> words(size_t(v.width) * v.height);
  const size_t n = words.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = v.pixels.data() + i * v.channels;
    words[i] = color::rgba(p[0], p[1], p[2], v.channels == 4 ? p[3] : 255);
  }
  return words;
}

Image from_words(uint32_t width, uint32_t height, std::span<const uint32_t> words) {
  if (uint64_t(width) * height != words.size()) return {};
  Image out{width, height, 4, {}};
  out.pixels.resize(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t w = words[i];
    out.pixels[4 * i] = color::red(w);
    out.pixels[4 * i + 1] = color::green(w);
    out.pixels[4 * i + 2] = color::blue(w);
    out.pixels[4 * i + 3] = color::alpha(w);
  }
  return out;
}

std::string extension_of(std::string_view path) {
  // The last component that is neither empty nor "."; ".." has no name.
  std::string_view name;
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view part = path.substr(begin, end - begin);
    if (!part.empty() && part != ".") {
      name = part;
      break;
    }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  if (name.empty() || name == ".." || !utf8::valid(name)) return {};
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

std::optional<Format> format_for_extension(std::string_view extension) {
  std::string e(extension);
  for (char& c : e) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (e == "png") return Format::Png;
  if (e == "jpg" || e == "jpeg") return Format::Jpeg;
  if (e == "bmp") return Format::Bmp;
  if (e == "gif") return Format::Gif;
  if (e == "tif" || e == "tiff") return Format::Tiff;
  if (e == "qoi") return Format::Qoi;
  if (e == "tga") return Format::Tga;
  if (e == "ico") return Format::Ico;
  if (e == "webp") return Format::Webp;
  return std::nullopt;
}

CoreResult<std::vector<uint8_t>> encode(ImageView v, Format format) {
  return guarded([&]() -> CoreResult<std::vector<uint8_t>> {
    if (auto ok = check_view(v); !ok) return fail(ok.error());
    switch (format) {
      case Format::Png:
        return encode_png_tuned(v, {6, PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY});
      case Format::Jpeg:
        return encode_jpeg(v);
      case Format::Gif: {
        std::vector<uint8_t> bytes;
        auto writer = GifWriter::create_in_memory(&bytes, false);
        if (!writer) return fail(writer.error());
        if (auto ok = writer->add_frame(v, Delay{}); !ok) return fail(ok.error());
        if (auto ok = writer->finish(); !ok) return fail(ok.error());
        return bytes;
      }
      case Format::Bmp:
      case Format::Tga:
        return encode_stb(v, format);
      case Format::Tiff:
        return encode_tiff(v);
      case Format::Webp:
        return encode_webp(v);
      case Format::Qoi:
        return encode_qoi(v);
      case Format::Ico:
        return encode_ico(v);
    }
    return fail(CoreError::image("format inconnu"));
  });
}

CoreResult<void> save_file(ImageView v, const std::string& path) {
  return guarded([&]() -> CoreResult<void> {
    const std::string ext = extension_of(path);
    const auto format = format_for_extension(ext);
    if (!format)
      return fail(CoreError::image(
          ext.empty() ? std::string("aucune extension de fichier : format d'image inconnu")
                      : fmt::format("extension « {} » : aucun encodeur d'image", ext)));
    auto bytes = encode(v, *format);
    if (!bytes) return fail(bytes.error());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
      return fail(CoreError::image(fmt::format("écriture impossible : {}", system_text(errno))));
    const bool written = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
    const int err = written ? 0 : (errno ? errno : EIO);
    if (std::fclose(f) != 0 && written)
      return fail(CoreError::image(fmt::format("écriture impossible : {}", system_text(errno))));
    if (!written)
      return fail(CoreError::image(fmt::format("écriture impossible : {}", system_text(err))));
    return {};
  });
}

// Measured on 4096 x 4096 pages: zlib level 1 on the Up filter is the fastest of the settings
// tried on flat pages and on photographs alike, for files 2 to 3 times the default size.
constexpr PngTuning kFastPng{1, PNG_FILTER_UP, Z_DEFAULT_STRATEGY};

CoreResult<std::vector<uint8_t>> encode_png_fast(ImageView v) {
  return encode_png_tuned(v, kFastPng);
}

CoreResult<std::vector<uint8_t>> encode_png_fast(uint32_t width, uint32_t height, uint32_t channels,
                                                 const RowSource& row) {
  return encode_png_rows(width, height, channels, row, kFastPng);
}

CoreResult<Image> resize(ImageView v, uint32_t width, uint32_t height, Filter filter) {
  return guarded([&]() -> CoreResult<Image> {
    if (auto ok = check_view(v); !ok) return fail(ok.error());
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    constexpr uint32_t kMaxSide = 1u << 20;
    if (width > kMaxSide || height > kMaxSide || uint64_t(width) * height > kMaxPixels)
      return fail(CoreError::image(
          fmt::format("redimensionnement vers {} × {} refusé : {} pixels et {} de côté au plus",
                      width, height, kMaxPixels, kMaxSide)));
    const Axis ax = make_axis(v.width, width, filter);
    const Axis ay = make_axis(v.height, height, filter);
    const uint32_t c = v.channels;
    const bool premultiply = !fully_opaque(v);
    Image out{width, height, c, {}};
    out.pixels.resize(size_t(width) * height * c);
    const size_t in_stride = size_t(v.width) * c;
    std::vector<float> column(in_stride);  // one output row resampled vertically, input width
    for (uint32_t oy = 0; oy < height; ++oy) {
      std::fill(column.begin(), column.end(), 0.0f);
      const float* wy = &ay.weights[size_t(oy) * ay.stride];
      for (uint32_t k = 0; k < ay.count[oy]; ++k) {
        const float w = wy[k];
        const uint8_t* src = v.pixels.data() + size_t(ay.first[oy] + k) * in_stride;
        if (premultiply) {
          for (size_t x = 0; x < in_stride; x += 4) {
            const float wa = w * float(src[x + 3]);
            column[x] += wa * float(src[x]);
            column[x + 1] += wa * float(src[x + 1]);
            column[x + 2] += wa * float(src[x + 2]);
            column[x + 3] += wa;
          }
        } else {
          for (size_t x = 0; x < in_stride; ++x) column[x] += w * float(src[x]);
        }
      }
      uint8_t* dst = out.pixels.data() + size_t(oy) * width * c;
      for (uint32_t ox = 0; ox < width; ++ox, dst += c) {
        const float* wx = &ax.weights[size_t(ox) * ax.stride];
        const float* col = column.data() + size_t(ax.first[ox]) * c;
        float acc[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < ax.count[ox]; ++k, col += c)
          for (uint32_t ch = 0; ch < c; ++ch) acc[ch] += wx[k] * col[ch];
        if (premultiply) {
          // Colours were weighted by alpha (0..255): dividing by the summed alpha undoes it.
          const float a = acc[3];
          for (int ch = 0; ch < 3; ++ch) dst[ch] = a > 0.0f ? to_byte(acc[ch] / a) : 0;
          dst[3] = to_byte(a);
        } else {
          for (uint32_t ch = 0; ch < c; ++ch) dst[ch] = to_byte(acc[ch]);
        }
      }
    }
    return out;
  });
}

// ---------------------------------------------------------------------------------------------
// The GIF writer

Delay Delay::from_numer_denom_ms(uint32_t numer, uint32_t denom) {
  if (denom == 0) denom = 1;
  const uint32_t g = std::gcd(numer, denom);
  return g ? Delay{numer / g, denom / g} : Delay{0, 1};
}

uint16_t Delay::centiseconds() const {
  const uint64_t d = denom ? denom : 1;
  const uint64_t cs = (uint64_t(numer_ms) + 5 * d) / (10 * d);
  return uint16_t(std::min<uint64_t>(cs, 65535));
}

struct GifWriter::State {
  std::FILE* file = nullptr;
  std::vector<uint8_t>* memory = nullptr;
  GifFileType* gif = nullptr;
  bool repeat_forever = true;
  bool finished = false;
  int write_errno = 0;
  uint32_t screen_w = 0, screen_h = 0;
  uint32_t frames = 0;
  std::vector<uint8_t> indices;

  ~State() {
    int err = 0;
    if (gif) EGifCloseFile(gif, &err);
    if (file) std::fclose(file);
  }

  CoreError error() const {
    if (write_errno)
      return CoreError::image(fmt::format("GIF : écriture : {}", system_text(write_errno)));
    return CoreError::image(
        fmt::format("GIF : {}", gif_text(gif ? gif->Error : E_GIF_ERR_WRITE_FAILED)));
  }

  CoreResult<void> begin(uint32_t w, uint32_t h) {
    screen_w = w, screen_h = h;
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, int(w), int(h), 8, 0, nullptr) == GIF_ERROR) return fail(error());
    if (repeat_forever) {
      static const GifByteType kLoop[3] = {1, 0, 0};  // sub-block 1, loop count 0 = forever
      if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
          EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
          EGifPutExtensionBlock(gif, 3, kLoop) == GIF_ERROR ||
          EGifPutExtensionTrailer(gif) == GIF_ERROR)
        return fail(error());
    }
    return {};
  }

  CoreResult<void> write_frame(uint32_t w, uint32_t h, const GifColorType* colors, size_t count,
                               int transparent, Delay delay) {
    if (finished) return fail(CoreError::image("GIF : déjà terminé"));
    if (w > 65535 || h > 65535) return fail(CoreError::image("GIF : 65535 pixels de côté au plus"));
    if (frames == 0) {
      if (auto ok = begin(w, h); !ok) return ok;
    } else if (w > screen_w || h > screen_h) {
      return fail(CoreError::image(
          fmt::format("GIF : image de {} × {} plus grande que l'animation ({} × {})", w, h,
                      screen_w, screen_h)));
    }
    int size = 2;
    while (size_t(size) < count) size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    if (!map) return fail(CoreError::image("GIF : mémoire épuisée"));
    for (int i = 0; i < size; ++i)
      map->Colors[i] = size_t(i) < count ? colors[i] : GifColorType{0, 0, 0};
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_BACKGROUND;  // transparent pixels never show the frame before
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay.centiseconds();
    gcb.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, int(w), int(h), false, map) != GIF_ERROR;
    GifFreeMapObject(map);
    for (uint32_t y = 0; ok && y < h; ++y)
      ok = EGifPutLine(gif, indices.data() + size_t(y) * w, int(w)) != GIF_ERROR;
    if (!ok) return fail(error());
    ++frames;
    return {};
  }
};

namespace {
int gif_on_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* st = static_cast<GifWriter::State*>(gif->UserData);
  if (n <= 0) return 0;
  if (st->memory) return append(st->memory, data, size_t(n)) ? n : 0;
  if (std::fwrite(data, 1, size_t(n), st->file) != size_t(n)) {
    st->write_errno = errno ? errno : EIO;
    return 0;
  }
  return n;
}
}  // namespace

GifWriter::GifWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
GifWriter::GifWriter(GifWriter&&) noexcept = default;
GifWriter& GifWriter::operator=(GifWriter&&) noexcept = default;
GifWriter::~GifWriter() {
  if (state_ && !state_->finished) (void)finish();
}

CoreResult<GifWriter> GifWriter::open(std::unique_ptr<State> st) {
  int err = 0;
  st->gif = EGifOpen(st.get(), gif_on_write, &err);
  if (!st->gif) return fail(CoreError::image(fmt::format("GIF : {}", gif_text(err))));
  return GifWriter(std::move(st));
}

CoreResult<GifWriter> GifWriter::create(const std::string& path, bool repeat_forever) {
  auto st = std::make_unique<State>();
  st->repeat_forever = repeat_forever;
  st->file = std::fopen(path.c_str(), "wb");
  if (!st->file) return fail(CoreError::io(system_text(errno)));
  return open(std::move(st));
}

CoreResult<GifWriter> GifWriter::create_in_memory(std::vector<uint8_t>* out, bool repeat_forever) {
  auto st = std::make_unique<State>();
  st->repeat_forever = repeat_forever;
  st->memory = out;
  return open(std::move(st));
}

CoreResult<void> GifWriter::add_frame(ImageView rgba, Delay delay) {
  return guarded([&]() -> CoreResult<void> {
    if (auto ok = check_view(rgba); !ok) return ok;
    State& st = *state_;
    st.indices.resize(size_t(rgba.width) * rgba.height);
    const Reduced r = reduce_colors(rgba, st.indices);
    return st.write_frame(rgba.width, rgba.height, r.colors.data(), r.colors.size(), r.transparent,
                          delay);
  });
}

CoreResult<void> GifWriter::add_indexed_frame(uint32_t width, uint32_t height,
                                              std::span<const uint8_t> registers,
                                              const Palette& palette, Delay delay) {
  return guarded([&]() -> CoreResult<void> {
    if (auto ok = check_picture_size(width, height, 1, registers.size(), CoreError::Kind::Image);
        !ok)
      return ok;
    State& st = *state_;
    st.indices.assign(registers.begin(), registers.end());
    const uint8_t top = *std::max_element(registers.begin(), registers.end());
    std::array<GifColorType, 256> colors{};
    for (int i = 0; i <= top; ++i)
      colors[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    return st.write_frame(width, height, colors.data(), size_t(top) + 1, -1, delay);
  });
}

CoreResult<void> GifWriter::finish() {
  State& st = *state_;
  if (st.finished) return {};
  st.finished = true;
  CoreResult<void> result;
  if (st.frames == 0) {
    if (auto ok = st.begin(1, 1); !ok) result = ok;  // a GIF of no image still needs its screen
  }
  int err = 0;
  const int closed = EGifCloseFile(st.gif, &err);
  st.gif = nullptr;
  if (closed == GIF_ERROR && result)
    result = fail(st.write_errno ? st.error()
                                 : CoreError::image(fmt::format("GIF : {}", gif_text(err))));
  if (st.file) {
    if (std::fclose(st.file) != 0 && result)
      result = fail(CoreError::image(fmt::format("GIF : écriture : {}", system_text(errno))));
    st.file = nullptr;
  }
  return result;
}

uint32_t GifWriter::frame_count() const { return state_ ? state_->frames : 0; }

}  // namespace pixoria::codec
