// The game workshop's project files and per-frame questions. A fighting-game project of 8 fighters
// of 25 poses and 2,000 steps (about 1 MB of JSON) read from text and written back; and `etapes`
// and `est_a_jour` of both engines with 200 pictures on disk (the pose pictures of the fighters,
// the enemies of the shoot-'em-up), which the window asks every frame. With --project-file=FILE
// the project's text is written to FILE and nothing is timed (used by bench/jeux_vs_jq.sh to give
// jq the same input).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/gui/jeux/combat.hpp"
#include "app/gui/jeux/shmup.hpp"

namespace {

using namespace pixoria;
using namespace pixoria::jeux;
namespace fs = std::filesystem;

// Sizes of the generated fighting project: 8 fighters with 25 poses each, and a sequence of 2,000
// steps.
constexpr size_t kFighters = 8, kPoses = 25, kSteps = 2000;
// Seven base names, so every index into this table is taken modulo 7.
const char* const kPoseNames[] = {"garde", "marche", "saut", "coup", "pied", "touche", "chute"};

// Builds the project in memory. Every picture path lies under poses_dir, which only has to exist
// when the files are created, as Workshop does.
combat::Donnees fighting_project(const fs::path& poses_dir) {
  combat::Donnees d;
  d.titre = "Gobelin contre squelette";
  d.decor.image = (poses_dir / "decor.png").string();
  d.decor.retouches = {{10, 20, 30, 40, 0, 1}, {50, 60, 70, 80, 1, 0}};
  for (size_t f = 0; f < kFighters; ++f) {
    combat::Personnage p;
    p.nom = fmt::format("combattant{}", f);
    p.titre = fmt::format("Combattant n° {}", f + 1);
    p.detourage_fort = f % 2 == 0;
    for (size_t k = 0; k < kPoses; ++k) {
      // The numeric suffix keeps the 25 names distinct although the base names repeat: k = 2 gives
      // saut-2 and k = 9 gives saut-9.
      const std::string name = fmt::format("{}-{}", kPoseNames[k % 7], k);
      // Each pose maps to a picture named after the fighter and the pose, paired with 100 + k. For
      // example, fighter 0 at k = 9 gets combattant0-saut-9.png and 109.
      p.poses[name] = {(poses_dir / fmt::format("{}-{}.png", p.nom, name)).string(),
                       static_cast<uint32_t>(100 + k)};
    }
    d.personnages.push_back(std::move(p));
  }
  for (size_t s = 0; s < kSteps; ++s) {
    json::Value step = json::Value::object();
    step["images"] = 30 + s % 90;
    // Fighters alternate by parity, four per step: step 3 places combattant1, 3, 5 and 7, and step
    // 4 places the even ones.
    for (size_t f = s % 2; f < kFighters; f += 2) {
      // Pose name for step s. For example, s = 30 gives saut-5, from index 30 % 7 = 2 and suffix
      // 30 % 25 = 5.
      const std::string pose = fmt::format("{}-{}", kPoseNames[s % 7], s % kPoses);
      json::Value place = json::Value::array();
      // Every third step the first element is a pair of pose names rather than a single name, so
      // both forms appear in the text.
      if (s % 3 == 0) {
        place.push_back({pose, fmt::format("{}-{}", kPoseNames[(s + 1) % 7], (s + 1) % kPoses)});
      } else {
        place.push_back(pose);
      }
      // Position, with x in 20..219 and y in 40..219.
      place.push_back({static_cast<int>(20 + s % 200), static_cast<int>(40 + s % 180)});
      step[fmt::format("combattant{}", f)] = std::move(place);
    }
    // Every tenth step carries a text numbered from 1, so s = 20 gives ROUND 3.
    if (s % 10 == 0) step["texte"] = fmt::format("ROUND {} — COMBAT !", s / 10 + 1);
    d.sequence.push_back(std::move(step));
  }
  d.module = (poses_dir / "combat.mod").string();
  return d;
}

// Serializes through a fresh Ecrivain and returns its whole text. It builds the shared input and
// is also the timed write.
std::string project_text(const combat::Donnees& d) {
  Ecrivain w;
  combat::ecrire_donnees(d, w);
  return w.texte();
}

const std::string& fighting_text() {
  // Built once on first call and shared by every benchmark and by --project-file. The directory
  // only appears in the path strings and is never created.
  static const std::string text = project_text(fighting_project("/atelier/poses"));
  return text;
}

void BM_ReadFightingProject(benchmark::State& state) {
  const std::string& text = fighting_text();
  for (auto _ : state) {
    auto d = combat::donnees_from_str(text);
    // A refused text stops the benchmark with the parser's message rather than timing a failure.
    if (!d) state.SkipWithError(d.error().c_str());
    benchmark::DoNotOptimize(d);
  }
  // Throughput counts the size of the input text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadFightingProject)->Unit(benchmark::kMillisecond);

void BM_WriteFightingProject(benchmark::State& state) {
  // Parsed once and untimed, so the writer sees the data as read back from text rather than as
  // built.
  const auto d = combat::donnees_from_str(fighting_text());
  for (auto _ : state) {
    std::string text = project_text(*d);
    benchmark::DoNotOptimize(text);
  }
  // Counted against the original text's size, so it compares directly with the read benchmark.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fighting_text().size()));
}
BENCHMARK(BM_WriteFightingProject)->Unit(benchmark::kMillisecond);

void BM_ReadAndWriteFightingProject(benchmark::State& state) {
  const std::string& text = fighting_text();
  for (auto _ : state) {
    auto d = combat::donnees_from_str(text);
    // A full round trip per iteration: parse the text, then write the parsed data again.
    std::string again = project_text(*d);
    benchmark::DoNotOptimize(again);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadAndWriteFightingProject)->Unit(benchmark::kMillisecond);

// A workshop folder holding both engines, their saved projects, built games and 200 pictures.
class Workshop {
 public:
  Workshop() {
    // mkdtemp replaces the six X's in place and creates the directory, so each run gets its own
    // folder.
    char name[] = "/tmp/bench-jeux-XXXXXX";
    root_ = mkdtemp(name);
    const fs::path pictures = root_ / "poses";
    fs::create_directories(pictures);
    combat::Donnees fight = fighting_project(pictures);
    // The saved project keeps only the first 20 steps, but the pictures named by every pose are
    // still created.
    fight.sequence.resize(20);
    // Every picture the project names is created, so the engines find them on disk.
    touch(fight.decor.image);
    for (const auto& p : fight.personnages) {
      for (const auto& [name, pose] : p.poses) touch(pose.image);
    }
    // Each engine gets a projets folder for its saved project and a disque folder for its built
    // game.
    for (const char* engine : {"moteur-combat", "moteur-shmup"}) {
      fs::create_directories(root_ / "amiga" / engine / "projets");
      fs::create_directories(root_ / "amiga" / engine / "disque");
    }
    write(root_ / "amiga/moteur-combat/projets/gobelin-squelette.json", project_text(fight));
    shmup::Donnees shoot;
    for (size_t i = 0; i < 4; ++i)
      shoot.niveau.push_back((pictures / fmt::format("niveau-{}.png", i)).string());
    shoot.vaisseau = (pictures / "vaisseau.png").string();
    // 200 enemy pictures, which are created below together with the 4 level pictures and the ship.
    for (size_t i = 0; i < 200; ++i)
      shoot.ennemis.push_back((pictures / fmt::format("ennemi-{}.png", i)).string());
    for (const auto& p : shoot.niveau) touch(p);
    for (const auto& p : shoot.ennemis) touch(p);
    touch(shoot.vaisseau);
    Ecrivain w;
    shmup::ecrire_donnees(shoot, w);
    write(root_ / "amiga/moteur-shmup/projets/caverne.json", w.texte());
    // The games built after the projects were saved.
    for (const char* built : {"moteur-combat/disque/ORVCombat", "moteur-shmup/disque/ORVShmup",
                              "moteur-shmup/disque/shmup.dat"}) {
      // Created last, after every project and picture, so their file times are not older than any
      // of those.
      touch(root_ / "amiga" / built);
    }
  }
  // Removes the whole temporary tree. The error_code form keeps a failure from throwing out of the
  // destructor.
  ~Workshop() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  // Creates or truncates the file and writes the three bytes png, so the content is not a real
  // image.
  static void touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << "png"; }
  static void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  fs::path root_;
};

const Workshop& workshop() {
  // One workshop serves all engine benchmarks. It is built on first use and removed when the
  // program's statics are destroyed.
  static const Workshop w;
  return w;
}

template <class Engine>
void BM_Etapes(benchmark::State& state) {
  // The engine is constructed from the workshop root. A project that failed to load stops the
  // benchmark with its error.
  Engine engine(workshop().root());
  if (!engine.projet_.donnees) state.SkipWithError(engine.projet_.erreur().c_str());
  for (auto _ : state) {
    auto steps = engine.etapes();
    // The check reads the first two steps, so etapes must return at least two. If either is not
    // done, the benchmark stops.
    if (!steps.front().faite || !steps[1].faite) state.SkipWithError("a step is not done");
    benchmark::DoNotOptimize(steps);
  }
}
BENCHMARK(BM_Etapes<combat::Combat>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Etapes<shmup::Shmup>)->Unit(benchmark::kMicrosecond);

template <class Engine>
void BM_EstAJour(benchmark::State& state) {
  Engine engine(workshop().root());
  for (auto _ : state) {
    // Asked on every iteration, as the window asks each frame. A false answer stops the benchmark.
    const bool up_to_date = engine.est_a_jour();
    if (!up_to_date) state.SkipWithError("the game is not up to date");
    benchmark::DoNotOptimize(up_to_date);
  }
}
BENCHMARK(BM_EstAJour<combat::Combat>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EstAJour<shmup::Shmup>)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kFlag = "--project-file=";
  // The flag is looked for before benchmark::Initialize, which would otherwise see an option it
  // does not know. The first match writes the project text and exits, returning 1 if the file
  // could not be opened or written.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with(kFlag)) {
      std::ofstream out(std::string(arg.substr(kFlag.size())), std::ios::binary);
      out << fighting_text();
      return out ? 0 : 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
