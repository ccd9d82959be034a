/*
 * Declares the shmup project's members for the stream reader and writes them back in a fixed
 * order. Reading accepts only an object, with every member optional and undeclared ones held in
 * d.autres. Writing emits the declared members, then the held ones, before closing the object.
 */
#include "app/jeux/shmup_projet.hpp"

namespace pixoria::jeux::shmup {

namespace {

// Adapts a member pointer to the Champ reader signature by calling the lire overload that matches
// the member's type.
template <auto M>
Lu champ(Lecteur& in, Donnees& d) {
  return in.lire(d.*M);
}

// No entry is required, so a key missing from the file keeps the record's initial value.
const std::array<Champ<Donnees>, 13> kChamps = {{
    {"titre", false, champ<&Donnees::titre>},
    {"niveau", false, champ<&Donnees::niveau>},
    {"vaisseau", false, champ<&Donnees::vaisseau>},
    {"hauteur_vaisseau", false, champ<&Donnees::hauteur_vaisseau>},
    {"ennemis", false, champ<&Donnees::ennemis>},
    {"boss", false, champ<&Donnees::boss>},
    {"boss_vie", false, champ<&Donnees::boss_vie>},
    {"module", false, champ<&Donnees::module>},
    {"vitesse", false, champ<&Donnees::vitesse>},
    {"ciel", false, champ<&Donnees::ciel>},
    {"intervalle_vagues", false, champ<&Donnees::intervalle_vagues>},
    {"cadence_tir", false, champ<&Donnees::cadence_tir>},
    {"vies", false, champ<&Donnees::vies>},
}};

}  // namespace

LuT<Donnees> donnees_from_str(std::string_view text) {
  return lire_projet<Donnees>(text, [](Lecteur& in, Donnees& d) {
    return lire_record(in, d, kChamps, "struct Donnees", false, &d.autres);
  });
}

void ecrire_donnees(const Donnees& d, Ecrivain& w) {
  auto liste = [&](std::string_view key, const std::vector<std::string>& v) {
    w.cle(key);
    w.tableau();
    for (const auto& s : v) w.chaine(s);
    w.fin();
  };
  auto texte = [&](std::string_view key, std::string_view v) {
    w.cle(key);
    w.chaine(v);
  };
  auto nombre = [&](std::string_view key, uint32_t v) {
    w.cle(key);
    w.naturel(v);
  };
  w.objet();
  texte("titre", d.titre);
  liste("niveau", d.niveau);
  texte("vaisseau", d.vaisseau);
  // hauteur_vaisseau is left out of the file when unset, and boss when it is empty.
  if (d.hauteur_vaisseau) nombre("hauteur_vaisseau", *d.hauteur_vaisseau);
  liste("ennemis", d.ennemis);
  if (!d.boss.empty()) texte("boss", d.boss);
  nombre("boss_vie", d.boss_vie);
  texte("module", d.module);
  nombre("vitesse", d.vitesse);
  // ciel is copied into a temporary vector so the same list helper can write it.
  liste("ciel", {d.ciel.begin(), d.ciel.end()});
  nombre("intervalle_vagues", d.intervalle_vagues);
  nombre("cadence_tir", d.cadence_tir);
  nombre("vies", d.vies);
  ecrire_autres(d.autres, w);
  w.fin();
}

}  // namespace pixoria::jeux::shmup
