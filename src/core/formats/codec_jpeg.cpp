// JPEG. The error manager ends in a longjmp, as for libpng; progressive files are held to a
// bounded number of scans so that a small file cannot keep the decoder busy for minutes.
#include <fmt/format.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/formats/codec_parts.hpp"

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace pixoria::codec::detail {

namespace {

// Ceiling on input_scan_number, checked by the progress monitor.
constexpr int kMaxJpegScans = 500;

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's error_exit must not return. The message is formatted into the shared buffer and
// control jumps back to the setjmp of whichever function made the failing call.
void jpeg_on_error(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}
void jpeg_on_message(j_common_ptr) {}
// Called by libjpeg as decoding advances. Past the scan ceiling it ends the decode the same way a
// library error does.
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

// Each libjpeg step sets its own setjmp, because a longjmp may only return into a frame that is
// still live. This one covers creation, source setup and header parsing.
bool jpeg_read_head(JpegReader* r, Bytes bytes) {
  r->cinfo.err = jpeg_std_error(&r->err.pub);
  r->err.pub.error_exit = jpeg_on_error;
  r->err.pub.output_message = jpeg_on_message;
  if (setjmp(r->err.jump)) return false;
  jpeg_create_decompress(&r->cinfo);
  r->progress.progress_monitor = jpeg_on_progress;
  r->cinfo.progress = &r->progress;
  // The bytes are read in place, so they must outlive the reader.
  jpeg_mem_src(&r->cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&r->cinfo, TRUE);
  return true;
}

// out must hold image_width × image_height × 4 bytes; the check after start refuses any output
// layout that would not fit it.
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

}  // namespace

CoreResult<Image> decode_jpeg(Bytes bytes, uint64_t max_pixels) {
  // jpeg_mem_src takes an unsigned long, which can be 32 bits wide.
  if (bytes.size() > 0xffffffffu) return fail(bad(Format::Jpeg, "fichier trop gros"));
  JpegReader r;
  if (!jpeg_read_head(&r, bytes)) return fail(bad(Format::Jpeg, r.err.message));
  const uint32_t w = r.cinfo.image_width, h = r.cinfo.image_height;
  if (auto ok = check_area(w, h, max_pixels); !ok) return fail(ok.error());
  // YCCK is also requested as CMYK output and goes through the same conversion.
  const bool cmyk = r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK;
  const bool inverted = r.cinfo.saw_Adobe_marker;
  Image img{w, h, 4, {}};
  img.pixels.resize(size_t(w) * h * 4);
  if (!jpeg_read_pixels(&r, img.pixels.data(), cmyk)) return fail(bad(Format::Jpeg, r.err.message));
  if (cmyk) {
    // Adobe writes CMYK inverted (255 = no ink); others store ink amounts.
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
      uint8_t* p = &img.pixels[i];
      // Multiplies each inverted ink by inverted black: c = 255 and k = 128 give (255 × 128 + 127)
      // / 255 = 128.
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

namespace {

// buffer is allocated through libjpeg's memory destination and freed here with std::free.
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

// Encodes at quality 90. With four channels, JCS_EXT_RGBX skips the fourth byte, so alpha is
// dropped.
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

}  // namespace

CoreResult<std::vector<uint8_t>> encode_jpeg(ImageView v) {
  if (v.width > JPEG_MAX_DIMENSION || v.height > JPEG_MAX_DIMENSION)
    return fail(
        CoreError::image(fmt::format("JPEG : {} pixels de côté au plus", JPEG_MAX_DIMENSION)));
  JpegWriter wr;
  if (!jpeg_write_all(&wr, &v))
    return fail(CoreError::image(fmt::format("JPEG : {}", wr.err.message)));
  // The output is copied out before the destructor frees libjpeg's buffer.
  return std::vector<uint8_t>(wr.buffer, wr.buffer + wr.size);
}

}  // namespace pixoria::codec::detail
