#pragma once
// The shoot-'em-up's project file: the record, its JSON form and defaults, the reader's messages
// and the text the writer produces.
//
//   auto d = shmup::donnees_from_str(text);   // or "<fault> at line <l> column <c>"
//   Ecrivain w;  shmup::ecrire_donnees(*d, w);  w.texte();
//
// No key is required; top-level keys the record does not declare are held in `autres` and
// written back after the declared ones. `hauteur_vaisseau` when none and `boss` when empty are
// left out of the text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/jeux/flux_json.hpp"

namespace pixoria::jeux::shmup {

struct Donnees {
  std::string titre;
  std::vector<std::string> niveau;
  std::string vaisseau;
  std::optional<uint32_t> hauteur_vaisseau;
  std::vector<std::string> ennemis;
  std::string boss;
  uint32_t boss_vie = 60;
  std::string module;
  uint32_t vitesse = 1;
  std::array<std::string, 2> ciel = {"#101040", "#000008"};
  uint32_t intervalle_vagues = 140;
  uint32_t cadence_tir = 90;
  uint32_t vies = 3;
  Autres autres;
  bool operator==(const Donnees&) const = default;
};

LuT<Donnees> donnees_from_str(std::string_view text);
void ecrire_donnees(const Donnees& d, Ecrivain& w);

}  // namespace pixoria::jeux::shmup
