#pragma once
// The engines' long jobs: one worker thread per job, its state kept by the engine and collected
// by the window's poll, and the runner of the workshop's shell scripts.
//
//   lancer_travail(etat, "construction", ScriptConstruction{script});   // statut "construction…"
//   ... every frame:  if (auto fin = poll_travail(etat)) ...   // never blocks
//
// Only the window's thread touches an `EtatTravail`; a worker owns its work and hands back its
// result alone. A replaced job, and one still running when the window closes, runs on detached:
// its result is never collected.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "app/jobs/runner.hpp"
#include "app/jobs/sprite_pose.hpp"
#include "app/settings.hpp"

namespace pixoria::jeux {

// A job's outcome: its success text, or its error text.
using Resultat = std::expected<std::string, std::string>;

// The running job: its label and its worker.
class Travail {
 public:
  // `fin` runs on the worker once its result can be taken (the window's wake).
  Travail(std::string libelle, std::function<Resultat()> corps, std::function<void()> fin = {});
  Travail(Travail&&) noexcept = default;
  Travail& operator=(Travail&& other) noexcept;
  ~Travail();

  const std::string& libelle() const { return libelle_; }
  bool fini() const { return partage_->fini.load(std::memory_order_acquire); }
  // The result of an ended job (fini() true).
  Resultat prendre();

 private:
  struct Partage {
    std::atomic<bool> fini{false};
    Resultat resultat;
  };
  std::string libelle_;
  std::shared_ptr<Partage> partage_;
  std::thread fil_;
};

struct EtatTravail {
  std::string statut;
  std::string journal;
  std::optional<Travail> travail;
  bool jouer_apres = false;
  std::function<void()> reveil;  // wakes the window when a job ends; none in the tests
};

// What a job does.
struct ScriptConstruction {
  std::string script;  // one bash command line
};
struct DemandeReference {
  std::string prompt;
  std::string stem;  // letters, digits and dashes
};
using Oeuvre = std::variant<ScriptConstruction, jobs::SpritePoseParams, DemandeReference>;

// Starts the work on its own thread; `statut` becomes the label and "…". A job already recorded
// is dropped without waiting.
void lancer_travail(EtatTravail& etat, std::string libelle, Oeuvre oeuvre,
                    const jobs::Workshop& ws = jobs::default_workshop());
// None while no job ended; else the ended job's result, with `statut` and `journal` updated
// (and a pending play cancelled on failure).
std::optional<Resultat> poll_travail(EtatTravail& etat);

// The worker bodies.
Resultat build_thread(const jobs::Workshop& ws, const std::string& script);
// The sprite-pose job's report; its preview is not kept.
Resultat sprite_pose_thread(const jobs::Workshop& ws, const jobs::SpritePoseParams& params);
Resultat travail_reference(const jobs::Workshop& ws, const DemandeReference& demande);

// A Windows path as WSL names it ("C:\x" -> "/mnt/c/x").
std::string chemin_wsl(std::string_view windows_path);
// A path as the workshop's scripts are given it: on Linux the native path, unchanged.
std::string chemin_script(const std::filesystem::path& path);
// One single-quoted bash word.
std::string citer_sh(std::string_view text);
// Runs `bash -c script` and waits, within the time limit of its kind: its standard output then
// standard error; an error when it exits other than 0 or is ended at the limit, "wsl.exe :
// <system text>" when it cannot start.
Resultat lancer_wsl(const jobs::Workshop& ws, const std::string& script,
                    settings::RunKind kind = settings::RunKind::Workshop);

bool existe(const std::filesystem::path& path);
std::optional<std::filesystem::file_time_type> date_modif(const std::filesystem::path& path);

}  // namespace pixoria::jeux
