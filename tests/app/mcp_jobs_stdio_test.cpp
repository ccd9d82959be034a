// The long jobs' tools through the real executable: a hard link of it in a folder of the build
// tree beside an "orvanel-studio.ini" naming a workshop of stand-in tools, whose bin/ comes
// first on PATH; and the same executable without a workshop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/child.hpp"
#include "app/mcp_lines.hpp"
#include "core/formats/codec.hpp"
#include "support/atelier.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"
#include "support/shell.hpp"

namespace {

using ::testing::MatchesRegex;
using ::testing::StartsWith;

using pixoria::testing::kInit;

using pixoria::testing::tool_call;

// The executable hard-linked into its own folder, with or without a settings file.
class Installed {
 public:
  // Builds a fresh folder named after this test process's pid, so concurrent test processes never
  // share one, and puts a hard link to the built executable there. The settings file is written
  // beside that link because the server looks for it next to its own executable.
  explicit Installed(const std::string& ini) {
    dir_ = std::filesystem::path(PIXORIA_BINARY_DIR) / ("jobs-exe-" + std::to_string(getpid()));
    // Clearing first removes a folder left by an earlier run with the same pid. Otherwise
    // create_hard_link would throw on the existing "pixoria", or a stale settings file would be
    // read.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::create_hard_link(pixoria::testing::pixoria_binary(), dir_ / "pixoria");
    // An empty string writes no settings file at all, which is how the tests get an installation
    // without a workshop.
    if (!ini.empty()) std::ofstream(dir_ / "orvanel-studio.ini") << ini;
  }
  // Removing the folder drops only the link's name; the built executable keeps its own name and
  // contents.
  ~Installed() { std::filesystem::remove_all(dir_); }
  std::string exe() const { return (dir_ / "pixoria").string(); }

 private:
  std::filesystem::path dir_;
};

// Every answer line the server printed, in output order, together with the peak memory that
// run_child measured for the server.
struct Served {
  std::vector<nlohmann::json> answers;
  long max_rss_kib = 0;  // the server's peak resident memory
};

// Sends the initialisation and then each of `lines`, each ended by a newline, on the server's
// stdin. Every stdout line is parsed as one JSON answer, so index 0 is always the initialisation's
// answer and the answer to lines[k] is at k + 1. A non-JSON line makes parse throw.
Served serve_measured(const Installed& installed, const std::vector<std::string>& lines,
                      const std::vector<std::string>& env = {},
                      std::chrono::seconds limit = std::chrono::seconds(600)) {
  std::string input;
  // Walks a one-element list, so only kInit is added here.
  for (const auto& l : {kInit}) input += l + "\n";
  for (const auto& l : lines) input += l + "\n";
  auto r = pixoria::testing::run_child({installed.exe(), "--mcp-stdio", "--headless"}, input, env,
                                       limit);
  // These are EXPECTs rather than ASSERTs, so the answers are still parsed and checked after a
  // timeout or a bad exit.
  EXPECT_FALSE(r.timed_out) << "the server did not answer within " << limit.count() << " s";
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Served served;
  served.max_rss_kib = r.max_rss_kib;
  for (const auto& line : pixoria::testing::lines_of(r.out))
    served.answers.push_back(nlohmann::json::parse(line));
  return served;
}

// The same as serve_measured, for tests that do not look at memory.
std::vector<nlohmann::json> serve(const Installed& installed, const std::vector<std::string>& lines,
                                  const std::vector<std::string>& env = {},
                                  std::chrono::seconds limit = std::chrono::seconds(600)) {
  return serve_measured(installed, lines, env, limit).answers;
}

// Uses a numeric id, so expect_ping_answered compares against an int rather than a string.
std::string ping(int id) {
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}.dump();
}

// The answer to ping(id), last of the answers.
void expect_ping_answered(const std::vector<nlohmann::json>& answers, int id) {
  // An ASSERT here returns only from this helper; the calling test goes on.
  ASSERT_FALSE(answers.empty());
  // Being last shows that the server answered the ping after the earlier call, in the order the
  // requests were sent.
  EXPECT_EQ(answers.back()["id"], id);
  EXPECT_EQ(answers.back()["result"], nlohmann::json::object());
}

std::string bin_path(const pixoria::test::StandInAtelier& atelier) {
  return "PATH=" + (atelier.path() / "bin").string() + ":" + std::getenv("PATH");
}

