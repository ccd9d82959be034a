/*
 * Turns the environment's raw engine and step strings into a `Selection`, and decides whether the
 * preview column may keep its cached texture.
 */
#include "app/gui/jeux/moteur.hpp"

#include <charconv>
#include <string_view>

namespace pixoria::jeux {

Selection selection(const char* module, const char* etape) {
  Selection s;
  if (module && std::string_view(module) == "shmup") s.moteur = 1;
  if (etape) {
    std::string_view text(etape);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    uint64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // A leading digit is required after the one optional "+", so "++3", "" and "-2" leave the step
    // at 0; "+12" gives 12, while "12x" fails the end check and also stays 0.
    const bool digits = !text.empty() && text.front() >= '0' && text.front() <= '9';
    if (digits && r.ec == std::errc{} && r.ptr == text.data() + text.size()) {
      s.etape = static_cast<size_t>(v);
    }
  }
  return s;
}

bool reutilisable(const std::optional<CacheApercu>& cache, const std::string& chemin,
                  const std::optional<std::filesystem::file_time_type>& date) {
  // A missing `date` matches any cached date, so only a path change or a readable new time forces
  // a reload.
  return cache && cache->texture && cache->chemin == chemin && (!date || cache->date == date);
}

}  // namespace pixoria::jeux
