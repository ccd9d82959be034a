// The remaster, the AI suggestion and the generative fill against the stand-in of the edit tool
// (which answers the input picture inverted): exact command lines, texts, undo and the page
// changes that abandon a job.
#include "app/jobs/model_jobs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "app/mcp/tools/jobs.hpp"
#include "app/mcp/tools/retro.hpp"
#include "core/document/zone.hpp"
#include "core/formats/codec.hpp"
#include "support/atelier.hpp"
#include "support/mcp_tools.hpp"
#include "support/shell.hpp"

namespace pixoria::jobs {
namespace {

// The tool bodies that read their records and run these jobs.
using namespace mcp;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// An OCS page: registers 0..20 in bands.
std::shared_ptr<SharedState> ocs_page() {
  auto state = test::lores();
  auto doc = state->document.lock();
  // The band register is (x / 16) mod 21, but x / 16 only reaches 19 on a 320-wide page, so
  // registers 0 to 19 are used: the 20 the report says are kept.
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 320; ++x) doc->page.set_index(x, y, uint8_t((x / 16) % 21));
  // The revision bump makes the drawn bands the page's current state.
  ++doc->revision;
  return state;
}

// The size of a picture file as ImageMagick reads it.
std::string identify(const std::filesystem::path& path) {
  return test::capture("identify-im6.q16 -format '%wx%h' '" + path.string() + "'");
}

std::filesystem::path only_file(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path());
  EXPECT_EQ(found.size(), 1u) << prefix;
  // Any count other than one fails the test; an empty path is returned when nothing matched.
  return found.empty() ? std::filesystem::path() : found[0];
}

TEST(Remaster, OcsPageBecomesAgaOfTheSameSizeInOneUndoStep) {
  test::StandInAtelier atelier;
  auto state = ocs_page();
  const Surface before = state->document.lock()->page;
  auto r = remaster(*state, Era::Aga1993, "a knight", 0.25f, atelier.workshop());
  ASSERT_TRUE(r) << r.error();
  EXPECT_THAT(*r, MatchesRegex("remastérisé en 1993 · AGA 256 couleurs : page 320x256, 20 "
                               "registres d'origine gardés à leur numéro — [0-9]+ s"));
  const auto in = only_file(atelier.work(), "remaster-in-");
  const auto out = only_file(atelier.work(), "remaster-out-");
  // The model receives the page as 1024x816 and returns the same size, but the page stays 320x256
  // and indexed.
  EXPECT_EQ(identify(in), "1024x816");
  EXPECT_EQ(identify(out), "1024x816");
  // The command line is input, output, width, height, the prompt and --raw, in that order.
  EXPECT_THAT(atelier.calls().at(0)["argv"],
              ElementsAre(in.string(), out.string(), "1024", "816",
                          remaster_prompt(Era::Aga1993, "a knight"), "--raw"));
  EXPECT_THAT(remaster_prompt(Era::Aga1993, "a knight"),
              ::testing::StartsWith("Edit Picture 1. Remaster this Amiga OCS 32-color pixel art "
                                    "(a knight) into a detailed Amiga AGA 256-color version"));
  EXPECT_THAT(remaster_prompt(Era::Today, ""),
              ::testing::StartsWith("Edit Picture 1. Repaint this retro pixel art () as a modern"));
  {
    auto doc = state->document.lock();
    EXPECT_EQ(doc->page.width(), 320u);
    EXPECT_TRUE(doc->page.is_indexed());
    // The page now counts as AGA: a second remaster there is refused.
    EXPECT_EQ(doc->analyse_era()->era, Era::Aga1993);
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->page, before);
  }
  EXPECT_THAT(state->messages.lock()->back(), "remastérisé : 1993 · AGA 256 couleurs");
}