std::string text(const nlohmann::json& answer) {
  return answer["result"]["content"][0]["text"].get<std::string>();
}

TEST(McpJobsStdio, EachJobAnswersItsReportAgainstTheWorkshop) {
  pixoria::test::StandInAtelier atelier;
  Installed installed("atelier = " + atelier.path().string() + "\n");
  const std::string ref = (atelier.path() / "ref.png").string();
  // The bytes of a 64x48 RGB picture take i*7 modulo 256; for example i=37 gives 259, which wraps
  // to 3. The result is a varied picture rather than a flat one.
  std::vector<uint8_t> px(64 * 48 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  ASSERT_TRUE(pixoria::codec::save_file(pixoria::codec::ImageView(64, 48, 3, px), ref));
  const std::string video = (atelier.path() / "v.mp4").string();
  const std::string game = (atelier.path() / "jeu").string();
  const std::string sprite = (atelier.path() / "chat.png").string();
  // The calls carry ids 2 to 9. With the initialisation's answer first, that gives the 9 answers
  // checked below.
  auto a = serve(
      installed,
      {tool_call(2, "remaster", {{"era", "aga1993"}, {"description", "a castle"}}),
       tool_call(3, "suggest_ai", nlohmann::json::object()),
       tool_call(4, "generative_fill",
                 {{"shape", {{"type", "rect"}, {"x", 10}, {"y", 10}, {"w", 40}, {"h", 30}}},
                  {"prompt", "a tower"}}),
       tool_call(5, "paint_from_reference", {{"path", ref}, {"radii", {8.0}}}),
       tool_call(6, "speedpaint",
                 {{"path", ref}, {"output", video}, {"seconds", 0}, {"width", 64}, {"height", 36}}),
       tool_call(7, "game_convert", {{"paths", {ref}}, {"output_dir", game}}),
       tool_call(8, "sprite_pose", {{"path", sprite}, {"prompt", "a cat"}, {"height", 40}}),
       // The sheet that game_convert left: the visual on register 0, a plain background.
       tool_call(9, "walk_cycle", {{"region", {0, 0, 80, 64}}, {"frames", 2}})},
      {"PATH=" + (atelier.path() / "bin").string() + ":" + std::getenv("PATH")});
  ASSERT_EQ(a.size(), 9u);
  struct Expect {
    std::string pattern;
    size_t contents;
  };
  // Listed in the order of the calls. A count of 2 means the text is followed by a PNG image.
  const Expect expected[] = {
      {"remastérisé en 1993 · AGA 256 couleurs : page 320x256, 1 registres d'origine gardés à "
       "leur numéro — [0-9]+ s",
       2},
      {"proposition prête en [0-9]+ s : [0-9]+ pixels modifiés, en calque fantôme .*", 2},
      {"zone 63x50 repeinte en [0-9]+ s \\(« a tower »\\), convertie dans la palette", 2},
      {"[0-9]+ touches de pinceau en [0-9.]+ s\npinceau 8.0 px : [0-9]+ touches", 1},
      {"speedpaint : [0-9]+ images \\([0-9.]+ s de vidéo\\), [0-9]+ traits et touches, fabriqué "
       "en [0-9]+ s → " +
           video,
       1},
      {"1 visuel\\(s\\) convertis en Amiga OCS/ECS, palette commune de 32 registres \\(5 "
       "plans\\), registre 0 transparent, échelle 1.000 → " +
           game + "\nref : 64x48",
       1},
      {sprite + " : sprite [0-9]+x40 \\(image brute : " + atelier.work().string() +
           "/pose-brute-[0-9]+\\.png\\) en [0-9]+ s",
       2},
      {"cycle de marche : 2 poses \\([0-9]+ images, [0-9]+ tour\\(s\\)\\), personnage "
       "[0-9]+x[0-9]+, "
       "avancée [0-9]+ px/image, décor uni — [0-9]+ s\nposes : .*",
       2},
  };
  // The i + 1 skips the initialisation's answer at index 0.
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& result = a[i + 1]["result"];
    // The dump is cut to 400 characters so that a failure message stays readable.
    EXPECT_FALSE(result["isError"].get<bool>()) << result.dump().substr(0, 400);
    EXPECT_THAT(text(a[i + 1]), MatchesRegex(expected[i].pattern));
    // Stops at a wrong count before content[1] is read.
    ASSERT_EQ(result["content"].size(), expected[i].contents) << i;
    if (expected[i].contents == 2) {
      EXPECT_EQ(result["content"][1]["mimeType"], "image/png");
    }
  }
  // Checks that the speedpaint output is a real video whose stream is h264.
  EXPECT_THAT(pixoria::test::capture("ffprobe -v error -show_entries stream=codec_name -of "
                                     "csv=p=0 '" +
                                     video + "'"),
              StartsWith("h264"));
  std::vector<std::string> tools;
  for (const auto& c : atelier.calls()) tools.push_back(c["tool"]);
  // remaster, suggestion, fill; the sprite; the walk's model and its one pose
  EXPECT_THAT(tools, ::testing::ElementsAre("edit_qwen.py", "edit_qwen.py", "edit_qwen.py",
                                            "reference_qwen.py", "edit_qwen.py", "edit_qwen.py"));
}

