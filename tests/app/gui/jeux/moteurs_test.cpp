// The two game makers: steps, builds through the stand-in tools, the AI panorama, sprites and
// poses, the launch in the stand-in emulator and the floppy judged by unadf and our verifier;
// then the panels drawn headless, for what their thumbnail cards hold; the start selection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/gui/headless.hpp"
#include "app/gui/jeux/combat.hpp"
#include "app/gui/jeux/shmup.hpp"
#include "app/jeux/amiga.hpp"
#include "core/anim/scene.hpp"
#include "core/formats/adf.hpp"
#include "platform/dialogs.hpp"
#include "support/adf_verify.hpp"
#include "support/atelier.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"
#include "support/wait.hpp"

namespace pixoria::jeux {
namespace {

namespace fs = std::filesystem;
// Fixture root for this suite; the workshop copies its build script and its `fs-uae` program into
// each test's temporary tree.
const fs::path kFixtures = fs::path(PIXORIA_SOURCE_DIR) / "tests/fixtures/jeux";

// A workshop with the image-model stand-ins, the engines' build stand-ins and the emulator's.
class Atelier : public test::StandInAtelier {
 public:
  // Builds the tree the engines expect: a `tools` and a `projets` folder per engine, the emulator
  // under `emu`, and an empty `amiga/config` for emulator configurations.
  Atelier() {
    // One fixture script is copied under each tool name. The combat engine gets three tools, so
    // its build leaves three entries in that engine's call log; the shoot'em up gets one.
    const std::pair<const char*, const char*> tools[] = {{"moteur-shmup", "shmup_data.py"},
                                                         {"moteur-combat", "orv_scene.py"},
                                                         {"moteur-combat", "build_a1200.py"},
                                                         {"moteur-combat", "build_a1200_demo.py"}};
    for (const auto& [engine, tool] : tools) {
      // `create_directories` is a no-op when the folder exists, so the three combat rows share one
      // folder without error.
      fs::create_directories(moteur(engine) / "tools");
      fs::create_directories(moteur(engine) / "projets");
      // `copy_file` fails if the target exists, so each (engine, tool) pair must be unique in the
      // table above.
      fs::copy_file(kFixtures / "standin_build.py", moteur(engine) / "tools" / tool);
    }
    fs::create_directories(path() / "emu");
    fs::copy_file(kFixtures / "fs-uae", path() / "emu" / "fs-uae");
    fs::create_directories(path() / "amiga" / "config");
  }
  // Engine folder under `amiga/`; tests build every project, tool and disk path from it.
  fs::path moteur(const std::string& name) const { return path() / "amiga" / name; }
  // Creates missing parent folders first, then writes the text as raw bytes, replacing any earlier
  // content.
  void ecrire(const fs::path& p, const std::string& text) const {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Emulator program path and workshop root, in the form the engines take through their `lieux`
  // hook.
  amiga::Lieux lieux() const { return {path() / "emu" / "fs-uae", path()}; }
  // Reads one JSON object per line from the engine's `calls.jsonl`, in call order. A missing file
  // yields an empty vector, and a malformed line throws.
  std::vector<nlohmann::json> appels(const std::string& engine) const {
    std::vector<nlohmann::json> out;
    std::ifstream in(moteur(engine) / "calls.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
};

// Polls a job until `poll()` gives a result, sleeping 5 ms between tries so the loop does not
// spin. Returns that result (true on success, false on failure), or records a test failure and
// returns nullopt after 120 s.
template <class M>
std::optional<bool> attendre(M& m) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    if (auto r = m.poll()) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the job never ended";
  return std::nullopt;
}

// Points an engine at this workshop. The `lieux` lambda captures the workshop by reference, so the
// workshop must outlive every call the engine makes to it.
template <class M>
void brancher(M& m, const Atelier& a) {
  m.ws = a.workshop();
  m.lieux = [&a] { return a.lieux(); };
}

// Done flags of the engine's steps, in step order; tests compare these vectors as a whole.
std::vector<bool> faites(Moteur& m) {
  std::vector<bool> out;
  for (const auto& e : m.etapes()) out.push_back(e.faite);
  return out;
}

// Moves a file's modification time into the past, 48 hours by default. A later write then carries
// a clearly newer time, so before/after and older/newer comparisons do not depend on clock
// resolution.
void vieillir(const fs::path& p, int hours = 48) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

// The three shoot'em up steps are derived from which pictures named in `caverne.json` exist on
// disk.
TEST(Shmup, StepsFollowThePicturesOnDisk) {
  Atelier a;
  {
    // With no project file at all, every step is undone and the load error names the file.
    shmup::Shmup none(a.path());
    EXPECT_EQ(faites(none), (std::vector<bool>{false, false, false}));
    EXPECT_NE(none.projet_.erreur().find("caverne.json : "), std::string::npos);
  }
  // One real file `p` and one path `missing` that is never created; the cases mix them to show
  // which references block a step.
  const fs::path pic = a.path() / "p.png";
  a.ecrire(pic, "x");
  const std::string p = pic.string(), missing = (a.path() / "absent.png").string();
  struct Case {
    std::string json;
    std::vector<bool> done;
  };
  // Reading the table: the level step needs every `niveau` picture to exist. The sprites step
  // needs the ship, at least one enemy, and the boss when one is named; the case with no boss
  // passes. The third step is done in every case where the file parses.
  const Case cases[] = {
      {"{}", {false, false, true}},
      {R"({"niveau": [")" + p + R"("]})", {true, false, true}},
      {R"({"niveau": [")" + p + R"(", ")" + missing + R"("]})", {false, false, true}},
      {R"({"vaisseau": ")" + p + R"(", "ennemis": [")" + p + R"("]})", {false, true, true}},
      {R"({"vaisseau": ")" + p + R"(", "ennemis": []})", {false, false, true}},
      {R"({"vaisseau": ")" + p + R"(", "ennemis": [")" + p + R"("], "boss": ")" + missing + R"("})",
       {false, false, true}},
  };
  // Each case rewrites the project and builds a fresh engine, so flags never carry over from the
  // previous case.
  for (const auto& c : cases) {
    a.ecrire(a.moteur("moteur-shmup") / "projets" / "caverne.json", c.json);
    shmup::Shmup s(a.path());
    EXPECT_EQ(faites(s), c.done) << c.json;
  }
}

// Covers up-to-date detection, a successful build, a panorama job that edits the project, and a
// failed build.
TEST(Shmup, BuildUpToDateAndThePanorama) {
  Atelier a;
  const fs::path projet = a.moteur("moteur-shmup") / "projets" / "caverne.json";
  a.ecrire(projet, R"({"titre": "Caverne", "version": 2})");
  // Only the program exists on the disk folder. Without `shmup.dat` the engine reports out of date
  // before any build.
  a.ecrire(a.moteur("moteur-shmup") / "disque" / "ORVShmup", "hunk");
  shmup::Shmup s(a.path());
  brancher(s, a);
  ASSERT_TRUE(s.projet_.donnees) << s.projet_.erreur();
  EXPECT_FALSE(s.est_a_jour());

  ASSERT_TRUE(s.projet_.enregistrer());  // as the play button does before a build
  // Build status reads "construction…" at once; the build runs as a job that `attendre` polls.
  s.construire();
  EXPECT_EQ(s.etat_.statut, "construction…");
  EXPECT_EQ(attendre(s), std::optional<bool>(true));
  EXPECT_EQ(s.etat_.statut, "construction : terminé");
  EXPECT_EQ(s.etat_.journal, "shmup_data.py : fait\n");
  // The fixture tool logged exactly one call: the project path as its only argument, run from the
  // engine's `tools` folder.
  auto calls = a.appels("moteur-shmup");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], nlohmann::json::array({projet.string()}));
  EXPECT_EQ(calls[0]["cwd"], (a.moteur("moteur-shmup") / "tools").string());
  EXPECT_TRUE(s.est_a_jour());
  // Backdating the data file 48 hours, and then the project 72 hours, leaves the project the older
  // of the two. `est_a_jour` still answers true, so the check holds when the project predates the
  // build output.
  vieillir(a.moteur("moteur-shmup") / "disque" / "shmup.dat");
  EXPECT_TRUE(s.projet_.enregistrer());  // written once after the build: unchanged now
  vieillir(projet, 72);
  EXPECT_TRUE(s.est_a_jour());
  *s.projet_.titre_mut() = "Caverne 2";
  ASSERT_TRUE(s.projet_.enregistrer());
  // A real title change rewrites the project with a fresh time, newer than the data file, so the
  // build counts as stale again.
  EXPECT_FALSE(s.est_a_jour());