TEST(Remaster, TodayTakesTheModelsSizeAndKeepsNoRegister) {
  test::StandInAtelier atelier;
  auto state = ocs_page();
  auto r = remaster(*state, Era::Today, std::nullopt, 0.25f, atelier.workshop());
  ASSERT_TRUE(r) << r.error();
  // Today keeps the model's 1024x816 as an RGBA page with no original register.
  EXPECT_THAT(*r, HasSubstr("page 1024x816, 0 registres"));
  auto doc = state->document.lock();
  EXPECT_TRUE(doc->page.is_rgba());
  // The workshop's tool inverts the picture, so the black of register 0 at (0, 0) comes back
  // white.
  EXPECT_EQ(doc->page.rgba_at(0, 0), color::rgba(255, 255, 255, 255));  // register 0 inverted
}

TEST(Remaster, RefusalsAndFailuresLeaveThePage) {
  test::StandInAtelier atelier;
  struct Case {
    Era target;
    nlohmann::json switches;
    std::string error;
  };
  // Asking for the page's own era is refused. A failed tool gives its stderr trimmed after
  // "génération échouée : ". A tool that writes no picture gives that prefix alone.
  const Case cases[] = {
      {Era::Ocs1985,
       {},
       "la page est déjà en 1985 · OCS 32 couleurs : utilisez era pour descendre"},
      {Era::Aga1993,
       {{"exit", 1}, {"stderr", " plus de mémoire \n"}},
       "génération échouée : plus de mémoire"},
      {Era::Aga1993, {{"write", false}}, "génération échouée : "},
  };
  for (const Case& c : cases) {
    auto state = ocs_page();
    const uint64_t revision = state->document.lock()->revision;
    atelier.set_switches(c.switches);
    auto r = remaster(*state, c.target, std::nullopt, 0.25f, atelier.workshop());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(state->document.lock()->revision, revision);
    EXPECT_TRUE(state->document.lock()->undo_stack.empty());
  }
  const auto none = test::no_workshop("pas d'atelier");
  // A missing workshop's error is passed through unchanged.
  EXPECT_EQ(remaster(*ocs_page(), Era::Aga1993, std::nullopt, 0.25f, none).error(),
            "pas d'atelier");
}

TEST(Remaster, OnePixelDrawnWhileTheModelRunsAbandonsIt) {
  test::StandInAtelier atelier;
  auto state = ocs_page();
  auto r = test::while_the_model_runs(
      atelier, {},
      [&] { return remaster(*state, Era::Aga1993, std::nullopt, 0.25f, atelier.workshop()); },
      [&] {
        auto doc = state->document.lock();
        // Bumping the revision while the model runs makes the job abandon its result; the drawn
        // pixel stays and nothing is pushed to undo.
        doc->page.set_index(5, 5, 30);
        ++doc->revision;
      });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "la page a changé pendant la remastérisation : abandonnée");
  auto doc = state->document.lock();
  EXPECT_EQ(doc->page.index_at(5, 5), 30);
  EXPECT_TRUE(doc->undo_stack.empty());
}

