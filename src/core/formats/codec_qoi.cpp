// QOI through qoi.h, a single-header library with no compiled part in its package: it is built
// here.
#include <cstdlib>

#include "core/formats/codec_parts.hpp"

#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

namespace pixoria::codec::detail {

// Width and height are read from header bytes 4 and 8 and checked against the pixel budget before
// qoi_decode allocates anything. 22 bytes is the 14-byte header plus the 8-byte end marker.
CoreResult<Image> decode_qoi(Bytes bytes, uint64_t max_pixels) {
  if (bytes.size() < 22) return fail(bad(Format::Qoi, "données tronquées"));
  if (auto ok = check_area(be32(&bytes[4]), be32(&bytes[8]), max_pixels); !ok)
    return fail(ok.error());
  // qoi_decode takes its length as an int, so a longer input cannot be passed to it.
  if (bytes.size() > 0x7fffffff) return fail(bad(Format::Qoi, "fichier trop gros"));
  qoi_desc desc{};
  // Asking for 4 channels gives RGBA whatever the file stores. The malloc'd result is copied, then
  // released with std::free.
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
  // A null buffer or a non-positive size both count as failure; std::free on null does nothing.
  if (!p || n <= 0) {
    std::free(p);
    return fail(CoreError::image("QOI : échec de l'encodage"));
  }
  const auto* b = static_cast<const uint8_t*>(p);
  std::vector<uint8_t> bytes(b, b + n);
  std::free(p);
  return bytes;
}

}  // namespace pixoria::codec::detail
