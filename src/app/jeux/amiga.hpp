#pragma once
// A built game handed to an Amiga: launched in the emulator with the engine's "disque" folder as
// its hard disk DH0:, or written to a bootable floppy image the person saves.
//
//   auto ok = amiga::lancer_winuae(emulateur, "ORV-Shmup-A1200.uae", disque, "ORVShmup");
//   auto adf = amiga::ecrire_disquette(titre, "ORV-Shmup", disque, {"ORVShmup", "shmup.dat"});
//
// An engine keeps its emulator in its slot: a new launch ends the one before (SIGTERM, then the
// reaper collects it); the emulator is left running when the program ends.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/jeux/projet.hpp"
#include "platform/process.hpp"

namespace pixoria::jeux {

// The text with every character that is not a letter or a digit (Unicode) made "-".
std::string alnum_dash_name(std::string_view text);

namespace amiga {

using Emulateur = std::optional<platform::process::DetachedChild>;

// Where a launch finds the emulator program and the workshop: each a path or the settings' text.
struct Lieux {
  std::expected<std::filesystem::path, std::string> emulateur;
  std::expected<std::filesystem::path, std::string> atelier;
};
Lieux lieux_reglages();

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
