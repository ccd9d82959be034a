/*
 * Turns a CoreError into the French text shown to the user, with the detail prefixed according to
 * its kind. It also checks that a picture buffer's byte count matches its width, height and bytes
 * per pixel.
 */
#include "core/engine/error.hpp"

namespace pixoria {

std::string CoreError::text() const {
  switch (kind) {
    case Kind::InvalidColor:
      return "couleur invalide : " + detail +
             " (attendu #rrggbb, #rrggbbaa, p<n> ou un registre 0-255)";
    case Kind::Iff:
      return detail;
    case Kind::Image:
      return "image : " + detail;
    case Kind::Io:
      return "fichier : " + detail;
    case Kind::Unsupported:
      return "format non géré : " + detail;
    case Kind::Message:
      return detail;
  }
  return detail;
}

CoreResult<void> check_picture_size(uint64_t width, uint64_t height, uint64_t per_pixel,
                                    uint64_t bytes, CoreError::Kind kind) {
  using u128 = unsigned __int128;
  // The product is taken in 128 bits because 2^32 by 2^32 by 4 would wrap to 0 in 64 bits.
  if (width == 0 || height == 0 || per_pixel == 0 || u128{width} * height * per_pixel != bytes)
    return fail(CoreError{kind, "taille cohérente"});
  return {};
}

}  // namespace pixoria
