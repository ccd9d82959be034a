// Any text as a game project, shoot-'em-up and fighting game both: a project read is written,
// and the text written reads back to the same project and writes again to the same text; a
// refusal says where it is. Each step of a fight is also read as the places of its fighters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// The game makers' logic lives in the executable's sources, which the fuzz build does not
// archive; the project readers depend on nothing but the core library, so they are compiled here.
#include "app/jeux/combat_projet.cpp"
#include "app/jeux/flux_json.cpp"
#include "app/jeux/shmup_projet.cpp"

namespace {

using namespace pixoria;
using namespace pixoria::jeux;

template <class D>
std::string text_of(const D& d, void (*write)(const D&, Ecrivain&)) {
  Ecrivain w;
  write(d, w);
  return w.texte();
}

// "<what> at line <l> column <c>", or the one message that has no position.
void check_refusal(const std::string& message) {
  if (message == "stream did not contain valid UTF-8") return;
  if (message.find(" at line ") == std::string::npos) std::abort();
}

template <class D>
void round_trip(std::string_view text, LuT<D> (*read)(std::string_view),
                void (*write)(const D&, Ecrivain&)) {
  auto d = read(text);
  if (!d) return check_refusal(d.error());
  const std::string once = text_of(*d, write);
  auto again = read(once);
  if (!again || !(*again == *d) || text_of(*again, write) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<shmup::Donnees>(text, shmup::donnees_from_str, shmup::ecrire_donnees);
  round_trip<combat::Donnees>(text, combat::donnees_from_str, combat::ecrire_donnees);
  if (auto fight = combat::donnees_from_str(text)) {
    for (const json::Value& step : fight->sequence) {
      for (const auto& [name, place] : step.items()) {
        (void)combat::lire_place(place);
        (void)combat::lire_poses(place);
      }
    }
  }
  return 0;
}