  // A panorama: its picture joins the level and the project is saved.
  s.description_panorama = "   snowy peaks  ";
  // The prompt trims the surrounding blanks: "   snowy peaks  " appears as "snowy peaks" inside
  // the fixed sentence.
  EXPECT_NE(shmup::prompt_panorama(s.description_panorama)
                .find("Apidya, snowy peaks seen from the side: "),
            std::string::npos);
  // Starting the panorama records an awaited picture in `attendue`, which the job's completion
  // consumes.
  s.generer_panorama();
  ASSERT_TRUE(s.attendue);
  EXPECT_EQ(attendre(s), std::optional<bool>(true));
  ASSERT_EQ(s.projet_.donnees->niveau.size(), 1u);
  const std::string niveau = s.projet_.donnees->niveau[0];
  // The new picture lands under the workshop's `references` folder with a `niveau-shmup-` prefix,
  // and becomes the only level entry.
  EXPECT_TRUE(niveau.starts_with((a.path() / "references" / "niveau-shmup-").string())) << niveau;
  EXPECT_TRUE(fs::exists(niveau));
  // The saved file holds one level entry and still carries `version: 2`, a key this engine's code
  // never sets, so unknown keys survive the save.
  EXPECT_EQ(test::capture("jq -c '[(.niveau | length), .version]' '" + projet.string() + "'"),
            "[1,2]\n");

  // A failed build saves nothing and clears the pending play.
  a.ecrire(a.moteur("moteur-shmup") / "echec-shmup_data.py", "image illisible\n");
  // The project is backdated so that an unwanted save would show up as a newer time.
  vieillir(projet);
  const auto before = fs::last_write_time(projet);
  // A pending play after the build must be cancelled when the build fails.
  s.etat_.jouer_apres = true;
  s.description_panorama.clear();
  s.construire();
  EXPECT_EQ(attendre(s), std::optional<bool>(false));
  EXPECT_EQ(s.etat_.statut, "construction : échec (voir le journal)");
  EXPECT_EQ(s.etat_.journal, "image illisible\n");
  EXPECT_FALSE(s.etat_.jouer_apres);
  // The failed build left the project's time untouched, so nothing was written.
  EXPECT_EQ(fs::last_write_time(projet), before);
}

// The combat build chains three tools and reloads the project file the tools may rewrite.
TEST(Combat, BuildRunsTheThreeToolsAndReloadsTheProject) {
  Atelier a;
  const fs::path projet = a.moteur("moteur-combat") / "projets" / "gobelin-squelette.json";
  const std::string pic = (a.path() / "g.png").string();
  a.ecrire(pic, "x");
  // Two pose syntaxes appear: an object with `image` and `hauteur`, and a two-element array of
  // picture and height. Both must parse, since every step reads as done.
  a.ecrire(projet, R"({"decor": {"image": ")" + pic + R"("}, "personnages": [
      {"nom": "gobelin", "poses": {"garde": {"image": ")" +
                       pic + R"(", "hauteur": 90}}},
      {"nom": "squelette", "poses": {"garde": [")" +
                       pic + R"(", 80]}}],
    "sequence": [{"images": 60}]})");
  combat::Combat c(a.path());
  brancher(c, a);
  ASSERT_TRUE(c.projet_.donnees) << c.projet_.erreur();
  // All four combat steps are done: scenery, characters and their poses, and a one-entry sequence.
  EXPECT_EQ(faites(c), (std::vector<bool>{true, true, true, true}));
  EXPECT_FALSE(c.est_a_jour());
  c.construire();
  // The combat status announces a longer wait than the shoot'em up's.
  EXPECT_EQ(c.etat_.statut, "construction (environ 1 min)…");
  EXPECT_EQ(attendre(c), std::optional<bool>(true));
  const auto calls = a.appels("moteur-combat");
  // Three calls in order: `orv_scene.py` with the project path, then `build_a1200.py`, then
  // `build_a1200_demo.py`, all from `tools`.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["tool"], "orv_scene.py");
  EXPECT_EQ(calls[0]["argv"], nlohmann::json::array({projet.string()}));
  EXPECT_EQ(calls[1]["tool"], "build_a1200.py");
  EXPECT_EQ(calls[2]["tool"], "build_a1200_demo.py");
  EXPECT_EQ(calls[2]["cwd"], (a.moteur("moteur-combat") / "tools").string());
  // The tool's own key is in the project on screen.
  EXPECT_EQ(c.projet_.donnees->autres.count("scene"), 1u);
  // After the build, the engine counts as up to date and the preview file it reports exists.
  EXPECT_TRUE(c.est_a_jour());
  EXPECT_TRUE(fs::exists(c.apercu()->chemin));

  // set -e stops at the first failing tool. The tool left the file as it was, so an edit made
  // while the build ran is kept, not replaced by the file's older text.
  a.ecrire(a.moteur("moteur-combat") / "echec-orv_scene.py", "pose inconnue\n");
  // The `echec-orv_scene.py` file makes the first tool fail, so the later two never run.
  c.construire();
  // An edit made to the on-screen project while the job runs.
  c.projet_.donnees->titre = "pendant la construction";
  EXPECT_EQ(attendre(c), std::optional<bool>(false)) << c.etat_.journal;
  // One more call only: the failure stopped the chain after `orv_scene.py`.
  EXPECT_EQ(a.appels("moteur-combat").size(), 4u);
  EXPECT_EQ(c.projet_.donnees->titre, "pendant la construction");
  // A file the job did rewrite is read again, whatever the job's outcome.
  c.construire();
  // The rewritten file carries the title "outil". Reading it back after a failed job shows that a
  // changed file is reloaded whatever the outcome.
  a.ecrire(projet, R"({"titre": "outil", "decor": {"image": ")" + pic + R"("}, "personnages": [
      {"nom": "gobelin", "poses": {"garde": {"image": ")" + pic + R"(", "hauteur": 90}}},
      {"nom": "squelette", "poses": {"garde": {"image": ")" + pic + R"(", "hauteur": 80}}}],
    "sequence": [{"images": 60}]})");
  EXPECT_EQ(attendre(c), std::optional<bool>(false)) << c.etat_.journal;
  EXPECT_EQ(c.projet_.donnees->titre, "outil");

  // Deleting the shared picture undoes both steps that reference it; the sequence steps stay done.
  fs::remove(pic);
  EXPECT_EQ(faites(c), (std::vector<bool>{false, false, true, true}));
}

