// The questions before unsaved work is dropped (asked only when something would be lost, and
// "Annuler" keeps it), their answers in the window tests' answer file, and texts too long for
// their place cut with a visible "…".
#include "app/gui/unsaved.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/gui/dialog_seam.hpp"
#include "app/gui/status_bar.hpp"
#include "app/gui/text_fit.hpp"
#include "app/state.hpp"

namespace {

using namespace pixoria;
using platform::question::Question;

// Answers every question with `answer` and keeps what was asked.
struct Asked {
  explicit Asked(bool answer) {
    platform::question::set_backend([this, answer](const Question& q) {
      questions.push_back(q.text);
      return answer;
    });
  }
  ~Asked() { platform::question::set_backend(nullptr); }
  std::vector<std::string> questions;
};

std::shared_ptr<SharedState> fresh() {
  return SharedState::create(Document(ScreenMode::PalLores, 320, 256));
}

void type_a_note(SharedState& s) {
  auto slot = s.module.lock();
  slot->song.patterns[0].rows[0][0].period = 428;
  ++slot->revision;
}

TEST(Unsaved, TheWindowClosesAtOnceUnlessSomethingWouldBeLost) {
  const std::string quit = "Des modifications ne sont pas enregistrées. Quitter quand même ?";
  {
    Asked asked(false);
    auto s = fresh();
    EXPECT_TRUE(gui::may_close(*s));
    EXPECT_TRUE(asked.questions.empty());
    s->document.lock()->palette[3] ^= 1;
    ++s->document.lock()->revision;
    EXPECT_FALSE(gui::may_close(*s)) << "Annuler keeps the window";
    EXPECT_EQ(asked.questions, std::vector<std::string>{quit});
    s->document.lock()->mark_saved(false);
    EXPECT_TRUE(gui::may_close(*s));
    type_a_note(*s);
    EXPECT_FALSE(gui::may_close(*s));
    EXPECT_EQ(asked.questions.size(), 2u);
  }
  Asked asked(true);
  auto s = fresh();
  type_a_note(*s);
  EXPECT_TRUE(gui::may_close(*s)) << "Quitter";
  EXPECT_EQ(asked.questions, std::vector<std::string>{quit});
  EXPECT_EQ(gui::quit_question().confirm, "Quitter");
  EXPECT_EQ(gui::quit_question().cancel, "Annuler");
}

TEST(Unsaved, ASongIsReplacedWithoutAQuestionWhenSavedOrEmpty) {
  Asked asked(false);
  auto s = fresh();
  tracker::Module song = tracker::Module::make_new();
  EXPECT_TRUE(gui::may_replace_song(*s, song)) << "the empty song";
  song.title = "x";
  EXPECT_FALSE(gui::may_replace_song(*s, song));
  EXPECT_EQ(asked.questions, std::vector<std::string>{
                                 "La chanson n'est pas enregistrée. La remplacer quand même ?"});
  s->module.lock()->saved = song;
  EXPECT_TRUE(gui::may_replace_song(*s, song)) << "as saved";
  EXPECT_EQ(asked.questions.size(), 1u);
  EXPECT_TRUE(song_unsaved(tracker::Module::make_new(), song) == false);
}

TEST(Unsaved, AnswerFileLines) {
  const Question q = gui::quit_question();
  const std::string_view answers = "Annuler\nQuitter\n\nAnnuler\r\n";
  const std::vector<bool> want = {false, true, true, false, true};
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(gui::question_answer(answers, i, q), want[i]) << i;
}

TEST(TextFit, WholeOrCutAtACharacterWithAnEllipsis) {
  // Ten points a character, whatever its bytes.
  const auto measure = [](std::string_view t) {
    float n = 0;
    for (const char c : t) n += (uint8_t(c) & 0xC0) != 0x80 ? 10.0f : 0.0f;
    return n;
  };
  struct Case {
    std::string_view text;
    float width;
    std::string shown;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"prêt", 40, "prêt", false},
      {"prêt", 1000, "prêt", false},
      {"", 0, "", false},
      {"peinture terminée", 60, "peint…", true},
      {"été à l'atelier", 40, "été…", true},
      {"ab", 5, "…", true},
      {"a\nb", 1000, "a…", true},
      {"\nb", 1000, "…", true},
  };
  for (const Case& c : cases) {
    const gui::FittedText f = gui::fit_text(c.text, c.width, measure);
    EXPECT_EQ(f.shown, c.shown) << c.text;
    EXPECT_EQ(f.cut, c.cut) << c.text;
    if (f.cut) {
      EXPECT_LE(measure(f.shown), std::max(c.width, 10.0f)) << c.text;
    }
  }
}

TEST(TextFit, TheStatusLineAndTheMcpLineShareTheBar) {
  struct Case {
    float room, status, mcp, want_status, want_mcp;
  };
  const std::vector<Case> cases = {
      {1000, 300, 400, 300, 400},   // both whole
      {1000, 900, 400, 600, 400},   // the MCP line keeps two fifths
      {1000, 900, 100, 900, 100},   // or less, when it needs less
      {1000, 200, 1500, 200, 800},  // the status whole, the MCP line the rest
      {1000, 0, 1500, 0, 1000},     // music workspace: no status
  };
  for (const Case& c : cases) {
    const gui::BarShares got = gui::share_bar(c.room, c.status, c.mcp);
    EXPECT_FLOAT_EQ(got.status, c.want_status) << c.status << " " << c.mcp;
    EXPECT_FLOAT_EQ(got.mcp, c.want_mcp) << c.status << " " << c.mcp;
  }
}

}  // namespace
