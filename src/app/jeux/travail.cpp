/*
 * Runs a job's body on a worker thread and lets the window's thread collect it. Travail starts the
 * thread when it is built; the worker writes the result into a Partage block held through a
 * shared_ptr, then raises its flag. poll_travail, called each frame, takes the result only once
 * that flag is set. lancer_travail turns an Oeuvre into the body that calls one of the three
 * worker functions; the build and reference jobs run their shell script through lancer_wsl and its
 * time limit.
 */
#include "app/jeux/travail.hpp"

#include <system_error>

#include "app/jobs/sprite_pose.hpp"

namespace pixoria::jeux {

Travail::Travail(std::string libelle, std::function<Resultat()> corps, std::function<void()> fin)
    : libelle_(std::move(libelle)), partage_(std::make_shared<Partage>()) {
  // The lambda holds its own shared_ptr to Partage, so a detached worker still has a place to
  // write after the Travail is gone. Any exception from the body becomes the error text.
  fil_ = std::thread([partage = partage_, corps = std::move(corps), fin = std::move(fin)] {
    try {
      partage->resultat = corps();
    } catch (...) {
      partage->resultat = std::unexpected("le travail s'est interrompu");
    }
    // The release store pairs with the acquire load in fini(): once the window's thread sees the
    // flag, it also sees the result written just before it.
    partage->fini.store(true, std::memory_order_release);
    if (fin) fin();
  });
}

Travail& Travail::operator=(Travail&& other) noexcept {
  // Assigning over a joinable std::thread would call std::terminate, so the running worker is let
  // go first.
  if (fil_.joinable()) fil_.detach();
  libelle_ = std::move(other.libelle_);
  partage_ = std::move(other.partage_);
  fil_ = std::move(other.fil_);
  return *this;
}

Travail::~Travail() {
  // Joining could hang the window's close, and a joinable thread may not be destroyed.
  if (fil_.joinable()) fil_.detach();
}

Resultat Travail::prendre() {
  if (fil_.joinable()) fil_.join();  // its body has returned: this does not wait
  return std::move(partage_->resultat);
}

void lancer_travail(EtatTravail& etat, std::string libelle, Oeuvre oeuvre,
                    const jobs::Workshop& ws) {
  etat.statut = libelle + "…";
  // Capturing ws by copy gives the worker its own workshop, whatever becomes of the caller's
  // reference.
  auto corps = [ws, oeuvre = std::move(oeuvre)]() -> Resultat {
    if (const auto* s = std::get_if<ScriptConstruction>(&oeuvre))
      return build_thread(ws, s->script);
    if (const auto* p = std::get_if<jobs::SpritePoseParams>(&oeuvre))
      return sprite_pose_thread(ws, *p);
    // The two other alternatives were ruled out above, so this one holds a DemandeReference.
    return travail_reference(ws, std::get<DemandeReference>(oeuvre));
  };
  etat.travail.reset();  // detaches a job still running
  etat.travail.emplace(std::move(libelle), std::move(corps), etat.reveil);
}

std::optional<Resultat> poll_travail(EtatTravail& etat) {
  if (!etat.travail || !etat.travail->fini()) return std::nullopt;
  // The job is moved out and the optional emptied before the result is taken, so a later poll
  // finds no job and returns none.
  Travail fini = std::move(*etat.travail);
  etat.travail.reset();
  Resultat r = fini.prendre();
  etat.journal = r ? *r : r.error();
  if (r) {
    etat.statut = fini.libelle() + " : terminé";
  } else {
    etat.statut = fini.libelle() + " : échec (voir le journal)";
    etat.jouer_apres = false;
  }
  return r;
}

Resultat build_thread(const jobs::Workshop& ws, const std::string& script) {
  if (auto atelier = ws.folder(); !atelier) return std::unexpected(atelier.error());
  return lancer_wsl(ws, script, settings::RunKind::Workshop);
}

Resultat sprite_pose_thread(const jobs::Workshop& ws, const jobs::SpritePoseParams& params) {
  auto pose = jobs::sprite_pose(params, ws);
  if (!pose) return std::unexpected(pose.error());
  return std::move(pose->report);
}

Resultat travail_reference(const jobs::Workshop& ws, const DemandeReference& demande) {
  auto atelier = ws.folder();
  if (!atelier) return std::unexpected(atelier.error());
  const std::string script = "cd " + citer_sh(chemin_script(*atelier / "tools")) +
                             " && python3 reference_qwen.py " + citer_sh(demande.prompt) + " " +
                             demande.stem + " 1 2048 512";
  return lancer_wsl(ws, script, settings::RunKind::Model);
}

std::string chemin_wsl(std::string_view windows_path) { return jobs::wsl_path(windows_path); }

std::string chemin_script(const std::filesystem::path& path) { return jobs::runner_path(path); }

// Each single quote closes the quoted run, adds an escaped quote and reopens the run: it's gives
// 'it'\''s.
std::string citer_sh(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// The checks run in order: a failure to start, then the time limit, then the exit status. On a
// non-zero exit the tool's output text becomes the error.
Resultat lancer_wsl(const jobs::Workshop& ws, const std::string& script, settings::RunKind kind) {
  const auto limit = settings::time_limit(kind);
  auto out = ws.run_linux({"bash", "-c", script}, limit);
  if (!out) return std::unexpected("wsl.exe : " + out.error());
  if (out->timed_out) return std::unexpected(platform::process::over_time("bash", limit));
  std::string text = jobs::tool_output(*out);
  if (!out->succeeded()) return std::unexpected(std::move(text));
  return text;
}

bool existe(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload throws nothing, so an empty path or any error counts as absent.
  return !path.empty() && std::filesystem::exists(path, ec) && !ec;
}

std::optional<std::filesystem::file_time_type> date_modif(const std::filesystem::path& path) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

}  // namespace pixoria::jeux