// The stand-in emulator's log: its starts ("argv"), the SIGTERMs it ignored and its end.
std::vector<nlohmann::json> journal_emulateur(const Atelier& a) {
  // Each line of the emulator log is one JSON object carrying a pid plus `argv`, `ignored` or
  // neither.
  std::vector<nlohmann::json> out;
  std::ifstream in(a.path() / "emu" / "fs-uae.log");
  for (std::string line; std::getline(in, line);) {
    // Parses without exceptions so a malformed line is skipped instead of aborting the whole read.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

// What the log says of one emulator, in order: "start", "ignored", "ended".
std::vector<std::string> vie(const std::vector<nlohmann::json>& journal, int pid) {
  // Labels by key: a line with `argv` is a start, one with `ignored` an ignored SIGTERM, and any
  // other line for that pid its end.
  std::vector<std::string> out;
  for (const auto& j : journal) {
    if (j["pid"] != pid) continue;
    out.push_back(j.contains("argv") ? "start" : j.contains("ignored") ? "ignored" : "ended");
  }
  return out;
}

// Signal 0 sends nothing and only tests whether the process exists and may be signalled.
bool vivant(int pid) { return ::kill(pid, 0) == 0; }

// Pressing play twice must stop the first emulator fully before starting the second, and the
// emulator must outlive its engine.
TEST(Amiga, LaunchReplacesTheEngineEmulator) {
  Atelier a;
  // Each `key=value` line of the configuration becomes an emulator argument `--uae_key=value`, as
  // checked below.
  a.ecrire(a.path() / "amiga" / "config" / "ORV-Shmup-A1200.uae", "chipset=aga\ncpu_type=68020\n");
  a.ecrire(a.moteur("moteur-shmup") / "projets" / "caverne.json", "{}");
  // Like fs-uae while it starts, the emulator loses the first SIGTERMs it is sent.
  a.ecrire(a.path() / "emu" / "fs-uae.sourd", "2");
  // Declared outside the block so the second emulator can still be inspected and killed after the
  // engine is destroyed.
  std::optional<platform::process::DetachedChild> second;
  {
    shmup::Shmup s(a.path());
    brancher(s, a);
    ASSERT_TRUE(s.jouer());
    // The first process, taken before the second play replaces it.
    const auto first = s.emulateur.processus();
    ASSERT_TRUE(first);
    // It listens for SIGTERM before it logs its start.
    ASSERT_TRUE(test::eventually([&] { return !vie(journal_emulateur(a), first->pid()).empty(); },
                                 std::chrono::seconds(60)));
    // The second play must wait out the two ignored SIGTERMs, so up to 120 s are allowed for the
    // new start to appear in the log.
    ASSERT_TRUE(s.jouer());
    ASSERT_TRUE(test::eventually(
        [&] {
          second = s.emulateur.processus();
          return second && !vie(journal_emulateur(a), second->pid()).empty();
        },
        std::chrono::seconds(120)));
    EXPECT_FALSE(first->running());
    EXPECT_TRUE(second->running());
    EXPECT_FALSE(s.emulateur.en_attente());
    // Asked again until it ended, and only then the second started: never two at once.
    const auto journal = journal_emulateur(a);
    EXPECT_EQ(vie(journal, first->pid()),
              (std::vector<std::string>{"start", "ignored", "ignored", "ended"}));
    // Five lines: the first emulator's start, two ignored signals and its end, then the second's
    // start, in that order.
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal[4]["pid"], second->pid());
    // Arguments come from the configuration lines in file order, followed by `--uae_use_gui=no`.
    EXPECT_EQ(journal[4]["argv"],
              nlohmann::json::parse(
                  R"(["--uae_chipset=aga", "--uae_cpu_type=68020", "--uae_use_gui=no"])"));
    EXPECT_EQ(journal[4]["cwd"], (a.path() / "emu").string());
    // Playing writes the disk's startup script naming the program on `DH0:`.
    EXPECT_EQ(
        test::read_bytes((a.moteur("moteur-shmup") / "disque" / "S" / "Startup-Sequence")),
        (std::vector<uint8_t>{'D', 'H', '0', ':', 'O', 'R', 'V', 'S', 'h', 'm', 'u', 'p', '\n'}));
  }
  // The engine is gone (as when the program ends): its emulator runs on.
  EXPECT_TRUE(second->running());
  // `running()` on the handle and the pid probe agree that the process is still alive.
  EXPECT_TRUE(vivant(second->pid()));
  // Killed and reaped here so the test leaves no emulator behind.
  second->kill();
  EXPECT_TRUE(second->wait_reaped(std::chrono::seconds(60)));

  // The fighting game has no configuration here: the emulator cannot read it.
  combat::Combat c(a.path());
  brancher(c, a);
  // With no `.uae` file for the combat engine, play fails with the not-found error prefixed by
  // "WinUAE".
  EXPECT_EQ(c.jouer(), Fait(std::unexpected("WinUAE : No such file or directory (os error 2)")));
  amiga::Emulateur slot;
  // A workshop path that is an error is passed through unchanged as the launch's error.
  EXPECT_EQ(amiga::lancer_winuae(slot, "x.uae", a.path(), "P",
                                 {a.lieux().emulateur, std::unexpected("sans atelier")}),
            Fait(std::unexpected("sans atelier")));
}

// A start that waits for the emulator before it: its failure comes later, and a slot destroyed
// meanwhile kills the one still ending.
TEST(Amiga, SlotStartsOnceTheOneBeforeHasGone) {
  // Two behaviours of one slot: a deferred start that fails after the previous emulator ends, and
  // a destroyed slot that kills an emulator still ending.
  Atelier a;
  a.ecrire(a.path() / "amiga" / "config" / "x.uae", "chipset=aga\n");
  // A command for the real emulator program; `absent` below is a copy whose program path does not
  // exist.
  const auto commande =
      platform::emulator::command(a.path() / "emu" / "fs-uae", a.path() / "amiga" / "config" / "x.uae");
  ASSERT_TRUE(commande) << commande.error();
  auto absent = *commande;
  absent.argv[0] = (a.path() / "emu" / "absent").string();
  // Starts the command in the slot, then waits until the child has logged its start, since it
  // listens for SIGTERM only after that point.
  const auto demarre = [&](amiga::Emulateur& slot) {
    std::optional<platform::process::DetachedChild> child;
    EXPECT_TRUE(slot.demarrer(*commande));
    child = slot.processus();
    EXPECT_TRUE(child && test::eventually([&] { return !vie(journal_emulateur(a), child->pid()).empty(); },
                                          std::chrono::seconds(60)));
    return child;
  };

  // The next emulator ignores one SIGTERM before it ends.
  a.ecrire(a.path() / "emu" / "fs-uae.sourd", "1");
  amiga::Emulateur slot;
  // The start that waited wakes the window once it has been made or has failed.
  std::atomic<int> wakes_after{0};
  // Counts only the wakes that arrive once the slot is no longer pending, which means after the
  // deferred start has resolved.
  slot.reveil([&] {
    if (!slot.en_attente()) ++wakes_after;
  });
  const auto first = demarre(slot);
  ASSERT_TRUE(first);
  // Stopping detaches the process from the slot at once, while the process itself may still be
  // running.
  slot.arreter();
  EXPECT_FALSE(slot.processus());
  // It ignores the first SIGTERM; the next comes two seconds later.
  EXPECT_TRUE(slot.demarrer(absent));
  // The start is accepted but pending, since the previous emulator has not yet ended. Its failure
  // is known only later.
  EXPECT_TRUE(slot.en_attente());
  std::optional<std::string> erreur;
  EXPECT_TRUE(test::eventually([&] { return (erreur = slot.erreur()).has_value(); },
                               std::chrono::seconds(60)));
  EXPECT_EQ(erreur, "WinUAE : No such file or directory (os error 2)");
  // Exactly one wake came after the pending start resolved.
  EXPECT_TRUE(test::eventually([&] { return wakes_after.load() == 1; }));
  EXPECT_FALSE(slot.erreur());  // given once
  EXPECT_FALSE(first->running());
  EXPECT_FALSE(slot.processus());
  EXPECT_FALSE(slot.en_attente());

  // This emulator ignores every SIGTERM, so only a kill can end it.
  a.ecrire(a.path() / "emu" / "fs-uae.sourd", "1000000");
  std::optional<platform::process::DetachedChild> deaf;
  {
    amiga::Emulateur other;
    deaf = demarre(other);
    ASSERT_TRUE(deaf);
    // `other` is stopped and then given a new start, which stays pending because the old process
    // will not end.
    other.arreter();
    // Leaving the block destroys `other` while its start is still pending.
    EXPECT_TRUE(other.demarrer(*commande));
    EXPECT_TRUE(other.en_attente());
  }
  // The deaf process still ends and is reaped within 60 s once its slot is gone.
  EXPECT_TRUE(deaf->wait_reaped(std::chrono::seconds(60)));
  const auto lived = vie(journal_emulateur(a), deaf->pid());
  // Its log has no "ended" line, so it was killed rather than ending on its own.
  EXPECT_EQ(std::count(lived.begin(), lived.end(), "ended"), 0);  // killed
}

// Writing a floppy: the save dialog's request, the disk's contents as listed and extracted by
// `unadf`, and the disk verifier.
TEST(Amiga, FloppyIsJudgedByUnadf) {
  Atelier a;
  const fs::path disque = a.moteur("moteur-shmup") / "disque";
  a.ecrire(disque / "ORVShmup", std::string("\0\0\x03\xf3hunk", 8));
  a.ecrire(disque / "shmup.dat", std::string(20000, 'd'));
  a.ecrire(a.moteur("moteur-shmup") / "projets" / "caverne.json", R"({"titre": "Caverne d'été"})");
  shmup::Shmup s(a.path());
  // The dialog backend is replaced: each request is recorded, and the current `answer` is
  // returned, with nullopt meaning cancelled.
  std::vector<platform::dialogs::Request> asked;
  std::optional<fs::path> answer = a.path() / "jeu.adf";
  platform::dialogs::set_backend([&](const platform::dialogs::Request& r) {
    asked.push_back(r);
    return answer;
  });
  auto written = s.disquette();
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, a.path() / "jeu.adf");
  ASSERT_EQ(asked.size(), 1u);
  // Worked name: the title "Caverne d'été" becomes "Caverne-d-été" after the fixed prefix. The
  // space and the apostrophe become dashes, and the accented letters stay.
  EXPECT_EQ(asked[0].proposed_name, "ORV-Shmup-Caverne-d-été.adf");
  EXPECT_EQ(asked[0].filters,
            (std::vector<platform::dialogs::Filter>{{"Disquette Amiga", {"adf"}}}));
  EXPECT_EQ(asked[0].folder, amiga::bureau());

  const std::string adf = (a.path() / "jeu.adf").string();
  // A recursive listing must name the program, the data file and the startup script.
  const std::string listing = test::capture("unadf -lr '" + adf + "'");
  for (const char* name : {"ORVShmup", "shmup.dat", "s/startup-sequence"}) {
    EXPECT_NE(listing.find(name), std::string::npos) << listing;
  }
  const fs::path out = a.path() / "x";
  fs::create_directories(out);
  test::capture("unadf '" + adf + "' -d '" + out.string() + "'");
  EXPECT_EQ(test::read_bytes((out / "shmup.dat").string()),
            test::read_bytes((disque / "shmup.dat").string()));
  // The floppy's startup script names the program without `DH0:`, unlike the one written for the
  // emulator.
  EXPECT_EQ(test::read_bytes((out / "s" / "startup-sequence").string()),
            (std::vector<uint8_t>{'O', 'R', 'V', 'S', 'h', 'm', 'u', 'p', '\n'}));
  // The volume name drops the accented letters and keeps the apostrophe: "Caverne d'été" gives
  // "Caverne d't".
  EXPECT_NE(test::capture("file '" + adf + "'").find("Caverne d't"), std::string::npos);
  // The verifier must find no structural faults on the written image.
  const auto disk = test::adfcheck::read(test::read_bytes(adf));
  EXPECT_TRUE(disk.faults.empty()) << disk.faults.front();

  // Cancelled: nothing is written; a missing game file is named as listed.
  answer.reset();
  fs::remove(adf);
  // A cancelled dialog gives a success holding no path, and no file is written.
  EXPECT_EQ(s.disquette(), (std::expected<std::optional<fs::path>, std::string>(std::nullopt)));
  EXPECT_FALSE(fs::exists(adf));
  *s.projet_.titre_mut() = "";
  // The combat engine's disk folder lacks its program, so the error names that file before any
  // dialog is shown.
  combat::Combat c(a.path());
  EXPECT_EQ(c.disquette(), (std::expected<std::optional<fs::path>, std::string>(std::unexpected(
                               "ORVCombat : No such file or directory (os error 2)"))));
  answer = a.path() / "t.adf";
  asked.clear();
  ASSERT_TRUE(s.disquette());
  // An empty title falls back to "Shoot-em-up" in the proposed name.
  EXPECT_EQ(asked.back().proposed_name, "ORV-Shmup-Shoot-em-up.adf");
  // Restores the default dialog backend so later tests do not reuse this lambda.
  platform::dialogs::set_backend({});

  // Each character that is not a letter or digit becomes a dash. ':', ' ' and '/' give "Jeu--1-2".
  EXPECT_EQ(alnum_dash_name("Jeu: 1/2"), "Jeu--1-2");
  // The Amiga name drops ':' , '/' and the accented letters but keeps spaces, giving "Jeu 12 ".
  EXPECT_EQ(adf::amiga_name("Jeu: 1/2 ééé", 30), "Jeu 12 ");
}

// Desktop folder lookup, in rising order of precedence: the working directory, then `~/Desktop` if
// it exists, then `XDG_DESKTOP_DIR` from `~/.config/user-dirs.dirs`.
TEST(Amiga, DesktopFolder) {
  test::TempDir home("pixoria-home");
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  setenv("HOME", home.path().c_str(), 1);
  // Unset so that the user-dirs file is looked for under `$HOME/.config`.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(amiga::bureau(), fs::current_path());
  fs::create_directories(home.path() / "Desktop");
  EXPECT_EQ(amiga::bureau(), home.path() / "Desktop");
  fs::create_directories(home.path() / ".config");
  fs::create_directories(home.path() / "Bureau");
  // `$HOME` inside the value is expanded against the temporary home.
  std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
  EXPECT_EQ(amiga::bureau(), home.path() / "Bureau");
  // Puts the saved home back. When none was set, it is set to the empty string.
  setenv("HOME", saved.c_str(), 1);
}

// Text parsing and summaries for the fight choreography.
TEST(Choregraphie, DurationsPosesSummariesAndTitles) {
  // The expectations imply 60 images per second, with a comma accepted as the decimal mark. "1,5
  // s" gives 90 and "2" gives 120. "0.01" still gives 1. "20" gives 600, so longer durations are
  // capped at 600. Non-numbers, infinity, NaN and empty give nullopt.
  const std::pair<std::string, std::optional<uint32_t>> durations[] = {
      {"1,5 s", 90},           {"2", 120},        {"0.01", 1},    {"abc", std::nullopt},
      {"1,5s ", std::nullopt}, {"20", 600},       {"+1.5ss", 90}, {"inf", std::nullopt},
      {"nan", std::nullopt},   {"", std::nullopt}};
  for (const auto& [text, images] : durations) EXPECT_EQ(combat::lire_duree(text), images) << text;

  using combat::Poses;
  // Names are split on commas and trimmed, with empty items dropped and duplicates kept. A blank
  // text gives the single pose "garde", and one name gives a single pose.
  const std::pair<std::string, Poses> poses[] = {
      {"marche, marche ,, coup", {Poses::Liste{"marche", "marche", "coup"}}},
      {"  ", {Poses::Une("garde")}},
      {"coup", {Poses::Une("coup")}}};
  for (const auto& [text, expected] : poses) EXPECT_EQ(combat::decouper_poses(text), expected);
  EXPECT_EQ(combat::texte_poses({Poses::Liste{"a", "b"}}), "a, b");

  std::vector<json::Value> seq = {
      json::Value::parse(R"({"images": 60})"), json::Value::parse(R"({"images": 90, "texte": 3})"),
      json::Value::parse(R"({"images": 30})"), json::Value::parse(R"({"images": 12.5})")};
  // The summary counts the steps, gives the total time in seconds with one decimal, and says the
  // sequence loops.
  EXPECT_EQ(combat::resume(seq), "4 étapes · 3.0 s au total, joué en boucle");
  // A fractional `images` count of 12.5 is read as 10 images.
  EXPECT_EQ(combat::duree_images(seq[3]), 10);
  // A step with no entry for the fighter gives the default place: pose "garde" at 100, 100.
  EXPECT_EQ(combat::place_de(seq[0], "gobelin"), (combat::Place{{"garde"}, {100, 100}}));
  // The position is 1-based: 3 writes "COMBAT !" into `seq[2]`.
  combat::ajouter_texte(seq, 3);
  EXPECT_EQ(seq[2]["texte"], "COMBAT !");
  // An existing `texte` is kept: step 2 still holds 3.
  combat::ajouter_texte(seq, 2);
  EXPECT_EQ(seq[1]["texte"], 3);
  // A position beyond the sequence adds nothing.
  combat::ajouter_texte(seq, 5);
  EXPECT_EQ(seq.size(), 4u);

  std::vector<combat::Personnage> persos(2);
  persos[0] = {"gobelin", "Gobelin", false, {{"garde", {}}, {"attaque", {}}}};
  persos[1] = {"Squelette", "", false, {{"garde", {}}, {"chute", {}}}};
  // The title is used when set, and the name otherwise. Pose names are sorted, and fighters are
  // joined by " · ".
  EXPECT_EQ(combat::poses_disponibles(persos),
            "Poses disponibles — Gobelin : attaque, garde · Squelette : chute, garde");
}

// Colour, fire-rate and fitting helpers used by the panels.
TEST(Panneaux, SkyColoursFireRatesGreenKeyAndFit) {
  // Each channel is read from two characters after '#', and a pair that does not parse gives 0. So
  // "#fff" gives 255, 0, 0, and the two-byte 'é' spoils only the red pair of "#é1020".
  const std::pair<std::string, std::array<uint8_t, 3>> colours[] = {
      {"#101040", {16, 16, 64}}, {"#fff", {255, 0, 0}}, {"", {0, 0, 0}},
      {"#+7+7+7", {7, 7, 7}},    {"rouge", {0, 0, 0}},  {"#FFFFFF", {255, 255, 255}},
      {"#é1020", {0, 16, 32}},   {"#-10000", {0, 0, 0}}};
  for (const auto& [text, rgb] : colours) EXPECT_EQ(shmup::couleur_hex(text), rgb) << text;
  EXPECT_EQ(shmup::hex_couleur({10, 27, 44}), "#0a1b2c");
  // The table places the boundaries: 0 is "jamais", 1 to 70 "fréquents", 71 to 120 "normaux", and
  // 121 and up "rares".
  const std::pair<uint32_t, std::string_view> faces[] = {
      {0, "jamais"},   {1, "fréquents"}, {70, "fréquents"}, {71, "normaux"},
      {90, "normaux"}, {120, "normaux"}, {121, "rares"},    {160, "rares"}};
  for (const auto& [v, face] : faces) EXPECT_EQ(shmup::face_cadence(v), face) << v;

  // RGBA pixels. The pure green and the darker green pixel lose their alpha, and the grey one
  // keeps it.
  std::vector<uint8_t> keyed = {0, 255, 0, 255, 10, 200, 10, 255, 200, 200, 200, 255};
  cle_verte(keyed);
  EXPECT_EQ(keyed, (std::vector<uint8_t>{0, 255, 0, 0, 10, 200, 10, 0, 200, 200, 200, 255}));
  // A green pixel stays opaque when the buffer begins with a grey pixel.
  std::vector<uint8_t> kept = {200, 200, 200, 255, 0, 255, 0, 255};
  cle_verte(kept);
  EXPECT_EQ(kept[7], 255);

  // The factor is the smaller of the two box-to-picture ratios. 16x16 in 64x64 gives 4. For 20x200
  // in 92x72 the ratios are 4.6 and 0.36, so the width is 7.2. For 400x100 the ratios are 0.23 and
  // 0.72, so the height is 23.
  EXPECT_FLOAT_EQ(facteur(16, 16, 64, 64) * 16, 64);
  EXPECT_FLOAT_EQ(facteur(20, 200, 92, 72) * 20, 7.2f);
  EXPECT_FLOAT_EQ(facteur(400, 100, 92, 72) * 100, 23);
  // The last path component only; a bare "/" gives an empty string.
  EXPECT_EQ(chemin_texte("/a/b/mod.mod"), "mod.mod");
  EXPECT_EQ(chemin_texte("/"), "");
}


TEST(Panneaux, ThePreviewIsReloadedWhenItsPathOrDateChanges) {
  // A preview is reused only for the same path with the same modification time, or when the file
  // has vanished.
  const auto t = fs::file_time_type::clock::now();
  const auto later = t + std::chrono::seconds(1);
  std::optional<CacheApercu> cache;
  // Nothing is cached yet, so nothing can be reused.
  EXPECT_FALSE(reutilisable(cache, "a.png", t));
  cache = CacheApercu{"a.png", t, gui::GuiTexture("a.png")};
  EXPECT_TRUE(reutilisable(cache, "a.png", t));
  EXPECT_TRUE(reutilisable(cache, "a.png", std::nullopt));  // deleted: the last one stays
  EXPECT_FALSE(reutilisable(cache, "a.png", later));
  EXPECT_FALSE(reutilisable(cache, "b.png", t));
  EXPECT_FALSE(reutilisable(cache, "b.png", std::nullopt));
  // A cache entry without a texture is never reused, so the load is tried again.
  cache->texture.reset();  // a failed load is tried again
  EXPECT_FALSE(reutilisable(cache, "a.png", t));
}

// ---- the AI sprites and poses ----

constexpr std::string_view kBaseSprite =
    "16-bit pixel art video game sprite, side view, full body, crisp pixels, plain flat bright "
    "green background (#00ff00), no shadow, no text";

// A picture of w x h: an opaque dark figure on transparency.
void image(const fs::path& p, uint32_t w, uint32_t h) {
  // Frames the picture with a one-pixel transparent border around an opaque interior, so fitting
  // uses the full w x h.
  fs::create_directories(p.parent_path());
  scene::ScenePicture pic{w, h, std::vector<uint32_t>(size_t(w) * h, 0)};
  for (uint32_t y = 1; y + 1 < h; ++y)
    for (uint32_t x = 1; x + 1 < w; ++x) pic.pixels[size_t(y) * w + x] = 0xFF5A1E28u;
  // `ASSERT_TRUE` inside a void helper ends only this helper; callers keep running on failure.
  ASSERT_TRUE(scene::save_png(pic, p.string()));
}

// Each sprite target gets its own file name and project field, and a failed generation changes
// nothing.
TEST(Shmup, SpritesForEachTargetJoinTheProject) {
  Atelier a;
  fs::create_directories(a.work());
  const fs::path projet = a.moteur("moteur-shmup") / "projets" / "caverne.json";
  a.ecrire(projet, R"({"titre": "Caverne", "ennemis": ["ancien.png"]})");
  shmup::Shmup s(a.path());
  brancher(s, a);
  ASSERT_TRUE(s.projet_.donnees) << s.projet_.erreur();
  // The description is trimmed and followed by a fixed style text for the ship.
  EXPECT_EQ(shmup::prompt_sprite(shmup::Cible::Vaisseau, " a red fighter jet \n"),
            "a red fighter jet for a horizontal shoot'em up, player spaceship, side view facing "
            "RIGHT, bold simple chunky shape, bright colors, thick readable silhouette for a small "
            "Amiga sprite");
  // The file name is the target's word, a dash, the given suffix, and ".png".
  EXPECT_EQ(shmup::fichier_sprite(shmup::Cible::Boss, "17"), "boss-17.png");

  struct Case {
    shmup::Cible cible;
    shmup::Attendue attendue;
    const char* mot;
    // Pointer to the `std::string` field the target fills. Null means the picture is appended to
    // the enemy list instead.
    std::string shmup::Donnees::*champ;  // null: the enemies' list
  };
  const Case cases[] = {
      {shmup::Cible::Ennemi, shmup::Attendue::Ennemi, "ennemi", nullptr},
      {shmup::Cible::Vaisseau, shmup::Attendue::Vaisseau, "vaisseau", &shmup::Donnees::vaisseau},
      {shmup::Cible::Boss, shmup::Attendue::Boss, "boss", &shmup::Donnees::boss},
      {shmup::Cible::Ennemi, shmup::Attendue::Ennemi, "ennemi", nullptr},
  };
  // The project starts with one enemy, so each enemy case must raise the count by one.
  size_t ennemis = 1;
  for (const auto& c : cases) {
    s.cible_sprite = c.cible;
    s.description_sprite = "  a tiny wasp drone ";
    // A dummy thumbnail entry that a successful job must clear.
    s.vignettes.emplace("x", std::nullopt);
    s.generer_sprite();
    EXPECT_EQ(s.etat_.statut, "sprite dessiné par l'IA…");
    ASSERT_TRUE(s.attendue);
    EXPECT_EQ(s.attendue->first, c.attendue);
    const fs::path file = s.attendue->second;
    // Sprites are written in the project folder under the target's word followed by digits.
    EXPECT_EQ(file.parent_path(), a.moteur("moteur-shmup") / "projets");
    EXPECT_THAT(file.filename().string(),
                ::testing::MatchesRegex(std::string(c.mot) + "-[0-9]+\\.png"));
    ASSERT_EQ(attendre(s), std::optional<bool>(true)) << s.etat_.journal;
    EXPECT_EQ(s.etat_.statut, "sprite dessiné par l'IA : terminé");
    EXPECT_TRUE(s.etat_.journal.starts_with(file.string() + " : sprite ")) << s.etat_.journal;
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(s.vignettes.empty());
    const auto& d = *s.projet_.donnees;
    if (c.champ) {
      EXPECT_EQ(d.*c.champ, file.string());
    } else {
      ASSERT_EQ(d.ennemis.size(), ++ennemis);
      EXPECT_EQ(d.ennemis.back(), file.string());
    }
    // The last image-model call must carry the shared base prompt, a period, then the target's
    // prompt.
    const auto call = a.calls().back();
    EXPECT_EQ(call["tool"], "reference_qwen.py");
    EXPECT_EQ(call["argv"][0], std::string(kBaseSprite) + ". " +
                                   shmup::prompt_sprite(c.cible, s.description_sprite));
    EXPECT_EQ(call["argv"][2], "1");
    EXPECT_EQ(call["argv"][3], "896");
    EXPECT_EQ(call["argv"][4], "1024");
  }
  // One save holds all results: the title kept, three enemies, and ship and boss paths from their
  // targets.
  EXPECT_EQ(test::capture("jq -c '[.titre, (.ennemis | length), (.vaisseau | test(\"vaisseau-\")),"
                          " (.boss | test(\"boss-\"))]' '" +
                          projet.string() + "'"),
            "[\"Caverne\",3,true,true]\n");

  // A model that writes nothing: the project stays as it was, the awaited picture is dropped.
  a.set_switches({{"write", false}, {"stdout", "explication"}, {"stderr", "  plus de mémoire \n"}});
  // Backdated so that any save during the failed job would show as a newer time.
  vieillir(projet);
  const auto before = fs::last_write_time(projet);
  s.generer_sprite();
  EXPECT_EQ(attendre(s), std::optional<bool>(false));
  EXPECT_EQ(s.etat_.statut, "sprite dessiné par l'IA : échec (voir le journal)");
  // The journal carries the model's stderr, trimmed; its stdout does not appear.
  EXPECT_EQ(s.etat_.journal, "génération échouée : plus de mémoire");
  // The awaited picture is dropped, so no later poll attaches it.
  EXPECT_FALSE(s.attendue);
  EXPECT_EQ(s.projet_.donnees->ennemis.size(), 3u);
  EXPECT_EQ(fs::last_write_time(projet), before);
}

// Pose file names mix character and pose names: separators and control characters become dashes,
// so a name never leaves the poses folder.
TEST(Combat, PoseNamesStayInThePosesFolder) {
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"gobelin", "coup bas"}, "gobelin-coup bas.png"},
      {{"chevalier noir", "épée"}, "chevalier noir-épée.png"},
      {{"../x", "..\\..\\y"}, "..-x-..-..-y.png"},
      {{"a\tb", "c\nd\x7f"}, "a-b-c-d-.png"},
      {{"c1\xc2\x85", "nbsp\xc2\xa0"}, "c1--nbsp\xc2\xa0.png"},
  };
  // Worked cases: "../x" with "..\\..\\y" gives "..-x-..-..-y.png", and tab, newline and DEL each
  // turn into a dash.
  for (const auto& [in, out] : cases) EXPECT_EQ(combat::fichier_pose(in.first, in.second), out);

  // Source names are the character's pose names, sorted. A source that is not among them is
  // replaced by the first, or by empty when there are none.
  combat::Personnage p{"gobelin", "", false, {{"garde", {}}, {"attaque", {}}}};
  std::string source = "garde";
  EXPECT_EQ(combat::noms_source(p, source), (std::vector<std::string>{"attaque", "garde"}));
  EXPECT_EQ(source, "garde");
  source = "saut";
  combat::noms_source(p, source);
  EXPECT_EQ(source, "attaque");
  p.poses.clear();
  combat::noms_source(p, source);
  EXPECT_EQ(source, "");
}

