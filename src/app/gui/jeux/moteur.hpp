#pragma once
// The game workshop's engines as the shell knows them, and the workshop state.
//
//   auto atelier = jeux::moteurs();     // on the first frame of the "Jeux" workspace
//   jeux::atelier_frame(atelier);       // every frame of it
//
// An engine owns its project, its job state and its emulator; the shell calls the thirteen
// operations below and nothing else of it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/gui/textures.hpp"
#include "app/jeux/projet.hpp"
#include "app/jeux/travail.hpp"

namespace pixoria::jeux {

// One row of the steps list.
struct Etape {
  std::string_view titre;
  std::string_view detail;
  bool faite = false;
};

struct Apercu {
  std::filesystem::path chemin;
  std::string_view legende;
};

class Moteur {
 public:
  virtual ~Moteur() = default;
  virtual std::string_view nom() const = 0;
  virtual void tab_hook() {}
  virtual Projet& projet() = 0;
  virtual std::vector<Etape> etapes() = 0;
  // Draws the step's panel in the current ImGui window.
  virtual void ui_etape(size_t etape) = 0;
  virtual std::optional<Apercu> apercu() = 0;
  virtual EtatTravail& etat() = 0;
  // None when no job ended during the call, else whether it succeeded.
  virtual std::optional<bool> poll() = 0;
  virtual bool est_a_jour() = 0;
  virtual void construire() = 0;
  virtual Fait jouer() = 0;
  // The written floppy's path, none when the person cancelled.
  virtual std::expected<std::optional<std::filesystem::path>, std::string> disquette() = 0;
  virtual std::string_view description() const = 0;
};

// The preview of the game column, reloaded when its path or modification time changes.
struct CacheApercu {
  std::string chemin;
  std::optional<std::filesystem::file_time_type> date;
  std::optional<gui::GuiTexture> texture;
};
// Whether the cached texture still shows the preview at `chemin`, modified at `date` (none when
// the file's metadata cannot be read: a deleted preview stays on screen).
bool reutilisable(const std::optional<CacheApercu>& cache, const std::string& chemin,
                  const std::optional<std::filesystem::file_time_type>& date);

struct Atelier {
  size_t courant = 0;
  std::vector<std::unique_ptr<Moteur>> moteurs;
  std::vector<size_t> etapes;
  std::optional<CacheApercu> apercu;
};

// Which engine and step the environment asks for at start: ORV_JEUX_MODULE "shmup" picks the
// shoot-'em-up (1), anything else the fighting game (0); ORV_JEUX_ETAPE an optional "+" and
// digits, else 0.
struct Selection {
  size_t moteur = 0;
  size_t etape = 0;
};
Selection selection(const char* module, const char* etape);

// The fighting game, then the shoot-'em-up, each with its default project loaded; the
// selection from the environment. `reveil` wakes the window when a job or a waiting emulator
// start ends.
Atelier moteurs(const std::function<void()>& reveil = {});

}  // namespace pixoria::jeux
