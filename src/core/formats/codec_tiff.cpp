// TIFF, through a memory stream; errors come to a per-handle handler, never to stderr.
#include <fmt/format.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/formats/codec_parts.hpp"

namespace pixoria::codec::detail {

namespace {

// Shared state of the stream callbacks, passed to libtiff as the client handle. With `out` null
// the stream reads `in`. Otherwise it reads and writes the vector behind `out`. `pos` is the
// cursor both directions share. `message` keeps the first error text, or stays empty when libtiff
// reported none.
struct TiffStream {
  Bytes in;
  std::vector<uint8_t>* out = nullptr;
  uint64_t pos = 0;
  char message[200] = {};
};

// Copies min(n, size - pos) bytes from whichever buffer is active and advances the cursor. For
// example, size 100, pos 90 and n 16 copy 10 bytes and leave pos at 100. A request at or past the
// end, or with n <= 0, returns 0.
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
// Refused (-1) on a read-only stream. A write that ends past the buffer first grows it to pos + n,
// and resize zero-fills any gap a seek left. A failed allocation is caught here so no exception
// crosses into libtiff, and it becomes -1 as well.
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
// The new cursor is the offset added to 0, the cursor or the active buffer's length, by `whence`.
// It is not bounded: reads past the end return 0, and writes there grow the buffer.
toff_t tiff_on_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffStream*>(h);
  const uint64_t size = s->out ? s->out->size() : s->in.size();
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? size : 0;
  s->pos = base + off;
  return s->pos;
}
// Nothing to release: the buffers belong to the caller's TiffStream.
int tiff_on_close(thandle_t) { return 0; }
toff_t tiff_on_size(thandle_t h) {
  auto* s = static_cast<TiffStream*>(h);
  return s->out ? s->out->size() : s->in.size();
}
// Returning 0 declines mapping, so libtiff reads everything through tiff_on_read.
int tiff_on_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_on_unmap(thandle_t, void*, toff_t) {}

// Only the first error is kept; later ones leave `message` untouched. The text is formatted into
// 160 bytes, then prefixed with "module : " when a module is given, truncated to the 200-byte
// field. Returning 1 marks the error handled, so libtiff does not go on to its global handler.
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
// Warnings are dropped; returning 1 likewise keeps them from libtiff's global handler.
int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Owns one open TIFF and its options. The TIFF is closed before its options are freed, and on a
// write stream closing flushes pending data into the memory stream. A failed open may leave only
// `opts` set, which is still freed.
struct TiffHandle {
  TIFF* tif = nullptr;
  TIFFOpenOptions* opts = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
    if (opts) TIFFOpenOptionsFree(opts);
  }
};

// The options route errors and warnings to `s`'s handlers and cap each single libtiff allocation
// at `max_alloc`. The stream callbacks all receive `s` as their handle.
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

// Turns premultiplied RGBA back into plain colours, rounding: c' = min(255, (c*255 + a/2) / a).
// For example c 64 and a 128 give (16320 + 64) / 128 = 128. Opaque pixels are skipped; alpha 0
// makes the colour black.
void unpremultiply(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint32_t a = rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      rgba[i + c] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (rgba[i + c] * 255u + a / 2) / a));
  }
}

}  // namespace

