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

}  // namespace pixoria
