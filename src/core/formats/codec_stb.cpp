// BMP and TGA through stb_image and stb_image_write, whose code libstb already holds.
#include <fmt/format.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/formats/codec_parts.hpp"

namespace pixoria::codec::detail {

// Only the header is read first, so the pixel budget is checked before stb allocates the whole
// picture. stb takes int lengths, hence the size limit. stb's own failure reason is reported when
// it gives one.
CoreResult<Image> decode_stb(Bytes bytes, Format format, uint64_t max_pixels) {
  if (bytes.size() > 0x7fffffff) return fail(bad(format, "fichier trop gros"));
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp))
    return fail(bad(format, stbi_failure_reason() ? stbi_failure_reason() : "en-tête invalide"));
  // Negative dimensions are clamped to 0 before the area check.
  if (auto ok = check_area(uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0)), max_pixels); !ok)
    return fail(ok.error());
  // Asking for 4 channels gives RGBA whatever the file stores.
  stbi_uc* p = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp, 4);
  if (!p)
    return fail(bad(format, stbi_failure_reason() ? stbi_failure_reason() : "pixels illisibles"));
  Image img{uint32_t(w), uint32_t(h), 4, {}};
  img.pixels.assign(p, p + size_t(w) * size_t(h) * 4);
  stbi_image_free(p);
  return img;
}

namespace {

// The context is a pair of the output vector and a still-good flag. The callback cannot report
// failure to stb, so once an append fails or a size is negative, the flag stays false and every
// later write is ignored.
void stb_on_write(void* context, void* data, int size) {
  auto* out = static_cast<std::pair<std::vector<uint8_t>*, bool>*>(context);
  if (!out->second || size < 0 || !append(out->first, data, size_t(size))) out->second = false;
}

}  // namespace

// Any format other than Bmp is written as TGA. The call fails if stb returns 0 or the sink's flag
// was cleared.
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

// A TGA file has no leading signature. It is recognised by its footer, which needs room for an
// 18-byte header and a 26-byte footer, or else by a consistent header.
bool looks_like_tga(Bytes b) {
  static constexpr std::string_view kFooter{"TRUEVISION-XFILE.\0", 18};
  if (b.size() >= 44 && std::memcmp(b.data() + b.size() - 18, kFooter.data(), 18) == 0) return true;
  if (b.size() < 18) return false;
  // The header fields are the colour-map type at byte 1, the image type at byte 2, the map entry
  // bits at byte 7 and the pixel depth at byte 16. The little-endian map length is at byte 5, and
  // the width and height are at bytes 12 and 14.
  const uint8_t map_type = b[1], type = b[2], map_bits = b[7], bits = b[16];
  const uint16_t w = le16(&b[12]), h = le16(&b[14]);
  if (w == 0 || h == 0) return false;
  // A colour-mapped file must be type 1 or 9 (uncompressed or RLE), have a non-empty map, and use
  // 8- or 16-bit indices.
  if (map_type == 1) {
    if (type != 1 && type != 9) return false;
    if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return false;
    if (le16(&b[5]) == 0) return false;
    return bits == 8 || bits == 16;
  }
  if (map_type != 0) return false;
  // Greyscale files are types 3 and 11; truecolour files are types 2 and 10.
  if (type == 3 || type == 11) return bits == 8 || bits == 16;
  if (type == 2 || type == 10) return bits == 15 || bits == 16 || bits == 24 || bits == 32;
  return false;
}

}  // namespace pixoria::codec::detail
