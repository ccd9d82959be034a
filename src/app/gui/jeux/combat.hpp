#pragma once
// The fighting-game maker: its project, four steps, the build through the workshop's three
// tools, the launch and the floppy, and the panels of its steps with the choreography editor.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gui/jeux/atelier.hpp"
#include "app/gui/jeux/moteur.hpp"
#include "app/jeux/amiga.hpp"

namespace pixoria::jeux::combat {

class Combat : public Moteur {
 public:
  // The engine under the settings' workshop (or the executable's folder).
  Combat();
  // The engine under `racine`/amiga/moteur-combat.
  explicit Combat(std::filesystem::path racine);

  std::filesystem::path dossier() const;

  std::string_view nom() const override { return "Combat 1 contre 1"; }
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
  ProjetCombat projet_;
  EtatTravail etat_;
  std::string nouvelle_pose = "saut";
  std::string ia_source = "garde";
  std::string description_ia;
  Vignettes vignettes;
  size_t perso_choisi = 0;
  jobs::Workshop ws = jobs::default_workshop();
  std::function<amiga::Lieux()> lieux = amiga::lieux_reglages;

  // The pictures drawn for the fighters.
  std::filesystem::path dossier_poses() const;
  // What a click on "Générer la pose" asks for the fighter: the trimmed pose name, the pose with
  // the picture the job will write, and the job's parameters.
  struct DemandePose {
    std::string nom;
    Pose pose;
    jobs::SpritePoseParams params;
  };
  DemandePose demande_pose(const Personnage& perso) const;
  // Adds that pose to the fighter (replacing one of the same name), starts its job and empties
  // the thumbnails. The project is the caller's to save.
  void demander_pose(Personnage& perso);

 private:
  // The card that asks the model for a new pose; true when it changed the poses.
  bool carte_pose_ia(Personnage& perso, bool occupe);
  void ui_decor(Donnees& d);
  void ui_personnages(Donnees& d);
  void ui_choregraphie(Donnees& d);
  void ui_habillage(Donnees& d);
  std::filesystem::path racine_;
};

// The choreography's pieces, without a window.

// A typed duration in seconds ("1,5 s") as images (× 60), clamped to 1..600 and truncated; none
// when it cannot be read.
std::optional<uint32_t> lire_duree(std::string_view text);
// A step's "images" when it is a whole number, else 10.
int64_t duree_images(const json::Value& step);
// A fighter's place in a step, "garde" at [100, 100] when missing or unreadable.
Place place_de(const json::Value& step, const std::string& nom);
// The pose text of a cell, and back: pieces split at ",", trimmed, empty ones dropped.
std::string texte_poses(const Poses& poses);
Poses decouper_poses(std::string_view text);
// "<n> étapes · <t> s au total, joué en boucle".
std::string resume(const std::vector<json::Value>& sequence);
// "Poses disponibles — Gobelin : attaque, garde · ...".
std::string poses_disponibles(const std::vector<Personnage>& personnages);
// Gives step `numero` (from 1) the title "COMBAT !" when it has no "texte" key.
void ajouter_texte(std::vector<json::Value>& sequence, int64_t numero);
// A new pose's picture file, "<nom>-<pose>.png": "/", "\" and control characters of either part
// become "-", so that the picture stays in the poses folder.
std::string fichier_pose(std::string_view nom, std::string_view pose);
// The fighter's pose names in order; `source` becomes the first of them (or empty) when it is
// not one.
std::vector<std::string> noms_source(const Personnage& perso, std::string& source);
// A fighter's name on screen: its title, else its name.
const std::string& nom_affiche(const Personnage& p);

}  // namespace pixoria::jeux::combat