// A pose request is built from the card's fields and runs the edit tool when a source picture
// exists, or the reference tool otherwise.
TEST(Combat, AiPoseRequestsAndTheirJobs) {
  Atelier a;
  fs::create_directories(a.work());
  const fs::path projet = a.moteur("moteur-combat") / "projets" / "gobelin-squelette.json";
  const fs::path garde = a.path() / "gobelin-garde.png";
  // A 40 x 64 source picture for the "garde" pose.
  image(garde, 40, 64);
  a.ecrire(projet, R"({"decor": {"image": ""}, "sequence": [], "personnages": [
      {"nom": "gobelin", "detourage_fort": true,
       "poses": {"garde": {"image": ")" + garde.string() + R"(", "hauteur": 120}}},
      {"nom": "squelette", "poses": {}}]})");
  combat::Combat c(a.path());
  brancher(c, a);
  ASSERT_TRUE(c.projet_.donnees) << c.projet_.erreur();
  const fs::path poses = a.moteur("moteur-combat") / "projets" / "poses";
  EXPECT_EQ(c.dossier_poses(), poses);
  // Reference into the loaded project; the requests below read from it and `demander_pose` writes
  // to it.
  auto& gobelin = c.projet_.donnees->personnages[0];
  c.description_ia = "  jumps high, knees bent, facing right \n";

  // What a click asks for, by the fields of the card.
  jobs::SpritePoseParams attendu;
  // With `nouvelle_pose` not set, the request is named "saut". Its height copies the source pose's
  // 120, and `strong_key` follows `detourage_fort`.
  attendu.path = (poses / "gobelin-saut.png").string();
  attendu.prompt = "jumps high, knees bent, facing right";
  attendu.source = garde.string();
  attendu.strong_key = true;
  auto d = c.demande_pose(gobelin);
  EXPECT_EQ(d.nom, "saut");
  EXPECT_EQ(d.pose, (combat::Pose{attendu.path, 120}));
  EXPECT_EQ(d.params, attendu);
  // The pose name is trimmed, and spaces inside it are kept in the file name.
  c.nouvelle_pose = " coup bas ";
  EXPECT_EQ(c.demande_pose(gobelin).nom, "coup bas");
  EXPECT_EQ(c.demande_pose(gobelin).pose.image, (poses / "gobelin-coup bas.png").string());
  // An unknown source gives no source picture and the default height of 100.
  c.ia_source = "absente";
  d = c.demande_pose(gobelin);
  EXPECT_EQ(d.params.source, std::nullopt);
  EXPECT_EQ(d.pose.hauteur, 100u);
  // The file is still placed directly in the poses folder.
  c.nouvelle_pose = "../../../evasion";
  EXPECT_EQ(fs::path(c.demande_pose(gobelin).pose.image).parent_path(), poses);

  // The job from "garde": the edit tool draws it, the reload shows the new pose.
  c.nouvelle_pose = "saut";
  c.ia_source = "garde";
  c.vignettes.emplace("x", std::nullopt);
  // The pose is added at once with its future path, and the thumbnails are cleared, before the job
  // runs.
  c.demander_pose(gobelin);
  EXPECT_EQ(c.etat_.statut, "pose générée par l'IA…");
  EXPECT_TRUE(c.vignettes.empty());
  EXPECT_EQ(gobelin.poses.at("saut"), (combat::Pose{attendu.path, 120}));
  ASSERT_TRUE(c.projet_.enregistrer());  // as the step panel does in the same frame
  ASSERT_EQ(attendre(c), std::optional<bool>(true)) << c.etat_.journal;
  EXPECT_EQ(c.etat_.statut, "pose générée par l'IA : terminé");
  EXPECT_TRUE(fs::exists(attendu.path));
  EXPECT_EQ(c.projet_.donnees->personnages[0].poses.at("saut").image, attendu.path);
  auto call = a.calls().back();
  EXPECT_EQ(call["tool"], "edit_qwen.py");
  // The edit tool's prompt wraps the trimmed description in fixed text, and the last argument is
  // `--keep-comfy`.
  EXPECT_EQ(call["argv"][2], "896");
  EXPECT_EQ(call["argv"][3], "1024");
  EXPECT_EQ(call["argv"][4],
            "Edit Picture 1: the same character, same pixel art style, same colors and same "
            "proportions, on the same plain flat bright green background. jumps high, knees bent, "
            "facing right. Full body visible, side view, no shadow, no text.");
  EXPECT_EQ(call["argv"].back(), "--keep-comfy");

  // A fighter without poses: a new character from the prompt, 100 high.
  auto& squelette = c.projet_.donnees->personnages[1];
  c.ia_source = "garde";
  // The character has no poses, so this empties `ia_source`, and the request goes to the reference
  // tool.
  combat::noms_source(squelette, c.ia_source);
  c.demander_pose(squelette);
  ASSERT_TRUE(c.projet_.enregistrer());
  ASSERT_EQ(attendre(c), std::optional<bool>(true)) << c.etat_.journal;
  call = a.calls().back();
  EXPECT_EQ(call["tool"], "reference_qwen.py");
  // With no source, the model gets the base prompt and the description only.
  EXPECT_EQ(call["argv"][0], std::string(kBaseSprite) + ". jumps high, knees bent, facing right");
  EXPECT_EQ(c.projet_.donnees->personnages[1].poses.at("saut"),
            (combat::Pose{(poses / "squelette-saut.png").string(), 100}));

  // A model that refuses: the pose stays, without its picture, and the step is not done.
  a.set_switches({{"fail_prompt", "kneels"}});
  c.nouvelle_pose = "genou";
  c.ia_source = "garde";
  c.description_ia = "kneels";
  c.demander_pose(c.projet_.donnees->personnages[0]);
  ASSERT_TRUE(c.projet_.enregistrer());
  EXPECT_EQ(attendre(c), std::optional<bool>(false));
  EXPECT_EQ(c.etat_.statut, "pose générée par l'IA : échec (voir le journal)");
  EXPECT_NE(c.etat_.journal.find("refus du modèle"), std::string::npos) << c.etat_.journal;
  // The pose entry added before the job stays, but its picture was never made, so step 1 reads as
  // not done.
  EXPECT_EQ(c.projet_.donnees->personnages[0].poses.count("genou"), 1u);
  EXPECT_FALSE(fs::exists(poses / "gobelin-genou.png"));
  EXPECT_FALSE(faites(c)[1]);
}

