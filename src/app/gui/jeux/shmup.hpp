#pragma once
// The shoot-'em-up maker: its project, three steps, the build through shmup_data.py, the launch
// and the floppy, and the panels of its steps.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/gui/jeux/atelier.hpp"
#include "app/gui/jeux/moteur.hpp"
#include "app/jeux/amiga.hpp"

namespace pixoria::jeux::shmup {

// Where an AI picture goes when its job ends well.
enum class Attendue { Panorama, Vaisseau, Ennemi, Boss };
enum class Cible { Vaisseau, Ennemi, Boss };

class Shmup : public Moteur {
 public:
  // The engine under the settings' workshop (or the executable's folder).
  Shmup();
  // The engine under `racine`/amiga/moteur-shmup.
  explicit Shmup(std::filesystem::path racine);

  std::filesystem::path dossier() const;

  std::string_view nom() const override { return "Shoot'em up"; }
  Projet& projet() override { return projet_; }
  std::vector<Etape> etapes() override;
  void ui_etape(size_t etape) override;
  std::optional<Apercu> apercu() override;
  EtatTravail& etat() override { return etat_; }
  std::optional<bool> poll() override;
  bool est_a_jour() override;
  void construire() override;
  Fait jouer() override;
  std::expected<std::optional<std::filesystem::path>, std::string> disquette() override;
  std::string_view description() const override;

  amiga::Emulateur emulateur;
  std::optional<std::pair<Attendue, std::filesystem::path>> attendue;
  ProjetShmup projet_;
  EtatTravail etat_;
  std::string description_panorama;
  std::string description_sprite;
  Vignettes vignettes;
  Cible cible_sprite = Cible::Ennemi;
  // The jobs' workshop and the launch's places (tests point them elsewhere).
  jobs::Workshop ws = jobs::default_workshop();

  // Starts the panorama job on `description_panorama`, awaiting its picture.
  void generer_panorama();
  // Starts the sprite job for `cible_sprite` on `description_sprite`, awaiting its picture.
  void generer_sprite();
  std::function<amiga::Lieux()> lieux = amiga::lieux_reglages;

 private:
  void ui_niveau(Donnees& d);
  void ui_panorama();
  void ui_sprite();
  void ui_vaisseau(Donnees& d);
  void ui_partie(Donnees& d);
  std::filesystem::path racine_;
};

// A sky entry's red, green and blue: the hexadecimal pairs at 1, 3 and 5, each 0 when unreadable.
std::array<uint8_t, 3> couleur_hex(std::string_view text);
std::string hex_couleur(const std::array<uint8_t, 3>& rgb);
// The panorama prompt around the trimmed description.
std::string prompt_panorama(std::string_view description);
// The sprite prompt for a target around the trimmed description (the job adds its own base).
std::string prompt_sprite(Cible cible, std::string_view description);
// The sprite's file name for a target at a time stamp ("boss-1700000000.png").
std::string fichier_sprite(Cible cible, std::string_view stamp);
// Whole seconds since 1970, 0 before.
std::string horodatage();

// The closed face of the enemy fire drop-down.
std::string_view face_cadence(uint32_t cadence);

}  // namespace pixoria::jeux::shmup
