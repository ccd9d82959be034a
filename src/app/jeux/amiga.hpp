#pragma once
// A built game handed to an Amiga: launched in the emulator with the engine's "disque" folder as
// its hard disk DH0:, or written to a bootable floppy image the person saves.
//
//   auto ok = amiga::lancer_winuae(emulateur, "ORV-Shmup-A1200.uae", disque, "ORVShmup");
//   auto adf = amiga::ecrire_disquette(titre, "ORV-Shmup", disque, {"ORVShmup", "shmup.dat"});
//
// An engine keeps its emulator in its slot: a new launch asks the one before to end and starts
// once it has gone; the emulator is left running when the program ends.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/jeux/projet.hpp"
#include "platform/emulator.hpp"
#include "platform/process.hpp"

namespace pixoria::jeux {

// The text with every character that is not a letter or a digit (Unicode) made "-".
std::string alnum_dash_name(std::string_view text);

namespace amiga {

// Where a launch finds the emulator program and the workshop: each a path or the settings' text.
struct Lieux {
  std::expected<std::filesystem::path, std::string> emulateur;
  std::expected<std::filesystem::path, std::string> atelier;
};
Lieux lieux_reglages();

// The emulator an engine started last. The launch first asks it to end (`arreter`: SIGTERM again
// every `kEncore`, SIGKILL after `kPatience`, for the emulator loses a SIGTERM that comes while it
// starts), then gives the new command (`demarrer`): it starts at once when no emulator of the
// slot is still ending, else from a background thread once that one has been reaped. The
// window's frame never waits, and two emulators of one engine never run together. On
// destruction (the engine's, when the program ends) the emulator started last is left running,
// one still ending is killed and a start still waiting is dropped.
class Emulateur {
 public:
  static constexpr std::chrono::milliseconds kEncore{2000};
  static constexpr std::chrono::milliseconds kPatience{30000};

  Emulateur();
  ~Emulateur();
  Emulateur(const Emulateur&) = delete;
  Emulateur& operator=(const Emulateur&) = delete;

  // The emulator started last; none before the first start, after `arreter` and while a start
  // waits.
  std::optional<platform::process::DetachedChild> processus() const;
  // Whether a start waits for the emulator before it to end.
  bool en_attente() const;
  // The failure of a start that waited ("WinUAE : " and the system's text), given once.
  std::optional<std::string> erreur();

  // Asks the emulator started last to end; the slot is then empty.
  void arreter();
  // Starts the command now, or once the emulator being ended has gone (replacing a command that
  // still waits). The error of a start made now is "WinUAE : " and the system's text.
  Fait demarrer(platform::emulator::Command commande);
  // What wakes the window once a start that waited has been made or has failed.
  void reveil(std::function<void()> fin);

  struct Etat;

 private:
  std::shared_ptr<Etat> etat_;
};

// Writes "S/Startup-Sequence" ("DH0:<programme>\n") in `disque` and starts the emulator on the
// workshop's amiga/config/<config>, in the emulator's folder.
Fait lancer_winuae(Emulateur& slot, std::string_view config, const std::filesystem::path& disque,
                   std::string_view programme, const Lieux& lieux = lieux_reglages());

// The floppy of the listed files of `dossier` (the first one started at boot), saved where the
// person chooses; none when the dialog was cancelled.
std::expected<std::optional<std::filesystem::path>, std::string> ecrire_disquette(
    std::string_view titre, std::string_view base, const std::filesystem::path& dossier,
    const std::vector<std::string>& fichiers);

// The folder floppies are offered in: the desktop folder when it exists, else the current
// folder, else an empty path.
std::filesystem::path bureau();

}  // namespace amiga
}  // namespace pixoria::jeux