// A conversion leaves the page's analysis cached; the next remaster takes it as the page of now,
// whether the conversion was an era switch or an earlier remaster.
TEST(Remaster, FollowsAnEraSwitchOrAnEarlierRemaster) {
  test::StandInAtelier atelier;
  struct Case {
    bool switch_first;  // the era tool first, else a remaster
    const char* first;
    const char* then;
    std::string says;
  };
  const Case cases[] = {
      {true, "ocs1985", "aga1993", "remastérisé en 1993 · AGA 256 couleurs : page 320x256"},
      {false, "aga1993", "today", "remastérisé en 2026 · peinture : page 1024x816"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    auto state = ocs_page();
    const nlohmann::json first = {{"era", c.first}};
    const ToolResult done =
        c.switch_first
            ? era_tool(*state, test::record<EraParams>(first))
            : remaster_body(*state, test::record<RemasterParams>(first), atelier.workshop());
    ASSERT_FALSE(test::is_error(done)) << test::text_of(done);
    const ToolResult then =
        remaster_body(*state, test::record<RemasterParams>({{"era", c.then}}), atelier.workshop());
    EXPECT_THAT(test::text_of(then), HasSubstr(c.says));
    // Both conversions, the first and the remaster after it, count as undo steps: two in all.
    EXPECT_EQ(state->document.lock()->undo_stack.size(), 2u);
  }
}

TEST(SuggestAi, IndexedProposalAvoidsCyclingRegistersAndLeavesThePage) {
  test::StandInAtelier atelier;
  auto state = ocs_page();
  // Registers 16 to 31 cycle, so the proposal must use none of them.
  state->document.lock()->cycles = {CycleRange{16, 31, 5.0f, false, true}};
  const Surface before = state->document.lock()->page;
  auto r = suggest_ai(*state, std::nullopt, 0.4f, atelier.workshop());
  ASSERT_TRUE(r) << r.error();
  EXPECT_THAT(*r, MatchesRegex("proposition prête en [0-9]+ s : [1-9][0-9]* pixels modifiés, en "
                               "calque fantôme \\(accept_suggestion / reject_suggestion\\)"));
  const auto argv = atelier.calls().at(0)["argv"];
  EXPECT_EQ(argv[0], only_file(atelier.work(), "page-").string());
  EXPECT_EQ(argv[1], only_file(atelier.work(), "corrige-").string());
  EXPECT_EQ(argv[2], "1024");
  EXPECT_EQ(argv[3], "816");
  EXPECT_THAT(argv[4].get<std::string>(),
              HasSubstr("retouching this artwork. Fix any drawing mistakes and anatomy errors, "
                        "improve the light, the volumes and the contrast. Keep exactly"));
  EXPECT_EQ(argv[5], "--raw");
  EXPECT_EQ(argv.size(), 6u);
  EXPECT_EQ(identify(argv[0].get<std::string>()), "1024x816");
  auto doc = state->document.lock();
  // The proposal goes to a ghost layer with its note; the page itself is unchanged until it is
  // accepted.
  EXPECT_EQ(doc->page, before);
  ASSERT_TRUE(doc->suggestion);
  EXPECT_EQ(doc->suggestion->note, "IA locale : lumière, volumes et lisibilité retravaillés");
  const auto regs = doc->suggestion->page.indices();
  EXPECT_TRUE(std::none_of(regs.begin(), regs.end(), [](uint8_t r) { return r >= 16 && r <= 31; }));
}

TEST(SuggestAi, FailureTextIsTheToolsOutputAsWritten) {
  test::StandInAtelier atelier;
  // stdout and stderr are joined as written, leading spaces and newline included, unlike the
  // trimmed stderr in the remaster refusal.
  atelier.set_switches({{"exit", 1}, {"stdout", "  mot\n"}, {"stderr", "fin "}});
  auto r = suggest_ai(*ocs_page(), "x", 0.4f, atelier.workshop());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "génération échouée :   mot\nfin ");
}

TEST(SuggestAi, APaletteChangeIsKeptAResizeAbandons) {
  test::StandInAtelier atelier;
  auto state = ocs_page();
  auto kept = test::while_the_model_runs(
      atelier, {}, [&] { return suggest_ai(*state, std::nullopt, 0.4f, atelier.workshop()); },
      [&] { state->document.lock()->palette[9] = 77; });
  EXPECT_TRUE(kept) << kept.error();
  auto dropped = test::while_the_model_runs(
      atelier, {}, [&] { return suggest_ai(*state, std::nullopt, 0.4f, atelier.workshop()); },
      [&] { state->document.lock()->new_page(ScreenMode::Pc, 100, 100); });
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(),
            "la page a changé de taille pendant la correction : proposition abandonnée");
}