TEST(McpJobsStdio, WithoutAWorkshopTheModelToolsAskForIt) {
  Installed installed("");
  auto a = serve(installed,
                 {tool_call(2, "remaster", {{"era", "today"}}),
                  tool_call(3, "suggest_ai", nlohmann::json::object()),
                  tool_call(4, "generative_fill",
                            {{"shape", {{"type", "rect"}, {"x", 0}, {"y", 0}, {"w", 4}, {"h", 4}}},
                             {"prompt", "p"}})});
  ASSERT_EQ(a.size(), 4u);
  // Answers 1 to 3 are ids 2 to 4. Each of the three model tools must give the same refusal.
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(a[i]["result"]["isError"].get<bool>());
    EXPECT_EQ(text(a[i]),
              "Cette fonction demande l'atelier complet (moteurs Amiga, outils Python sous WSL, IA "
              "d'images locale), absent de cette installation. Indiquez son dossier dans "
              "orvanel-studio.ini à côté de l'exe (ligne atelier=…).");
  }
}

// A model tool that never ends, nor its child: the setting's short limit ends both, the call
// answers the limit and the server goes on. The limit leaves a loaded machine time to start the
// stand-in and let it write its pids.
TEST(McpJobsStdio, AHangingToolIsEndedAtTheLimitOfTheSettings) {
  pixoria::test::StandInAtelier atelier;
  // limite_modele is in seconds, so 10 here is the "10 s" in the expected refusal.
  Installed installed("atelier = " + atelier.path().string() + "\nlimite_modele = 10\n");
  const auto pids = atelier.path() / "hang.pids";
  atelier.set_switches({{"hang", pids.string()}});
  auto a =
      serve(installed,
            {tool_call(2, "remaster", {{"era", "aga1993"}, {"description", "a castle"}}), ping(3)},
            {bin_path(atelier)}, std::chrono::seconds(120));
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(a[1]["result"]["isError"].get<bool>());
  EXPECT_EQ(text(a[1]),
            "edit_qwen.py : arrêté au bout de 10 s sans avoir fini (réglage limite_modele de "
            "orvanel-studio.ini, en secondes)");
  expect_ping_answered(a, 3);
  // A missing or short pid file leaves 0 in the variable, which the ASSERTs reject.
  pid_t tool = 0, child = 0;
  std::ifstream(pids) >> tool >> child;
  ASSERT_GT(tool, 0);
  ASSERT_GT(child, 0);
  // The call has already answered, but each process is polled every 20 ms for up to 30 s, which
  // leaves time for it to end and be reaped.
  for (const pid_t pid : {tool, child}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pixoria::test::gone(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(pixoria::test::gone(pid)) << pid;
  }
}

// A failing tool that prints 112 MB: the answer holds its start and end, and the server's memory
// stays near that of the same call with little output.
TEST(McpJobsStdio, AFloodingToolGivesABoundedAnswerAndMemory) {
  pixoria::test::StandInAtelier atelier;
  Installed installed("atelier = " + atelier.path().string() + "\n");
  const std::vector<std::string> calls = {
      tool_call(2, "remaster", {{"era", "aga1993"}, {"description", "a castle"}}), ping(3)};
  atelier.set_switches({{"exit", 1}, {"stderr", "fin du journal\n"}});
  // Same failure and same stderr tail without the flood, so that the two memory peaks can be
  // compared directly.
  const Served calm = serve_measured(installed, calls, {bin_path(atelier)});
  atelier.set_switches({{"exit", 1}, {"stderr", "fin du journal\n"}, {"flood", 112 * 1000 * 1000}});
  const Served flood = serve_measured(installed, calls, {bin_path(atelier)});
  ASSERT_EQ(calm.answers.size(), 3u);
  ASSERT_EQ(flood.answers.size(), 3u);
  EXPECT_EQ(text(calm.answers[1]), "génération échouée : fin du journal");
  const std::string shown = text(flood.answers[1]);
  EXPECT_TRUE(flood.answers[1]["result"]["isError"].get<bool>());
  EXPECT_THAT(shown, StartsWith("génération échouée : xxxx"));
  // The tail ends with the last flood bytes and then the stderr line. The middle is replaced by
  // the "octets omis" marker checked next.
  EXPECT_THAT(shown, ::testing::EndsWith("x\nfin du journal"));
  EXPECT_THAT(shown, ::testing::HasSubstr(" octets omis …]"));
  // 4 * 65536 is 262144 bytes, far below the 112 MB printed.
  EXPECT_LT(shown.size(), 4 * 65536u);
  expect_ping_answered(flood.answers, 3);
  // The limit is in KiB, so 64 * 1024 allows 64 MiB above the calm run. For example, a calm peak
  // of 50000 KiB caps the flood run at 115536 KiB.
  EXPECT_LT(flood.max_rss_kib, calm.max_rss_kib + 64 * 1024)
      << calm.max_rss_kib << " KiB without the flood";
}

// A FIFO as the video: refused before ffmpeg would block on it, and the server goes on.
TEST(McpJobsStdio, SpeedpaintRefusesAnOutputThatIsNoRegularFile) {
  // No workshop is needed, because the refusal comes before any tool is run.
  Installed installed("");
  pixoria::test::TempDir dir("pixoria-fifo");
  const std::string ref = dir.file("ref.png"), fifo = dir.file("video.mp4");
  std::vector<uint8_t> px(32 * 32 * 3, 90);
  ASSERT_TRUE(pixoria::codec::save_file(pixoria::codec::ImageView(32, 32, 3, px), ref));
  // A FIFO at the output path; opening it for writing would block until a reader came.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto a = serve(
      installed,
      {tool_call(2, "speedpaint",
                 {{"path", ref}, {"output", fifo}, {"seconds", 0}, {"width", 32}, {"height", 32}}),
       ping(3)},
      {}, std::chrono::seconds(120));
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(a[1]["result"]["isError"].get<bool>());
  EXPECT_EQ(text(a[1]), "fichier : " + fifo + " : pas un fichier ordinaire");
  expect_ping_answered(a, 3);
}