CoreResult<Image> decode_tiff(Bytes bytes, uint64_t max_pixels) {
  TiffStream s;
  s.in = bytes;
  TiffHandle h;
  // libtiff's own buffers (one strip, one tile) stay within what a picture of the budget needs.
  const uint64_t max_alloc =
      std::max<uint64_t>(64ull << 20, std::min<uint64_t>(max_pixels, kMaxPixels) * 8);
  // "rm" opens for reading without memory mapping. With the floor, a budget of one million pixels
  // still allows 64 MiB per allocation rather than 8 MB.
  if (!tiff_open(&h, &s, "rm", max_alloc))
    return fail(bad(Format::Tiff, s.message[0] ? s.message : "en-tête invalide"));
  TIFF* tif = h.tif;
  uint32_t w = 0, ht = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &ht))
    return fail(bad(Format::Tiff, "dimensions absentes"));
  // The area is checked before anything is sized from width x height.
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
  // A palette image also needs its colour map present, with all three channels.
  const bool palette = photometric == PHOTOMETRIC_PALETTE && spp == 1 && small_bits &&
                       TIFFGetField(tif, TIFFTAG_COLORMAP, &map_r, &map_g, &map_b) && map_r &&
                       map_g && map_b;
  // One sample of 1, 2, 4 or 8 bits, as palette registers or min-is-black grey.
  const bool packed = spp == 1 && small_bits && (palette || photometric == PHOTOMETRIC_MINISBLACK);
  // 8-bit contiguous RGB or grey, with exactly the colour samples or one extra sample after them.
  const bool bytes8 = bps == 8 && planar == PLANARCONFIG_CONTIG &&
                      (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK) &&
                      (spp == colours || (spp == colours + 1 && extra_count == 1));
  // Bits rounded up to bytes: w 10, one sample of 4 bits gives 40 bits, so 5 bytes.
  const uint64_t row_bytes = (uint64_t(w) * spp * bps + 7) / 8;
  // The fast path also needs strips and libtiff's scanline size equal to the computed one;
  // anything else goes through TIFFRGBAImage.
  const bool plain =
      (packed || bytes8) && !TIFFIsTiled(tif) && uint64_t(TIFFScanlineSize64(tif)) == row_bytes;
  // Palette and grey levels of 1 to 8 bits, from their values to 8-bit colours.
  std::array<std::array<uint8_t, 3>, 256> lut{};
  if (plain && packed) {
    const uint32_t entries = 1u << bps;
    // Palette entries all below 256 are taken as 8-bit values as they stand. For grey the loop
    // does not run and the flag is unused.
    bool eight_bit = true;  // old writers stored 8-bit values in the 16-bit colour map
    for (uint32_t i = 0; palette && i < entries; ++i)
      eight_bit &= map_r[i] < 256 && map_g[i] < 256 && map_b[i] < 256;
    // The high byte, as libtiff takes it: right for writers that scale by 256 and by 257 alike.
    auto scale = [&](uint16_t v) { return uint8_t(eight_bit ? v : v >> 8); };
    for (uint32_t i = 0; i < entries; ++i) {
      // Grey levels spread over 0..255: 2 bits give 0, 85, 170, 255, and 1 bit gives 0 and 255.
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
          // Samples are packed from the high bit down. With bps 4 and x 3, bit 12 is in byte 1,
          // shifted right by 8 - 4 - 4 = 0: the low nibble.
          const uint64_t bit = uint64_t(x) * bps;
          const uint32_t v = (row[bit / 8] >> (8 - bps - bit % 8)) & ((1u << bps) - 1);
          out[0] = lut[v][0], out[1] = lut[v][1], out[2] = lut[v][2], out[3] = 255;
          continue;
        }
        // Grey is copied into all three colours. Alpha is the sample right after the colours when
        // there is one, else 255.
        const uint8_t* p = row.data() + size_t(x) * spp;
        out[0] = p[0];
        out[1] = colours == 3 ? p[1] : p[0];
        out[2] = colours == 3 ? p[2] : p[0];
        out[3] = spp > colours ? p[colours] : 255;
      }
    }
    // Only associated alpha is divided out; unassociated alpha is kept as stored.
    if (assoc) unpremultiply(img.pixels);
    return img;
  }
  // 1024 bytes is the message buffer size libtiff's RGBA image functions write into.
  char emsg[1024] = {};
  if (!TIFFRGBAImageOK(tif, emsg)) return fail(bad(Format::Tiff, emsg));
  TIFFRGBAImage rgba{};
  if (!TIFFRGBAImageBegin(&rgba, tif, 0, emsg)) return fail(bad(Format::Tiff, emsg));
  // Without it the raster's first row is the bottom one. Top-left makes raster order match the
  // image's rows.
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  std::vector<uint32_t> raster;
  bool ok = false;
  // A failed allocation leaves `ok` false. The RGBA state is still ended below before returning.
  try {
    raster.resize(size_t(w) * ht);
    ok = TIFFRGBAImageGet(&rgba, raster.data(), w, ht) != 0;
  } catch (...) {
  }
  const bool has_alpha = rgba.alpha != 0;
  // Ended on success and failure alike, before the result is checked.
  TIFFRGBAImageEnd(&rgba);
  if (!ok) return fail(bad(Format::Tiff, s.message[0] ? s.message : "pixels illisibles"));
  // Each raster word packs one pixel; the TIFFGet macros pull out its four bytes.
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

// Writes 8-bit RGB or RGBA with LZW and the horizontal predictor, as one image directory. The
// inner scope closes the TIFF before `out` is returned, so data flushed at close is already in
// `out`.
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
    // A 4-channel view gets its fourth sample tagged as unassociated alpha, matching straight
    // RGBA.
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
    // Asked after the size and sample fields are set, since the default strip size depends on
    // them.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    const size_t stride = size_t(v.width) * v.channels;
    std::vector<uint8_t> row(stride);  // the predictor may rewrite the row it is given
    for (uint32_t y = 0; y < v.height; ++y) {
      std::memcpy(row.data(), v.pixels.data() + y * stride, stride);
      if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
        return fail(
            CoreError::image(fmt::format("TIFF : {}", s.message[0] ? s.message : "écriture")));
    }
    // Writes out any strip still pending and the directory itself.
    if (!TIFFWriteDirectory(tif))
      return fail(
          CoreError::image(fmt::format("TIFF : {}", s.message[0] ? s.message : "écriture")));
  }
  // Errors raised while the handle closed only reach `message`, so they are checked once the scope
  // has ended.
  if (s.message[0]) return fail(CoreError::image(fmt::format("TIFF : {}", s.message)));
  return out;
}

}  // namespace pixoria::codec::detail
