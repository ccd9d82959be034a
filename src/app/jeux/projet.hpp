#pragma once
// A game's project file: its path, the error of its last failed load, its data, and the five
// operations the workshop uses on it.
//
//   ProjetShmup p(dossier / "projets" / "caverne.json");   // loaded once; p.erreur on failure
//   p.ouvrir(other);       // the path changes only when the other file loads
//   p.enregistrer();       // two-space JSON; an unchanged file is not rewritten
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/jeux/combat_projet.hpp"
#include "app/jeux/flux_json.hpp"
#include "app/jeux/shmup_projet.hpp"

namespace pixoria::jeux {

using Fait = std::expected<void, std::string>;

class Projet {
 public:
  virtual ~Projet() = default;
  // The data's title, none while no data is loaded.
  virtual std::string* titre_mut() = 0;
  virtual const std::filesystem::path& chemin() const = 0;
  virtual void ouvrir(const std::filesystem::path& path) = 0;
  virtual Fait enregistrer() = 0;
  virtual Fait enregistrer_sous(const std::filesystem::path& path) = 0;
  // The error of the last failed load, empty after a success.
  virtual const std::string& erreur() const = 0;
};

// The whole file as text, or the system's message.
std::expected<std::string, std::string> lire_texte(const std::filesystem::path& path);
// Writes `text` unless the file already holds exactly it (its modification time then stays).
Fait ecrire_si_change(const std::filesystem::path& path, const std::string& text);

template <class D, LuT<D> (*Lire)(std::string_view), void (*Ecrire)(const D&, Ecrivain&)>
class FichierProjet : public Projet {
 public:
  explicit FichierProjet(std::filesystem::path path) : chemin_(std::move(path)) {
    charger(chemin_);
  }

  std::string* titre_mut() override { return donnees ? &donnees->titre : nullptr; }
  const std::filesystem::path& chemin() const override { return chemin_; }
  const std::string& erreur() const override { return erreur_; }

  // A failed load keeps the old path, so that a later save cannot write the old project over the
  // file that failed.
  void ouvrir(const std::filesystem::path& path) override {
    if (charger(path)) chemin_ = path;
  }
  // Loads the file at `chemin` again after a job, unless it still holds what was last read or
  // written: then the job's tools left it alone, and edits made while the job ran are kept.
  void recharger() {
    if (auto text = lire_texte(chemin_); text && sur_disque_ && *text == *sur_disque_) return;
    charger(chemin_);
  }

  Fait enregistrer() override {
    if (!donnees) return std::unexpected("aucun projet");
    Ecrivain w;
    Ecrire(*donnees, w);
    Fait written = ecrire_si_change(chemin_, w.texte());
    if (written) sur_disque_ = w.texte();
    return written;
  }
  Fait enregistrer_sous(const std::filesystem::path& path) override {
    chemin_ = path;
    return enregistrer();
  }

  std::optional<D> donnees;

 private:
  bool charger(const std::filesystem::path& path) {
    auto text = lire_texte(path);
    LuT<D> d = text ? Lire(*text) : std::unexpected(text.error());
    if (!d) {
      erreur_ = path.string() + " : " + d.error();
      return false;
    }
    donnees = std::move(*d);
    erreur_.clear();
    sur_disque_ = std::move(*text);
    return true;
  }

  std::filesystem::path chemin_;
  std::string erreur_;
  // What the file at `chemin_` held when it was last read or written.
  std::optional<std::string> sur_disque_;
};

using ProjetShmup = FichierProjet<shmup::Donnees, shmup::donnees_from_str, shmup::ecrire_donnees>;
using ProjetCombat =
    FichierProjet<combat::Donnees, combat::donnees_from_str, combat::ecrire_donnees>;

}  // namespace pixoria::jeux