// ---- the panels, headless ----

// The engine whose step the panel frame draws, and the width of the workshop's middle column
// it is drawn in (0: the whole frame).
Moteur* g_moteur = nullptr;
// Step index and column width read by `panneau_etape`. They are globals because the frame calls a
// plain function.
size_t g_etape = 0;
float g_largeur = 0;

void panneau_etape(gui::App&) {
  // Width 0 draws the step straight into the window.
  if (g_largeur <= 0) return g_moteur->ui_etape(g_etape);
  ImGui::BeginChild("##milieu", ImVec2(g_largeur, 1500));
  // Leaves 160 points for labels, but never goes below 120.
  ImGui::PushItemWidth(std::max(g_largeur - 160, 120.0f));
  g_moteur->ui_etape(g_etape);
  ImGui::PopItemWidth();
  ImGui::EndChild();
  // Records the column's rectangle under "milieu" so tests can measure margins against it.
  gui::record_item("milieu");
}

struct Panneau : testing::PanelFrame {
  // Sets a 1280 x 1600 display and the globals this frame's draw function reads.
  Panneau(Moteur& m, size_t etape, float largeur = 0) : PanelFrame(&panneau_etape, 1600) {
    ImGui::GetIO().DisplaySize = ImVec2(1280, 1600);
    g_moteur = &m;
    g_etape = etape;
    g_largeur = largeur;
  }
  ImVec2 taille(const std::string& label) const {
    const auto i = find(label);
    // Size of a recorded item, or -1, -1 when it was not drawn.
    return i ? ImVec2(i->x1 - i->x0, i->y1 - i->y0) : ImVec2(-1, -1);
  }
  // Every thumbnail card recorded as "tuile", in drawing order.
  std::vector<gui::DrawnItem> tuiles() const {
    std::vector<gui::DrawnItem> out;
    for (const auto& i : gui::drawn_items())
      if (i.label == "tuile") out.push_back(i);
    return out;
  }
  bool actif(const std::string& label) const {
    const auto i = find(label);
    return i && i->enabled;
  }
};

