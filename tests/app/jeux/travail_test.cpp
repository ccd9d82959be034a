// The engines' jobs, the script runner and its quoting, and the project-file record.
#include "app/jeux/travail.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "app/jeux/projet.hpp"
#include "support/atelier.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"
#include "support/wait.hpp"

namespace pixoria::jeux {
namespace {

// Polls until the job ends, up to a deadline.
std::optional<Resultat> attendre(EtatTravail& etat) {
  // The two-minute deadline is polled every 5 ms. On timeout the failure is recorded and nullopt
  // comes back, so a caller's comparison with a Resultat fails instead of hanging the suite.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    if (auto r = poll_travail(etat)) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the job never ended";
  return std::nullopt;
}

// A quote inside the text closes the quoted run, is written as an escaped quote, and reopens it.
// The empty string still becomes a pair of quotes, so it survives as one empty argument.
TEST(CiterSh, RoundTripsThroughBash) {
  EXPECT_EQ(citer_sh("it's"), R"('it'\''s')");
  EXPECT_EQ(citer_sh(""), "''");
  // Each text is quoted twice, once for the inner printf and once for bash -c. printf %s prints it
  // without reading it as a format. If any quoting level failed, $(…), backticks or $HOME would
  // expand and the output would differ from the input.
  for (const std::string text : {"it's", "", "$(echo non) `echo non` $HOME", "a\nb 'c' \"d\" \\"}) {
    EXPECT_EQ(test::capture("bash -c " + citer_sh("printf %s " + citer_sh(text))), text) << text;
  }
}

// A drive letter becomes /mnt/ plus the lowercased letter, backslashes become slashes, and the UNC
// double backslash becomes //. A bare "C:" maps to /mnt/c. A non-ASCII letter is not taken as a
// drive, so only its separators change.
TEST(CheminWsl, MapsWindowsPaths) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\a b\\x.json", "/mnt/c/Users/a b/x.json"},
      {"\\\\serveur\\partage\\x", "//serveur/partage/x"},
      {"C:", "/mnt/c"},
      {"d:\\x", "/mnt/d/x"},
      {"C:\\Atelier\\amiga", "/mnt/c/Atelier/amiga"},
      {"é:\\x", "é:/x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(chemin_wsl(in), out) << in;
  // The scripts of this platform carry native paths, even those that look like Windows ones.
  EXPECT_EQ(chemin_script("/tmp/x:\\y"), "/tmp/x:\\y");
}

// stdout comes first and stderr is appended after it, whatever the order the lines were written
// in. A nonzero exit returns the same combined text as an error. The lone byte 0xFF is not valid
// UTF-8, so it comes back as U+FFFD (EF BF BD).
TEST(LancerWsl, OutputThenErrorsAndTheExitCode) {
  const auto& ws = jobs::default_workshop();
  EXPECT_EQ(lancer_wsl(ws, "echo un; echo deux >&2; echo trois"), Resultat("un\ntrois\ndeux\n"));
  EXPECT_EQ(lancer_wsl(ws, "echo sortie; printf '\\377' >&2; exit 3"),
            Resultat(std::unexpected("sortie\n\xEF\xBF\xBD")));
  // With stdin empty, read fails, so && skips "echo lu" and only "fin" is printed.
  EXPECT_EQ(lancer_wsl(ws, "read x && echo lu; echo fin"), Resultat("fin\n"));  // stdin is empty
  // When the process cannot be started at all, its error is prefixed with "wsl.exe : ".
  jobs::Workshop broken = ws;
  broken.run_linux = [](const std::vector<std::string>&, const platform::process::TimeLimit&)
      -> std::expected<platform::process::Output, std::string> {
    return std::unexpected("absent");
  };
  EXPECT_EQ(lancer_wsl(broken, "true"), Resultat(std::unexpected("wsl.exe : absent")));
}

TEST(Travaux, PollTurnsTheResultIntoStatusAndJournal) {
  EtatTravail etat;
  // Polling with no job started yields nothing and leaves the status empty.
  EXPECT_FALSE(poll_travail(etat));
  EXPECT_EQ(etat.statut, "");

  const auto& ws = jobs::default_workshop();
  test::StandInAtelier atelier;
  lancer_travail(etat, "construction", ScriptConstruction{"echo construit"}, atelier.workshop());
  EXPECT_EQ(etat.statut, "construction…");
  EXPECT_TRUE(etat.travail);
  // Collecting the result copies it into the journal and the status and clears travail, so the
  // next poll starts from an idle state.
  EXPECT_EQ(attendre(etat), Resultat("construit\n"));
  EXPECT_EQ(etat.statut, "construction : terminé");
  EXPECT_EQ(etat.journal, "construit\n");
  EXPECT_FALSE(etat.travail);

  etat.jouer_apres = true;
  // A failed job clears jouer_apres, so nothing runs the game after a build that broke.
  lancer_travail(etat, "construction", ScriptConstruction{"echo raté >&2; exit 1"},
                 atelier.workshop());
  EXPECT_EQ(attendre(etat), Resultat(std::unexpected("raté\n")));
  EXPECT_EQ(etat.statut, "construction : échec (voir le journal)");
  EXPECT_FALSE(etat.jouer_apres);

  // A worker that dies.
  jobs::Workshop dying = ws;
  // The exception escapes the worker. poll_travail still reports it, as a fixed message in both
  // the result and the journal, and resets jouer_apres as for any failure.
  dying.folder = []() -> std::expected<std::filesystem::path, std::string> {
    throw std::runtime_error("boom");
  };
  etat.jouer_apres = true;
  lancer_travail(etat, "pose générée par l'IA", ScriptConstruction{"true"}, dying);
  EXPECT_EQ(attendre(etat), Resultat(std::unexpected("le travail s'est interrompu")));
  EXPECT_EQ(etat.journal, "le travail s'est interrompu");
  EXPECT_EQ(etat.statut, "pose générée par l'IA : échec (voir le journal)");
  EXPECT_FALSE(etat.jouer_apres);

  // Without a workshop nothing starts.
  lancer_travail(etat, "construction", ScriptConstruction{"true"},
                 test::no_workshop("atelier absent"));
  // A missing workshop does not throw at launch; its error arrives through the same poll as a job
  // result.
  EXPECT_EQ(attendre(etat), Resultat(std::unexpected("atelier absent")));
}

TEST(Travaux, AReplacedJobRunsOnUncollected) {
  test::StandInAtelier atelier;
  EtatTravail etat;
  const auto go = atelier.path() / "go";
  // The slow script waits for the file "go", for at most 6000 × 0.01 s = 60 s, then prints "lent".
  lancer_travail(etat, "lent",
                 ScriptConstruction{"i=0; while [ ! -e " + citer_sh(go.string()) +
                                    " ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done; "
                                    "echo lent"},
                 atelier.workshop());
  // Launching again on the same EtatTravail replaces the pending job; the slow one keeps running
  // but is no longer watched.
  lancer_travail(etat, "rapide", ScriptConstruction{"echo rapide"}, atelier.workshop());
  EXPECT_EQ(attendre(etat), Resultat("rapide\n"));
  EXPECT_EQ(etat.statut, "rapide : terminé");
  // Freeing the slow job after the fast result was taken: its output must never surface through a
  // later poll.
  std::ofstream(go) << "go";
  EXPECT_FALSE(poll_travail(etat));
}

// The engines' jobs are polled by the window's frames: one that ends wakes the window, once its
// result can be taken, instead of waiting for the next input.
TEST(Travaux, AJobThatEndsWakesTheWindow) {
  test::StandInAtelier atelier;
  EtatTravail etat;
  std::atomic<int> ready_wakes{0};
  // The wake is counted only when the job already reports fini, which proves the wake comes after
  // the result is ready. The counter is atomic because the test thread reads it inside eventually.
  etat.reveil = [&] {
    if (etat.travail && etat.travail->fini()) ++ready_wakes;
  };
  lancer_travail(etat, "construction", ScriptConstruction{"echo construit"}, atelier.workshop());
  EXPECT_TRUE(test::eventually([&] { return ready_wakes.load() > 0; }, std::chrono::seconds(60)));
  EXPECT_EQ(poll_travail(etat), Resultat("construit\n"));
}

TEST(Travaux, ReferencePictureRequest) {
  test::StandInAtelier atelier;
  EtatTravail etat;
  lancer_travail(etat, "panorama dessiné par l'IA",
                 DemandeReference{"une caverne d'été, $(rien)", "caverne-2"}, atelier.workshop());
  // value_or turns a timeout into a failed Resultat, so the assertion fails on a timeout and on a
  // job error alike.
  ASSERT_TRUE(attendre(etat).value_or(std::unexpected("?")));
  const auto calls = atelier.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The prompt reaches argv verbatim, $(rien) included, so no shell read it. The three trailing
  // arguments are passed as fixed strings.
  const auto argv =
      nlohmann::json::parse(R"j(["une caverne d'été, $(rien)", "caverne-2", "1", "2048", "512"])j");
  EXPECT_EQ(calls[0]["argv"], argv);
  EXPECT_EQ(calls[0]["cwd"], (atelier.path() / "tools").string());
  // The picture is written under references, named after the request's name with a -0 suffix.
  EXPECT_TRUE(std::filesystem::exists(atelier.path() / "references" / "caverne-2-0.png"));
}

TEST(FichierProjet, LoadSaveAndOpen) {
  test::TempDir dir("pixoria-projet");
  const auto path = dir.path() / "caverne.json";
  ProjetShmup absent(path);
  // A missing file leaves donnees empty, gives the OS error as text, offers no title to edit, and
  // refuses to save.
  EXPECT_FALSE(absent.donnees);
  EXPECT_EQ(absent.erreur(), path.string() + " : No such file or directory (os error 2)");
  EXPECT_EQ(absent.titre_mut(), nullptr);
  EXPECT_EQ(absent.enregistrer(), Fait(std::unexpected("aucun projet")));

  std::ofstream(path) << R"({"titre": "Caverne", "version": 2})";
  ProjetShmup p(path);
  ASSERT_TRUE(p.donnees) << p.erreur();
  EXPECT_EQ(*p.titre_mut(), "Caverne");
  ASSERT_TRUE(p.enregistrer());
  // An unchanged project is not written again: its old modification time stays.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(path, old);
  ASSERT_TRUE(p.enregistrer());
  EXPECT_EQ(std::filesystem::last_write_time(path), old);
  *p.titre_mut() = "Caverne 2";
  ASSERT_TRUE(p.enregistrer());
  EXPECT_NE(std::filesystem::last_write_time(path), old);
  // After the title changes, the saved JSON keeps "version" next to the new title.
  EXPECT_EQ(test::capture("jq -c '[.titre, .version]' '" + path.string() + "'"),
            "[\"Caverne 2\",2]\n");

  // A file that fails to load keeps the path and the data of the project before it.
  const auto bad = dir.path() / "bad.json";
  // "vies" holds a string where an unsigned integer is expected, so loading fails at column 16.
  std::ofstream(bad) << R"({"vies": "trois"})";
  p.ouvrir(bad);
  // The failed open keeps the previous path and title; only erreur names the bad file.
  EXPECT_EQ(p.chemin(), path);
  EXPECT_EQ(p.erreur(),
            bad.string() + " : invalid type: string \"trois\", expected u32 at line 1 column 16");
  EXPECT_EQ(*p.titre_mut(), "Caverne 2");
  p.ouvrir(path);
  // A successful open clears the previous error.
  EXPECT_EQ(p.erreur(), "");

  const auto other = dir.path() / "autre.json";
  // Save-as switches the project's path to the new file and writes the same bytes as the current
  // file.
  ASSERT_TRUE(p.enregistrer_sous(other));
  EXPECT_EQ(p.chemin(), other);
  EXPECT_EQ(test::read_bytes(other.string()), test::read_bytes(path.string()));
}

}  // namespace
}  // namespace pixoria::jeux
