#include "app/jeux/projet.hpp"

#include "core/engine/file_io.hpp"

namespace pixoria::jeux {

namespace {
// Far above any project a person edits; a larger file is refused by its size before a read.
constexpr uint64_t kMaxProjetBytes = uint64_t{256} << 20;
}  // namespace

std::expected<std::string, std::string> lire_texte(const std::filesystem::path& path) {
  auto bytes = file_io::read_whole(path.string(), kMaxProjetBytes);
  if (!bytes) return std::unexpected(bytes.error().detail);
  return std::string(bytes->begin(), bytes->end());
}

Fait ecrire_si_change(const std::filesystem::path& path, const std::string& text) {
  if (auto old = lire_texte(path); old && *old == text) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  if (auto ok = file_io::write_whole(path.string(), {p, text.size()}); !ok) {
    return std::unexpected(ok.error().detail);
  }
  return {};
}

}  // namespace pixoria::jeux