TEST(GenerativeFill, ZoneCommandReportAndOneUndo) {
  test::StandInAtelier atelier;
  auto state = SharedState::create(Document(ScreenMode::Pc, 1200, 100));
  state->document.lock()->page.fill(Color::from_rgba(color::rgba(0, 0, 0, 255)), Palette{});
  const Surface before = state->document.lock()->page;
  // The rect at (100, 40), 1000x10, lies fully inside the 1200x100 black page.
  const paint::Shape shape{paint::Rect{100, 40, 1000, 10}};
  const std::string prompt = "a \"red\" dragon $(x) \\";
  auto r = generative_fill(*state, shape, prompt, 0.0f, 0.45f, atelier.workshop());
  ASSERT_TRUE(r) << r.error();
  EXPECT_THAT(*r, MatchesRegex("zone 1000x10 repeinte en [0-9]+ s \\(« a \"red\" dragon \\$\\(x\\) "
                               "\\\\ »\\), convertie dans la palette"));
  const auto in = only_file(atelier.work(), "zone-"), out = only_file(atelier.work(), "genere-");
  EXPECT_THAT(atelier.calls().at(0)["argv"],
              ElementsAre(in.string(), out.string(), "1024", "256", prompt));
  EXPECT_EQ(identify(in), "1024x256");
  auto doc = state->document.lock();
  // Inside the rect the returned inverse of black is white; at row 20, outside it, the page stays
  // black.
  EXPECT_EQ(doc->page.rgba_at(600, 45), color::rgba(255, 255, 255, 255));  // inverted black
  EXPECT_EQ(doc->page.rgba_at(600, 20), color::rgba(0, 0, 0, 255));        // outside the shape
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->page, before);
}

TEST(GenerativeFill, AShapeCoveringNothingSendsThePageAndChangesNoPixel) {
  test::StandInAtelier atelier;
  auto state = ocs_page();
  const Surface before = state->document.lock()->page;
  const uint64_t revision = state->document.lock()->revision;
  // The rect from (−50, −50) to (−40, −40) covers no page pixel, so the whole 320x256 page is
  // sent.
  auto r = generative_fill(*state, paint::Shape{paint::Rect{-50, -50, 10, 10}}, "", 0.35f, 0.45f,
                           atelier.workshop());
  ASSERT_TRUE(r) << r.error();
  EXPECT_THAT(*r, HasSubstr("zone 320x256 repeinte"));
  EXPECT_EQ(atelier.calls().at(0)["argv"][4], "");
  auto doc = state->document.lock();
  // No pixel changes, yet the fill still costs one revision and one undo entry.
  EXPECT_EQ(doc->page, before);
  EXPECT_EQ(doc->revision, revision + 1);
  EXPECT_EQ(doc->undo_stack.size(), 1u);
}

TEST(GenerativeFill, ExitZeroWithoutPictureFails) {
  test::StandInAtelier atelier;
  // Exit code 0 without an output picture still fails; the error carries the tool's stdout.
  atelier.set_switches({{"write", false}, {"stdout", "rien\n"}});
  auto state = ocs_page();
  auto r = generative_fill(*state, paint::Shape{paint::Rect{0, 0, 10, 10}}, "p", 0.35f, 0.45f,
                           atelier.workshop());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "génération échouée : rien\n");
  EXPECT_TRUE(state->document.lock()->undo_stack.empty());
}

TEST(ModelTools, AnswersCarryTheReportThenThePageOrTheErrorAlone) {
  test::StandInAtelier atelier;
  auto state = ocs_page();
  auto ok =
      remaster_body(*state, test::record<RemasterParams>({{"era", "aga1993"}}), atelier.workshop());
  ASSERT_FALSE(test::is_error(ok)) << test::text_of(ok);
  // A success answers with the report and then the page as a PNG; a refusal answers with the error
  // text only.
  ASSERT_EQ(ok.content.size(), 2u);
  EXPECT_EQ(std::get<ImageContent>(ok.content[1]).mime_type, "image/png");
  auto refused =
      remaster_body(*state, test::record<RemasterParams>({{"era", "ocs1985"}}), atelier.workshop());
  EXPECT_TRUE(test::is_error(refused));
  EXPECT_EQ(refused.content.size(), 1u);
  auto fill = generative_fill_body(
      *state,
      test::record<GenFillParams>(
          {{"shape", {{"type", "rect"}, {"x", 0}, {"y", 0}, {"w", 10}, {"h", 10}}},
           {"prompt", "p"}}),
      atelier.workshop());
  EXPECT_FALSE(test::is_error(fill)) << test::text_of(fill);
  auto suggest = suggest_ai_body(*state, test::record<SuggestAiParams>({}), atelier.workshop());
  EXPECT_FALSE(test::is_error(suggest)) << test::text_of(suggest);
  EXPECT_EQ(suggest.content.size(), 2u);
}

}  // namespace
}  // namespace pixoria::jobs