// Thumbnail sizes in the ship, enemy and boss cards, including a missing file and a picture that
// changes on disk.
TEST(Panneaux, ShipEnemiesAndBossCardsHoldTheirThumbnails) {
  Atelier a;
  const fs::path projets = a.moteur("moteur-shmup") / "projets";
  image(projets / "vaisseau.png", 16, 16);
  image(projets / "e1.png", 20, 10);
  image(projets / "boss.png", 100, 100);
  std::string ennemis;
  // Fourteen enemies, with the second pointing at a file that does not exist.
  for (int i = 0; i < 14; ++i) {
    ennemis += (i ? ", \"" : "\"") + (projets / (i == 1 ? "absent.png" : "e1.png")).string() + "\"";
  }
  a.ecrire(projets / "caverne.json", R"({"vaisseau": ")" + (projets / "vaisseau.png").string() +
                                         R"(", "boss": ")" + (projets / "boss.png").string() +
                                         R"(", "ennemis": [)" + ennemis + "]}");
  shmup::Shmup s(a.path());
  ASSERT_TRUE(s.projet_.donnees) << s.projet_.erreur();
  Panneau f(s, 1);
  f.frame();

  // The ship, framed with a margin of 8, a 16 x 16 picture enlarged to its 170 x 70 box.
  const std::string vaisseau = "vignette:" + (projets / "vaisseau.png").string();
  // Worked fit: 16 x 16 in a 170 x 70 box scales by min(10.6, 4.4), so 70 x 70.
  EXPECT_FLOAT_EQ(f.taille(vaisseau).x, 70);
  EXPECT_FLOAT_EQ(f.taille(vaisseau).y, 70);
  const auto tuiles = f.tuiles();
  // Sixteen cards: the ship first, the fourteen enemies, the boss last.
  ASSERT_EQ(tuiles.size(), 16u);  // the ship, 14 enemies, the boss
  const auto v = *f.find(vaisseau);
  // The ship's card reaches 8 points past the thumbnail's left and bottom edges.
  EXPECT_FLOAT_EQ(tuiles[0].x0, v.x0 - 8);
  EXPECT_FLOAT_EQ(tuiles[0].y1, v.y1 + 8);
  // The enemies: cells 96 wide, the unreadable one with the cache's text, rows that wrap inside
  // the card.
  EXPECT_FLOAT_EQ(f.taille("vignette:" + (projets / "e1.png").string()).x, 80);
  // The missing file shows the text "image introuvable" with its path in place of a thumbnail.
  EXPECT_TRUE(f.has("image introuvable:" + (projets / "absent.png").string()));
  for (int i = 1; i <= 14; ++i) EXPECT_TRUE(f.has(fmt::format("type {}", i))) << i;
  std::set<float> rangees;
  for (size_t i = 1; i <= 14; ++i) {
    EXPECT_FLOAT_EQ(tuiles[i].x1 - tuiles[i].x0, 96);
    EXPECT_LE(tuiles[i].x1, 1280 - 10);
    rangees.insert(tuiles[i].y0);
  }
  // The fourteen 96-wide cells fill two rows within the display width, 10 points from the edge.
  EXPECT_EQ(rangees.size(), 2u);
  // The boss: 100 x 100 in 170 x 110.
  EXPECT_FLOAT_EQ(f.taille("vignette:" + (projets / "boss.png").string()).y, 110);

  // A picture changed on disk shows only once the engine empties its cache.
  image(projets / "vaisseau.png", 34, 7);
  // Still 70 wide: the cached thumbnail is shown until `vignettes` is cleared.
  f.frame();
  EXPECT_FLOAT_EQ(f.taille(vaisseau).x, 70);
  s.vignettes.clear();
  f.frame();
  // After the clear, 34 x 7 scales by min(5, 10) = 5, so 170 x 35.
  EXPECT_FLOAT_EQ(f.taille(vaisseau).x, 170);
  EXPECT_FLOAT_EQ(f.taille(vaisseau).y, 35);

  // Without a boss the card has no thumbnail.
  s.projet_.donnees->boss.clear();
  f.frame();
  // With no boss, its card is not drawn, leaving fifteen.
  EXPECT_EQ(f.tuiles().size(), 15u);
}

