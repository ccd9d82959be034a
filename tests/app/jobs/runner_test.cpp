// The image-model runner: WSL path forms, the model size, and runs of the edit tool stand-in.
#include "app/jobs/runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/formats/codec.hpp"
#include "support/atelier.hpp"

namespace pixoria::jobs {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

TEST(Runner, WslPathForms) {
  struct Case {
    std::string in, out;
  };
  // A drive letter becomes /mnt/ plus the letter in lower case, and backslashes become slashes. A
  // UNC share keeps its two leading slashes, and a relative path only has its slashes swapped.
  const Case cases[] = {
      {"C:\\Atelier\\tools\\edit_qwen.py", "/mnt/c/Atelier/tools/edit_qwen.py"},
      {"D:\\Studio\\work\\page-1.png", "/mnt/d/Studio/work/page-1.png"},
      {"e:\\x", "/mnt/e/x"},
      {"C:", "/mnt/c"},
      {"\\\\serveur\\partage\\x", "//serveur/partage/x"},
      {"relatif\\x.png", "relatif/x.png"},
      {"é:\\x", "é:/x"},                 // the first character is not a single byte
      {"a:\xA9", "/mnt/a\xEF\xBF\xBD"},  // invalid bytes are replaced first
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(wsl_path(c.in), c.out) << c.in;
  // The workshop folder is converted and tools/<name> is appended to it; a trailing backslash does
  // not give a doubled slash.
  EXPECT_EQ(wsl_tool_path("C:\\Atelier", "edit_qwen.py"), "/mnt/c/Atelier/tools/edit_qwen.py");
  EXPECT_EQ(wsl_tool_path("C:\\Atelier\\", "reference_qwen.py"),
            "/mnt/c/Atelier/tools/reference_qwen.py");
}

TEST(Runner, ModelSizeTable) {
  struct Case {
    uint32_t w, h;
    Size size;
  };
  // The longer side goes to 1024 and the other scales with it, rounded to a multiple of 16 and
  // held at 256 or more. For example, 320x256 gives 256*1024/320 = 819.2, so 816; 100x2000 gives
  // 51.2, raised to 256. A 0x0 size gives 256x256.
  const Case cases[] = {
      {320, 256, {1024, 816}},      {320, 200, {1024, 640}},  {1280, 256, {1024, 256}},
      {1920, 1080, {1024, 576}},    {100, 2000, {256, 1024}}, {1, 1, {1024, 1024}},
      {16384, 16384, {1024, 1024}}, {1000, 10, {1024, 256}},  {0, 0, {256, 256}},
  };
  for (const Case& c : cases) EXPECT_EQ(model_size(c.w, c.h), c.size) << c.w << "x" << c.h;
}

TEST(Runner, ComfyStartedIsTheExactWord) {
  // The marker counts wherever it appears in the text, even with characters around it, but only in
  // that exact case and spacing.
  EXPECT_TRUE(comfy_started("chargement\ncomfy:started\n"));
  EXPECT_TRUE(comfy_started("xcomfy:startedx"));
  EXPECT_FALSE(comfy_started("Comfy:started"));
  EXPECT_FALSE(comfy_started("comfy: started"));
}

TEST(Runner, WorkFolderIsCreatedAndFilesCarryOneStamp) {
  test::StandInAtelier atelier;
  auto work = open_work_folder(atelier.workshop());
  ASSERT_TRUE(work) << work.error();
  // Opening the work folder creates it.
  EXPECT_TRUE(std::filesystem::is_directory(atelier.work()));
  EXPECT_EQ(work->file("remaster-in"), atelier.work() / ("remaster-in-" + work->stamp + ".png"));
  // The stamp is a positive decimal number with no leading zero, shared by every file name made
  // from this folder.
  EXPECT_THAT(work->stamp, ::testing::MatchesRegex("[1-9][0-9]*"));

  // A file where the folder should be: the system's text alone.
  test::StandInAtelier blocked;
  // A regular file sits where the work folder should be created.
  std::ofstream(blocked.work()) << "x";
  auto refused = open_work_folder(blocked.workshop());
  ASSERT_FALSE(refused);
  // The error ends with the system's text and its OS error number.
  EXPECT_THAT(refused.error(), ::testing::MatchesRegex(".* \\(os error [0-9]+\\)"));

  const auto none = test::no_workshop("Cette fonction demande l'atelier complet");
  EXPECT_EQ(open_work_folder(none).error(), "Cette fonction demande l'atelier complet");
  EXPECT_EQ(run_edit_qwen(none, "a.png", "b.png", 256, 256, "p", {}).error(),
            "Cette fonction demande l'atelier complet");
}

// A 2x2 RGB PNG for the tool to read.
void write_input(const std::filesystem::path& path) {
  const std::vector<uint8_t> px(2 * 2 * 3, 100);
  ASSERT_TRUE(codec::save_file(codec::ImageView(2, 2, 3, px), path.string()));
}

TEST(Runner, EditToolArgumentsAndPromptVerbatim) {
  test::StandInAtelier atelier;
  const auto in = atelier.path() / "in.png", out = atelier.path() / "out.png";
  write_input(in);
  // Quotes, $(), backticks, a trailing backslash and an empty prompt must all reach the tool as
  // one unchanged argument.
  for (const std::string prompt : {"it's \"quoted\" $(rm -rf x) `y` *", "fin\\", ""}) {
    auto r = run_edit_qwen(atelier.workshop(), in, out, 320, 256, prompt, {"--keep-comfy"});
    ASSERT_TRUE(r) << r.error();
    // The arguments are: input, output, the size as decimal text, the prompt, then --raw, then the
    // extra switches in order.
    EXPECT_THAT(atelier.calls().back()["argv"], ElementsAre(in.string(), out.string(), "320", "256",
                                                            prompt, "--raw", "--keep-comfy"));
  }
  EXPECT_THAT(codec::decode_file(out.string())->width, 320u);
}

TEST(Runner, SuccessNeedsExitZeroAndThePicture) {
  test::StandInAtelier atelier;
  const auto in = atelier.path() / "in.png", out = atelier.path() / "out.png";
  write_input(in);
  struct Case {
    nlohmann::json switches;
    std::string result;  // the output on success, else the error
    bool ok;
  };
  // On success the answer is stdout followed by stderr. A run that writes no picture fails even
  // with exit 0. The failure text is trimmed at both ends, and a 0xFF byte becomes U+FFFD; text
  // that is only whitespace leaves just the prefix.
  const Case cases[] = {
      {{{"stdout", "fait\n"}, {"stderr", "avertissement\n"}}, "fait\navertissement\n", true},
      {{{"write", false}, {"stdout", "  pas d'image\n"}},
       "génération échouée : pas d'image",
       false},
      {{{"exit", 1}, {"stderr", "plantage "}, {"stderr_hex", "ff0a"}},
       "génération échouée : plantage \xEF\xBF\xBD",
       false},
      {{{"exit", 2}, {"stdout", " \n\t"}, {"stderr", "\n "}}, "génération échouée : ", false},
      {{{"comfy", true}}, "comfy:started\n", true},
  };
  for (const Case& c : cases) {
    // The output is removed before each case so a picture from an earlier case cannot pass for
    // this one.
    std::filesystem::remove(out);
    atelier.set_switches(c.switches);
    auto r = run_edit_qwen(atelier.workshop(), in, out, 256, 256, "p", {});
    EXPECT_EQ(r.has_value(), c.ok) << c.switches.dump();
    EXPECT_EQ(r ? *r : r.error(), c.result) << c.switches.dump();
  }
}

TEST(Runner, StartFailureAndComfyStop) {
  test::StandInAtelier atelier;
  Workshop broken = atelier.workshop();
  broken.run_linux = [](std::vector<std::string> argv, const platform::process::TimeLimit&) {
    argv[0] = "pixoria-absent-program";
    return platform::process::run_linux(argv);
  };
  auto r = run_edit_qwen(broken, "a.png", "b.png", 256, 256, "p", {});
  ASSERT_FALSE(r);
  // A launcher that cannot be started is reported under the name wsl.exe.
  EXPECT_THAT(r.error(), StartsWith("wsl.exe : No such file or directory (os error 2)"));

  stop_comfy(atelier.workshop());
  // stop_comfy starts exactly one pkill, matched on the full command line by -f.
  ASSERT_EQ(atelier.calls().size(), 1u);
  EXPECT_EQ(atelier.calls()[0]["tool"], "pkill");
  EXPECT_THAT(atelier.calls()[0]["argv"], ElementsAre("-f", "qwen-image-2.1/ComfyUI/main.py"));
}

}  // namespace
}  // namespace pixoria::jobs