// A pause of 2^31 ms between batches is taken as the longest pause allowed.
TEST(McpJobsStdio, AHugePauseOfPaintFromReferenceIsCapped) {
  Installed installed("");
  pixoria::test::TempDir dir("pixoria-pause");
  const std::string ref = dir.file("ref.png");
  std::vector<uint8_t> px(64 * 48 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  ASSERT_TRUE(pixoria::codec::save_file(pixoria::codec::ImageView(64, 48, 3, px), ref));
  // 2147483648 is 2^31, one past the largest 32-bit signed value. The ull suffix keeps it an
  // unsigned 64-bit number in the JSON.
  auto a = serve(installed,
                 {tool_call(2, "paint_from_reference",
                            {{"path", ref}, {"radii", {40.0}}, {"delay_ms", 2147483648ull}}),
                  ping(3)},
                 {}, std::chrono::seconds(120));
  ASSERT_EQ(a.size(), 3u);
  // Succeeding within the 120 s limit shows the pause was capped rather than waited out, since
  // 2^31 ms is about 24.8 days.
  EXPECT_FALSE(a[1]["result"]["isError"].get<bool>()) << text(a[1]);
  // The leading [1-9] requires at least one brush touch to have been painted.
  EXPECT_THAT(text(a[1]), MatchesRegex("[1-9][0-9]* touches de pinceau en [0-9.]+ s\n.*"));
  expect_ping_answered(a, 3);
}

}  // namespace