// The sprite button needs a non-blank description and no running job, and the target radio chooses
// the awaited picture.
TEST(Panneaux, TheSpriteCardStartsOneJobForTheChosenTarget) {
  Atelier a;
  fs::create_directories(a.work());
  a.ecrire(a.moteur("moteur-shmup") / "projets" / "caverne.json", "{}");
  shmup::Shmup s(a.path());
  brancher(s, a);
  Panneau f(s, 1);
  const std::string bouton = "Générer le sprite (environ 20 s)";
  // Blanks only, so the button is drawn but disabled.
  s.description_sprite = " \t ";
  f.frame();
  EXPECT_TRUE(f.has(bouton));
  EXPECT_FALSE(f.actif(bouton));
  EXPECT_TRUE(f.has("choisi:un ennemi"));
  // The default target is "un ennemi"; clicking "le boss" selects the boss target.
  ASSERT_TRUE(f.click("le boss"));
  EXPECT_EQ(s.cible_sprite, shmup::Cible::Boss);
  f.frame();
  EXPECT_TRUE(f.has("choisi:le boss"));
  EXPECT_FALSE(f.has("choisi:un ennemi"));
  s.description_sprite = "a giant crab";
  f.frame();
  ASSERT_TRUE(f.actif(bouton));
  ASSERT_TRUE(f.click(bouton));
  ASSERT_TRUE(s.etat_.travail);
  EXPECT_EQ(s.attendue->first, shmup::Attendue::Boss);
  f.frame();
  // While the job runs, the button stays disabled.
  EXPECT_FALSE(f.actif(bouton));
  // Both generators test the same job state.
  s.description_panorama = "ice cavern";
  // The level step's panel on the same engine, with its own panorama button.
  Panneau niveau(s, 0);
  niveau.frame();
  // The panorama button shares the engine's job state, so it is also disabled during the sprite
  // job.
  EXPECT_FALSE(niveau.actif("Générer le panorama (environ 30 s)"));
  ASSERT_EQ(attendre(s), std::optional<bool>(true)) << s.etat_.journal;
  niveau.frame();
  EXPECT_TRUE(niveau.actif("Générer le panorama (environ 30 s)"));
  EXPECT_THAT(s.projet_.donnees->boss, ::testing::HasSubstr("boss-"));
  EXPECT_TRUE(fs::exists(s.projet_.donnees->boss));
}

// Pose tiles are laid out in a grid, and starting a pose job saves the project in the same frame.
TEST(Panneaux, PoseTilesAndTheAiCardSavesAtOnce) {
  Atelier a;
  fs::create_directories(a.work());
  const fs::path projet = a.moteur("moteur-combat") / "projets" / "gobelin-squelette.json";
  const fs::path haute = a.path() / "haute.png", large = a.path() / "large.png";
  image(haute, 20, 200);
  image(large, 400, 100);
  std::string poses;
  // Nine poses a to i: "b" uses the wide picture and the others the tall one, all 90 high.
  for (char k = 'a'; k <= 'i'; ++k) {
    poses += fmt::format(R"({}"{}": {{"image": "{}", "hauteur": 90}})", k == 'a' ? "" : ", ", k,
                         (k == 'b' ? large : haute).string());
  }
  a.ecrire(projet,
           R"({"decor": {"image": ""}, "sequence": [], "personnages": [{"nom": "gobelin", "poses": {)" + poses +
               "}}]}");
  combat::Combat c(a.path());
  brancher(c, a);
  ASSERT_TRUE(c.projet_.donnees) << c.projet_.erreur();
  Panneau f(c, 1);
  f.frame();

  // Nine tiles 104 wide in rows of 4, 4 and 1, in name order.
  const auto tuiles = f.tuiles();
  // Nine 104-wide tiles fill rows of 4, 4 and 1, in the order of the pose names.
  ASSERT_EQ(tuiles.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_FLOAT_EQ(tuiles[i].x1 - tuiles[i].x0, 104) << i;
    // Tile i shares its row's top with tile i/4*4 and its column's left edge with tile i%4.
    EXPECT_FLOAT_EQ(tuiles[i].y0, tuiles[i / 4 * 4].y0) << i;
    EXPECT_FLOAT_EQ(tuiles[i].x0, tuiles[i % 4].x0) << i;
  }
  EXPECT_LT(tuiles[0].y0, tuiles[4].y0);
  EXPECT_LT(tuiles[4].y0, tuiles[8].y0);
  EXPECT_LT(f.find("a")->y0, f.find("i")->y0);
  // The tall 20 x 200 picture fits a 92 x 72 box at 0.36, so 7.2 wide. The wide 400 x 100 one fits
  // at 0.23, so 23 high.
  EXPECT_NEAR(f.taille("vignette:" + haute.string()).x, 7.2f, 1e-4);
  EXPECT_FLOAT_EQ(f.taille("vignette:" + large.string()).y, 23);

  // The AI card: "garde" is not a pose here, so it starts from the first; blanks keep it idle.
  EXPECT_EQ(c.ia_source, "a");
  // Blank fields keep this button disabled; it needs both a description and a non-blank pose name.
  const std::string bouton = "Générer la pose (environ 20 s)";
  EXPECT_FALSE(f.actif(bouton));
  c.description_ia = "jumps high";
  c.nouvelle_pose = "  ";
  f.frame();
  EXPECT_FALSE(f.actif(bouton));
  c.nouvelle_pose = "saut";
  f.frame();
  ASSERT_TRUE(f.click(bouton));
  // The new pose's height, 90, comes from source pose "a".
  ASSERT_TRUE(c.etat_.travail);
  // Saved in the same frame, before the job ends.
  EXPECT_EQ(test::capture("jq -c '.personnages[0].poses.saut' '" + projet.string() + "'"),
            fmt::format("{{\"image\":\"{}\",\"hauteur\":90}}\n",
                        (c.dossier_poses() / "gobelin-saut.png").string()));
  f.frame();
  // Disabled while the job runs, and enabled again once it ends.
  EXPECT_FALSE(f.actif(bouton));
  ASSERT_EQ(attendre(c), std::optional<bool>(true)) << c.etat_.journal;
  f.frame();
  EXPECT_TRUE(f.has("vignette:" + (c.dossier_poses() / "gobelin-saut.png").string()));
  EXPECT_TRUE(f.actif(bouton));
}

