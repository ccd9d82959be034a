// The long jobs' tools through the real executable: a hard link of it in a folder of the build
// tree beside an "orvanel-studio.ini" naming a workshop of stand-in tools, whose bin/ comes
// first on PATH; and the same executable without a workshop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/child.hpp"
#include "app/mcp_lines.hpp"
#include "core/formats/codec.hpp"
#include "support/atelier.hpp"
#include "support/shell.hpp"

namespace {

using ::testing::MatchesRegex;
using ::testing::StartsWith;

using pixoria::testing::kInit;

using pixoria::testing::tool_call;

// The executable hard-linked into its own folder, with or without a settings file.
class Installed {
 public:
  explicit Installed(const std::string& ini) {
    dir_ = std::filesystem::path(PIXORIA_BINARY_DIR) / ("jobs-exe-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::create_hard_link(pixoria::testing::pixoria_binary(), dir_ / "pixoria");
    if (!ini.empty()) std::ofstream(dir_ / "orvanel-studio.ini") << ini;
  }
  ~Installed() { std::filesystem::remove_all(dir_); }
  std::string exe() const { return (dir_ / "pixoria").string(); }

 private:
  std::filesystem::path dir_;
};

std::vector<nlohmann::json> serve(const Installed& installed, const std::vector<std::string>& lines,
                                  const std::vector<std::string>& env = {}) {
  std::string input;
  for (const auto& l : {kInit}) input += l + "\n";
  for (const auto& l : lines) input += l + "\n";
  auto r = pixoria::testing::run_child({installed.exe(), "--mcp-stdio", "--headless"}, input, env,
                                       std::chrono::seconds(600));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<nlohmann::json> out;
  for (const auto& line : pixoria::testing::lines_of(r.out))
    out.push_back(nlohmann::json::parse(line));
  return out;
}

std::string text(const nlohmann::json& answer) {
  return answer["result"]["content"][0]["text"].get<std::string>();
}

TEST(McpJobsStdio, EachJobAnswersItsReportAgainstTheWorkshop) {
  pixoria::test::StandInAtelier atelier;
  Installed installed("atelier = " + atelier.path().string() + "\n");
  const std::string ref = (atelier.path() / "ref.png").string();
  std::vector<uint8_t> px(64 * 48 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  ASSERT_TRUE(pixoria::codec::save_file(pixoria::codec::ImageView(64, 48, 3, px), ref));
  const std::string video = (atelier.path() / "v.mp4").string();
  const std::string game = (atelier.path() / "jeu").string();
  const std::string sprite = (atelier.path() / "chat.png").string();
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
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& result = a[i + 1]["result"];
    EXPECT_FALSE(result["isError"].get<bool>()) << result.dump().substr(0, 400);
    EXPECT_THAT(text(a[i + 1]), MatchesRegex(expected[i].pattern));
    ASSERT_EQ(result["content"].size(), expected[i].contents) << i;
    if (expected[i].contents == 2) {
      EXPECT_EQ(result["content"][1]["mimeType"], "image/png");
    }
  }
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
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(a[i]["result"]["isError"].get<bool>());
    EXPECT_EQ(text(a[i]),
              "Cette fonction demande l'atelier complet (moteurs Amiga, outils Python sous WSL, IA "
              "d'images locale), absent de cette installation. Indiquez son dossier dans "
              "orvanel-studio.ini à côté de l'exe (ligne atelier=…).");
  }
}

}  // namespace
