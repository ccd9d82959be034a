/*
 * Launches a built game in an emulator, or writes it to a floppy image, and keeps one emulator per
 * engine slot. The slot's state sits in an `Etat` shared through a `shared_ptr` and guarded by its
 * mutex. `arreter` asks the current child to end and moves it to `sortant`. `demarrer` then either
 * starts the new command at once or parks it in `attente`, and spawns one detached thread that
 * waits for `sortant` to be reaped, makes the start and calls the wake hook. `lancer_winuae`
 * writes the startup sequence and calls `arreter` before `demarrer`; `ecrire_disquette` builds the
 * image before it shows the save dialog.
 */
#include "app/jeux/amiga.hpp"

#include <unicode/uchar.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <system_error>

#include "app/settings.hpp"
#include "core/engine/file_io.hpp"
#include "core/engine/utf8.hpp"
#include "core/formats/adf.hpp"
#include "platform/dialogs.hpp"
#include "platform/emulator.hpp"
#include "platform/paths.hpp"

namespace pixoria::jeux {

namespace {

// Letters are found by the Unicode Alphabetic property. Digits are any numeric category (decimal,
// letter-like such as Roman numerals, or other such as superscripts), so "Ⅻ" and "²" are kept.
bool lettre_ou_chiffre(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The bytes of the text as they are; no terminator is added.
std::vector<uint8_t> octets(std::string_view text) { return {text.begin(), text.end()}; }

// The error_code overload never throws, so a missing path or a refused access counts as not a
// folder.
bool dossier(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// XDG_DESKTOP_DIR of user-dirs.dirs, "$HOME/..." expanded.
std::optional<std::filesystem::path> bureau_xdg(const std::filesystem::path& home) {
  // XDG_CONFIG_HOME is used when it is set and not empty, else ~/.config.
  const auto config = platform::paths::env("XDG_CONFIG_HOME");
  const std::filesystem::path dirs =
      (config && !config->empty() ? std::filesystem::path(*config) : home / ".config") /
      "user-dirs.dirs";
  // A missing file leaves the stream failed, so the loop reads nothing and the result is nullopt.
  std::ifstream in(dirs);
  for (std::string line; std::getline(in, line);) {
    const std::string_view key = "XDG_DESKTOP_DIR=";
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    // Only one pair of surrounding quotes is stripped: "\"$HOME/Bureau\"" becomes "$HOME/Bureau".
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // substr(5) drops "$HOME", and relative_path drops the leading "/". So "$HOME/Bureau" gives
    // home/"Bureau", where operator/ with an absolute right side would have given "/Bureau".
    if (value.starts_with("$HOME"))
      return home / std::filesystem::path(value.substr(5)).relative_path();
    // Any other form (relative, or with another variable) is skipped and later lines are tried;
    // the first usable line wins.
    if (value.starts_with("/")) return std::filesystem::path(value);
  }
  return std::nullopt;
}

}  // namespace

// Decodes one UTF-8 scalar at a time. A byte that does not decode (length 0) becomes one "-" and
// the scan moves on one byte, so bad input never stalls the loop. Kept characters are copied as
// their own bytes, and each other character gives one dash with no merging: "Épée 2!" gives
// "Épée-2-".
std::string alnum_dash_name(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const utf8::Scalar s = utf8::decode(text, i);
    if (s.length == 0) {
      out += '-';
      ++i;
      continue;
    }
    if (lettre_ou_chiffre(s.value)) {
      out.append(text.substr(i, s.length));
    } else {
      out += '-';
    }
    i += s.length;
  }
  return out;
}

namespace amiga {

// The emulator starts as an error with empty text and is always replaced below; the workshop comes
// straight from the settings.
Lieux lieux_reglages() {
  Lieux l{std::unexpected(std::string()), settings::atelier_dir()};
  if (auto program = platform::emulator::find(settings::load_settings_once().winuae_named)) {
    l.emulateur = *program;
  } else {
    auto dir = settings::winuae_dir();
    // When the WinUAE folder is known but no program was found, the text is a fixed message;
    // otherwise it is the folder's own error.
    l.emulateur = std::unexpected(dir ? std::string("WinUAE : fs-uae introuvable") : dir.error());
  }
  return l;
}

// Every field is read and written with `mutex` held. The thread of `demarrer_apres` holds its own
// `shared_ptr`, so this state outlives the `Emulateur`.
struct Emulateur::Etat {
  std::mutex mutex;
  std::optional<platform::process::DetachedChild> courant;  // started last
  std::optional<platform::process::DetachedChild> sortant;  // asked to end
  std::optional<platform::emulator::Command> attente;        // to start once `sortant` has gone
  bool fil = false;                                          // a thread waits for `sortant`
  bool ferme = false;                                        // the slot is gone
  std::optional<std::string> erreur;
  std::function<void()> reveil;  // the window's wake
};

namespace {

// How long a start waits for the emulator before it, beyond the SIGKILL: a process that even
// SIGKILL leaves running (stuck in the kernel) is not waited for without end.
constexpr std::chrono::milliseconds kAuDela{30000};

// Starts the command now as the slot's current emulator (the slot's mutex held).
Fait demarrer_maintenant(Emulateur::Etat& etat, const platform::emulator::Command& commande) {
  // At this point `sortant` is absent or already reaped, so it is dropped, and a later `demarrer`
  // starts without waiting.
  etat.sortant.reset();
  auto child = platform::emulator::start(commande);
  // On failure, `courant` is left as it was.
  if (!child) return std::unexpected("WinUAE : " + child.error());
  etat.courant = std::move(*child);
  return {};
}

// The waiting start, once `sortant` has been reaped (the slot's mutex held).
void demarrer_tard(Emulateur::Etat& etat, bool parti) {
  // Cleared first, so the next `demarrer` that finds an emulator still ending spawns a fresh
  // thread.
  etat.fil = false;
  if (etat.ferme || !etat.attente) return;
  const auto commande = std::move(*etat.attente);
  etat.attente.reset();
  // When the old emulator outlived 30 s + 30 s, the waiting command is dropped rather than run
  // beside it.
  if (!parti) {
    etat.erreur = "WinUAE : l'émulateur précédent ne s'est pas fermé";
    return;
  }
  if (auto fait = demarrer_maintenant(etat, commande); !fait) etat.erreur = fait.error();
}

void demarrer_apres(std::shared_ptr<Emulateur::Etat> etat,
                    platform::process::DetachedChild sortant) {
  // Only this thread blocks, and without the mutex, for up to 60 s, so `demarrer`, `erreur` and
  // the window stay free meanwhile. `sortant` here is a copy taken under the lock.
  const bool parti = sortant.wait_reaped(Emulateur::kPatience + kAuDela);
  std::function<void()> reveil;
  {
    std::lock_guard lock(etat->mutex);
    demarrer_tard(*etat, parti);
    // The hook is copied under the lock and called once the lock is released, so a hook that locks
    // the slot again does not deadlock.
    if (!etat->ferme) reveil = etat->reveil;
  }
  // The window shows the start's error, or that the emulator runs, without waiting for input.
  if (reveil) reveil();
}

}  // namespace

Emulateur::Emulateur() : etat_(std::make_shared<Etat>()) {}

// `courant` is not touched, so the last emulator keeps running. Setting `ferme` makes a waiting
// thread drop its start and skip the wake.
Emulateur::~Emulateur() {
  std::lock_guard lock(etat_->mutex);
  etat_->ferme = true;
  etat_->attente.reset();
  // Its ending thread ends with the program: a SIGTERM it has lost would leave it running.
  if (etat_->sortant) etat_->sortant->kill();
}

// A copy taken under the lock.
std::optional<platform::process::DetachedChild> Emulateur::processus() const {
  std::lock_guard lock(etat_->mutex);
  return etat_->courant;
}

bool Emulateur::en_attente() const {
  std::lock_guard lock(etat_->mutex);
  return etat_->attente.has_value();
}

// exchange clears the error, so each failure is handed out once.
std::optional<std::string> Emulateur::erreur() {
  std::lock_guard lock(etat_->mutex);
  return std::exchange(etat_->erreur, std::nullopt);
}

// With no current emulator nothing happens. Otherwise the child is asked to end before it moves to
// `sortant`, where `demarrer` waits on it.
void Emulateur::arreter() {
  std::lock_guard lock(etat_->mutex);
  if (!etat_->courant) return;
  etat_->courant->end(kEncore, kPatience);
  etat_->sortant = std::move(etat_->courant);
  etat_->courant.reset();
}

void Emulateur::reveil(std::function<void()> fin) {
  std::lock_guard lock(etat_->mutex);
  etat_->reveil = std::move(fin);
}

Fait Emulateur::demarrer(platform::emulator::Command commande) {
  std::lock_guard lock(etat_->mutex);
  // A zero timeout only polls: a slot with nothing ending, or with one already reaped, starts at
  // once.
  if (etat_->sortant && !etat_->sortant->wait_reaped(std::chrono::milliseconds(0))) {
    // A later call made while a start waits replaces the command, so only the latest launch runs.
    etat_->attente = std::move(commande);
    // `fil` keeps it to one thread per wait; the thread gets the shared state and a copy of the
    // child.
    if (!etat_->fil) {
      etat_->fil = true;
      std::thread(demarrer_apres, etat_, *etat_->sortant).detach();
    }
    return {};
  }
  return demarrer_maintenant(*etat_, commande);
}

Fait lancer_winuae(Emulateur& slot, std::string_view config, const std::filesystem::path& disque,
                   std::string_view programme, const Lieux& lieux) {
  // Both places must be known before anything on disk is touched.
  if (!lieux.emulateur) return std::unexpected(lieux.emulateur.error());
  if (!lieux.atelier) return std::unexpected(lieux.atelier.error());
  const auto chemin_config = *lieux.atelier / "amiga" / "config" / config;
  // The current emulator is asked to end before any later step can fail, so even a failed launch
  // leaves the slot empty.
  slot.arreter();
  std::error_code ec;
  // Folders that already exist are a success; only a real failure sets `ec`.
  std::filesystem::create_directories(disque / "S", ec);
  if (ec) return std::unexpected(file_io::system_text(ec.value()));
  // For `programme` "ORVShmup" this gives "DH0:ORVShmup\n", the single line run at boot.
  const std::string sequence = "DH0:" + std::string(programme) + "\n";
  if (auto ok =
          file_io::write_whole((disque / "S" / "Startup-Sequence").string(), octets(sequence));
      !ok) {
    return std::unexpected(ok.error().detail);
  }
  platform::process::Options options;
  options.cwd = lieux.emulateur->parent_path();
  auto commande = platform::emulator::command(*lieux.emulateur, chemin_config, options);
  if (!commande) return std::unexpected("WinUAE : " + commande.error());
  return slot.demarrer(std::move(*commande));
}

std::expected<std::optional<std::filesystem::path>, std::string> ecrire_disquette(
    std::string_view titre, std::string_view base, const std::filesystem::path& dossier,
    const std::vector<std::string>& fichiers) {
  adf::AdfDir disk;
  disk.name = adf::amiga_name(titre, 30);
  for (const std::string& name : fichiers) {
    auto bytes = file_io::read_whole((dossier / name).string());
    if (!bytes) return std::unexpected(name + " : " + bytes.error().detail);
    if (auto ok = disk.add_file(name, std::move(*bytes)); !ok) return std::unexpected(ok.error());
  }
  // `fichiers.front()` is the boot program; `fichiers` must hold at least one name, as front() on
  // an empty vector is undefined.
  if (auto ok = disk.add_file("s/startup-sequence", octets(fichiers.front() + "\n")); !ok) {
    return std::unexpected(ok.error());
  }
  auto image = adf::write_adf(disk);
  if (!image) return std::unexpected(image.error());
  platform::dialogs::Request request;
  request.kind = platform::dialogs::Kind::Save;
  request.filters = {{"Disquette Amiga", {"adf"}}};
  // For titre "Ninja Run" and base "ORV-Shmup", the name is "ORV-Shmup-Ninja-Run.adf".
  request.proposed_name = std::string(base) + "-" + alnum_dash_name(titre) + ".adf";
  request.folder = bureau();
  const auto chosen = platform::dialogs::ask(std::move(request));
  // A cancelled dialog is a success that holds no path, not an error.
  if (!chosen) return std::nullopt;
  if (auto ok = file_io::write_whole(chosen->string(), *image); !ok) {
    return std::unexpected(ok.error().detail);
  }
  return *chosen;
}

std::filesystem::path bureau() {
  // When HOME is unset or empty, the search goes straight to the current folder. The XDG desktop,
  // else ~/Desktop, counts only when it is an existing folder.
  if (const auto home = platform::paths::env("HOME"); home && !home->empty()) {
    const std::filesystem::path h(*home);
    const auto desktop = bureau_xdg(h).value_or(h / "Desktop");
    if (dossier(desktop)) return desktop;
  }
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : here;
}

}  // namespace amiga
}  // namespace pixoria::jeux