// A row of pose tiles is as tall as its tallest tile: with the short "image introuvable" tile
// last in the row, what follows the row still starts below the taller tiles' fields and buttons.
TEST(Panneaux, ARowOfPoseTilesTakesTheHeightOfItsTallest) {
  // Rows of pose tiles must take the height of their tallest tile.
  Atelier a;
  const fs::path haute = a.path() / "haute.png";
  image(haute, 20, 200);
  std::string poses;
  // Four tiles: three with the tall picture and a last one whose file is missing, making it
  // shorter.
  for (char k = 'a'; k <= 'd'; ++k) {
    poses += fmt::format(R"({}"{}": {{"image": "{}", "hauteur": 90}})", k == 'a' ? "" : ", ", k,
                         (k == 'd' ? a.path() / "absente.png" : haute).string());
  }
  a.ecrire(
      a.moteur("moteur-combat") / "projets" / "gobelin-squelette.json",
      R"({"decor": {"image": ""}, "sequence": [], "personnages": [{"nom": "gobelin", "poses": {)" +
          poses + "}}]}");
  combat::Combat c(a.path());
  ASSERT_TRUE(c.projet_.donnees) << c.projet_.erreur();
  Panneau f(c, 1);
  f.frame();
  const auto tuiles = f.tuiles();
  ASSERT_EQ(tuiles.size(), 4u);
  EXPECT_TRUE(f.has("image introuvable:" + (a.path() / "absente.png").string()));
  // The missing-file tile ends higher than the others in its row.
  EXPECT_LT(tuiles[3].y1, tuiles[0].y1);  // the short one
  const auto case_ombres = f.find("Retirer aussi les ombres vertes");
  ASSERT_TRUE(case_ombres);
  // The checkbox below the grid starts under every tile's bottom edge.
  for (const auto& t : tuiles) EXPECT_GE(case_ombres->y0, t.y1);
}

// Beside the boss's thumbnail, the "Vie" slider ends at the card's inner margin.
TEST(Panneaux, TheBossLifeSliderKeepsTheCardsInnerMargin) {
  // The boss card's life slider must stay inside the card's inner margin.
  Atelier a;
  const fs::path projets = a.moteur("moteur-shmup") / "projets";
  image(projets / "boss.png", 100, 100);
  a.ecrire(projets / "caverne.json", R"({"boss": ")" + (projets / "boss.png").string() + R"("})");
  shmup::Shmup s(a.path());
  ASSERT_TRUE(s.projet_.donnees) << s.projet_.erreur();
  // Drawn at the middle column's widest, 660 less 32.
  Panneau f(s, 1, 660 - 32);
  f.frame();
  const auto vie = f.find("##vie");
  ASSERT_TRUE(vie);
  // The slider ends at least 10 points inside the column's right edge.
  EXPECT_LE(vie->x1, f.find("milieu")->x1 - 10);
}

// The choreography's grid in the middle column at its widest (660 less its margins): each
// position and duration field wide enough for its largest value, and shown whole, with two
// fighters; with more, the grid scrolls sideways and its height keeps room for the scroll bar.
TEST(Panneaux, ChoreographyFieldsShowTheirLargestValue) {
  // Two fighters must fit without scrolling; five overflow and scroll sideways.
  for (const size_t fighters : {2u, 5u}) {
    SCOPED_TRACE(fighters);
    Atelier a;
    // 600 images give the largest duration text, "10.0 s"; 1200 is the widest position value.
    nlohmann::json persos = nlohmann::json::array(), step = {{"images", 600}};
    for (size_t k = 0; k < fighters; ++k) {
      const std::string nom = fmt::format("f{}", k);
      persos.push_back({{"nom", nom}, {"titre", "Squelette"}, {"poses", nlohmann::json::object()}});
      // Each fighter gets a two-pose step moving from 1200 to 1000.
      step[nom] = {{"pose", nlohmann::json::array({"garde", "coup"})}, {"x", {1200, 1000}}};
    }
    a.ecrire(a.moteur("moteur-combat") / "projets" / "gobelin-squelette.json",
             nlohmann::json({{"decor", {{"image", ""}}},
                             {"personnages", persos},
                             {"sequence", {step, step, step}}})
                 .dump());
    combat::Combat c(a.path());
    ASSERT_TRUE(c.projet_.donnees) << c.projet_.erreur();
    // Step 2 of the combat panel, at the middle column's widest width.
    Panneau f(c, 2, 660 - 32);
    // The columns fit what they showed on the frame before, and the grid's height follows its
    // scroll bar of the frame before.
    for (int k = 0; k < 4; ++k) f.frame();

    // The grid's fields are padded 4 points on each side: the text typed in them needs as much.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Minimum field widths: the widest text plus 4 points of padding on each side.
    const float position = ImGui::CalcTextSize("1200").x + 2 * 4;
    const float duree = ImGui::CalcTextSize("10.0 s").x + 2 * 4;
    const auto grille = f.find("grille:etapes");
    ASSERT_TRUE(grille);
    // Inside the card, whose inner margin is 10.
    EXPECT_LE(grille->x1, f.find("milieu")->x1 - 10);
    for (size_t i = 0; i < 3; ++i) {
      const auto champ = f.find(fmt::format("durée:{}", i));
      ASSERT_TRUE(champ) << i;
      EXPECT_GE(champ->x1 - champ->x0, duree) << i;
      for (size_t k = 0; k < fighters; ++k) {
        for (const char* bout : {"de", "à"}) {
          // Both bounds "de" and "à" of each cell must be wide enough for their widest value.
          const auto x = f.find(fmt::format("{}:{}:f{}", bout, i, k));
          ASSERT_TRUE(x) << bout << i << k;
          EXPECT_GE(x->x1 - x->x0, position) << bout << i << k;
          // With five fighters, the fields stay above the horizontal scroll bar.
          EXPECT_LE(x->y1, grille->y1 - (fighters > 2 ? style.ScrollbarSize : 0)) << i;
          // Only two fighters fit entirely inside the grid's visible width.
          if (fighters == 2) {
            EXPECT_LE(x->x1, grille->x1) << bout << i << k;
          }
        }
        // Each cell within its column: the next column's first field starts after it ends.
        const auto suivant = k + 1 < fighters ? f.find(fmt::format("pose:{}:f{}", i, k + 1))
                                              : f.find(fmt::format("dupliquer:{}", i));
        ASSERT_TRUE(suivant);
        // Each cell ends before the next fighter's pose field, or before the duplicate button
        // after the last fighter.
        EXPECT_LT(f.find(fmt::format("à:{}:f{}", i, k))->x1, suivant->x0) << i << k;
      }
      // The duration field ends before the first fighter's column starts.
      EXPECT_LT(champ->x1, f.find(fmt::format("pose:{}:f0", i))->x0) << i;
    }
    const auto fin = f.find("retirer:2");
    ASSERT_TRUE(fin);
    // The last row's remove button is visible with two fighters, and beyond the visible edge with
    // five.
    if (fighters == 2) {
      EXPECT_LE(fin->x1, grille->x1);
    } else {
      EXPECT_GT(fin->x1, grille->x1);
    }
  }
}

// The starting engine and step come from two optional texts.
TEST(Selection, FromTheEnvironment) {
  struct Case {
    const char* module;
    const char* etape;
    Selection expected;
  };
  // The engine matches only the exact "shmup" (index 1); anything else gives 0. Steps accept an
  // optional '+' and leading zeros. Trailing blanks, negatives, a bare '+', letters, an empty text
  // or an overflow give step 0.
  const Case cases[] = {
      {"shmup", nullptr, {1, 0}}, {"Shmup", nullptr, {0, 0}},
      {" shmup", "3", {0, 3}},    {"combat", "+2", {0, 2}},
      {nullptr, "2 ", {0, 0}},    {"shmup", "-1", {1, 0}},
      {nullptr, "+", {0, 0}},     {nullptr, "x", {0, 0}},
      {nullptr, "", {0, 0}},      {nullptr, "99999999999999999999", {0, 0}},
      {"shmup", "+007", {1, 7}},
  };
  for (const auto& c : cases) {
    // Each field is compared separately so a failure names the input that caused it.
    const Selection s = selection(c.module, c.etape);
    EXPECT_EQ(s.moteur, c.expected.moteur) << (c.module ? c.module : "-");
    EXPECT_EQ(s.etape, c.expected.etape) << (c.etape ? c.etape : "-");
  }
}

}  // namespace
}  // namespace pixoria::jeux
