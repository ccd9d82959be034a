// ICO: a directory of PNG or DIB entries; the largest entry is the picture.
#include <fmt/format.h>

#include "core/formats/codec_parts.hpp"

namespace pixoria::codec::detail {

namespace {

// Decodes a BMP-style entry that has no file header. It reads the header, then the optional
// palette, then bottom-up rows, then a 1-bit AND mask when one is present. The output is always
// RGBA.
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
  // With bitfields compression and a 40-byte header, three 4-byte channel masks follow the header;
  // they are skipped, not read.
  uint64_t pos = header + (compression == 3 && header == 40 ? 12 : 0);
  std::array<std::array<uint8_t, 3>, 256> palette{};
  // Palette entries are 4 bytes in blue, green, red, reserved order. A count of 0, or one past
  // 2^bits, means the full palette.
  if (bits <= 8) {
    const uint32_t full = 1u << bits;
    if (used == 0 || used > full) used = full;
    if (pos + uint64_t(used) * 4 > dib.size()) return fail(bad(Format::Ico, "palette tronquée"));
    for (uint32_t i = 0; i < used; ++i)
      palette[i] = {dib[pos + 4 * i + 2], dib[pos + 4 * i + 1], dib[pos + 4 * i]};
    pos += uint64_t(used) * 4;
  }
  // Rows pad to 4 bytes: width 3 at 24 bits is 72 bits, rounded up to 12 bytes. The mask uses 1
  // bit per pixel, so width 3 takes 4 bytes.
  const uint64_t stride = (w * bits + 31) / 32 * 4;
  const uint64_t mask_stride = (w + 31) / 32 * 4;
  if (pos + stride * h > dib.size()) return fail(bad(Format::Ico, "pixels tronqués"));
  // The mask is optional; when the bytes end after the pixels, alpha stays as decoded.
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
        // Sub-byte pixels are packed from the high bit. At 4 bits, x = 1 starts at bit 4 and
        // shifts by 8 - 4 - 4 = 0, taking the low nibble.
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
    // A 32-bit entry with no mask whose alpha is zero everywhere is taken as opaque.
    for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
  }
  return img;
}

}  // namespace

// Picks the entry with the largest area, then the highest bit count on a tie. It decodes that
// entry as PNG when it starts with the PNG signature, otherwise as a DIB.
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
    // A stored width or height of 0 means 256.
    const uint64_t area = uint64_t(e[0] ? e[0] : 256) * (e[1] ? e[1] : 256);
    const uint16_t bits = le16(e + 6);
    if (best < 0 || area > best_area || (area == best_area && bits > best_bits))
      best = i, best_area = area, best_bits = bits;
  }
  const uint8_t* e = &bytes[6 + 16 * size_t(best)];
  const uint64_t size = le32(e + 8), offset = le32(e + 12);
  // size is compared with the bytes left after offset, so offset + size is never computed and
  // cannot wrap.
  if (offset > bytes.size() || size > bytes.size() - offset || size == 0)
    return fail(bad(Format::Ico, "entrée hors du fichier"));
  const Bytes entry = bytes.subspan(offset, size);
  if (starts_with(entry, "\x89PNG\r\n\x1a\n")) return decode_png(entry, max_pixels);
  return decode_dib(entry, max_pixels);
}

// Builds a one-entry icon holding the image as PNG: a 6-byte header, one 16-byte directory entry,
// then the PNG data at offset 22.
CoreResult<std::vector<uint8_t>> encode_ico(ImageView v) {
  if (v.width > 256 || v.height > 256)
    return fail(CoreError::image(
        fmt::format("ICO : 256 × 256 pixels au plus (l'image fait {} × {})", v.width, v.height)));
  auto png = encode_png(v);
  if (!png) return fail(png.error());
  std::vector<uint8_t> out(22);
  auto put16 = [&](size_t at, uint32_t x) { out[at] = uint8_t(x), out[at + 1] = uint8_t(x >> 8); };
  auto put32 = [&](size_t at, uint32_t x) { put16(at, x & 0xffff), put16(at + 2, x >> 16); };
  put16(2, 1);  // icon
  put16(4, 1);  // one entry
  // 256 does not fit in a byte, so it is stored as 0.
  out[6] = uint8_t(v.width == 256 ? 0 : v.width);
  out[7] = uint8_t(v.height == 256 ? 0 : v.height);
  put16(10, 1);   // planes
  put16(12, 32);  // bits per pixel
  put32(14, uint32_t(png->size()));
  put32(18, 22);
  out.insert(out.end(), png->begin(), png->end());
  return out;
}

}  // namespace pixoria::codec::detail
