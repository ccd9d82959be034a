// The questions before unsaved work is dropped (asked only when something would be lost, and
// "Annuler" keeps it), their answers in the window tests' answer file, and texts too long for
// their place cut with a visible "…".
#include "app/gui/unsaved.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gui/dialog_seam.hpp"
#include "app/gui/headless.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/shortcuts.hpp"
#include "app/gui/status_bar.hpp"
#include "app/gui/text_fit.hpp"
#include "app/state.hpp"
#include "core/ops/op.hpp"
#include "platform/dialogs.hpp"

namespace {

using namespace pixoria;
using gui::CloseStep;
using gui::OnConfirm;
using gui::Question;

// Answers every question with `answer` and keeps what was asked.
struct Asked {
  explicit Asked(bool answer) {
    gui::set_answerer([this, answer](const Question& q) {
      questions.push_back(q.text);
      return answer;
    });
  }
  ~Asked() { gui::set_answerer(nullptr); }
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

void change_the_page(SharedState& s) {
  auto doc = s.document.lock();
  doc->palette[3] ^= 1;
  ++doc->revision;
}

std::optional<gui::DrawnItem> find_item(const std::string& label) {
  for (const auto& i : gui::drawn_items()) {
    if (i.label == label) return i;
  }
  return std::nullopt;
}

// The pointer at `at`, pressed, released, a frame each: the last frame's result.
gui::FrameResult click_at(pixoria::testing::Headless& h, ImVec2 at) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  gui::FrameResult r;
  for (const bool down : {false, true, false}) {
    io.MouseDown[0] = down;
    r = h.frame();
  }
  return r;
}

gui::FrameResult click(pixoria::testing::Headless& h, const gui::DrawnItem& item) {
  return click_at(h, ImVec2((item.x0 + item.x1) / 2, (item.y0 + item.y1) / 2));
}

// A key pressed and released between two frames, as the window's events bring it.
void press_key(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  gui::record_shortcut_event(e);
  e.type = SDL_KEYUP;
  gui::record_shortcut_event(e);
}

void type_text(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
  gui::record_shortcut_event(e);
}

const std::string kQuit = "Des modifications ne sont pas enregistrées. Quitter quand même ?";
const std::string kReplace = "La chanson n'est pas enregistrée. La remplacer quand même ?";

TEST(Unsaved, TheWindowClosesAtOnceUnlessSomethingWouldBeLost) {
  auto s = fresh();
  gui::Asking asking;
  EXPECT_EQ(gui::request_close(*s, asking), CloseStep::CloseNow);
  EXPECT_FALSE(asking.pending);
  change_the_page(*s);
  EXPECT_EQ(gui::request_close(*s, asking), CloseStep::Asked);
  ASSERT_TRUE(asking.pending);
  EXPECT_EQ(asking.pending->question, gui::quit_question());
  EXPECT_EQ(asking.pending->question.text, kQuit);
  EXPECT_EQ(asking.pending->then, OnConfirm::Quit);
  EXPECT_EQ(asking.answer(false), std::nullopt) << "Annuler keeps the window";
  EXPECT_FALSE(asking.pending);
  s->document.lock()->mark_saved(false);
  EXPECT_EQ(gui::request_close(*s, asking), CloseStep::CloseNow);
  type_a_note(*s);
  EXPECT_EQ(gui::request_close(*s, asking), CloseStep::Asked) << "a song typed and not saved";
  EXPECT_EQ(asking.answer(true), OnConfirm::Quit);
  EXPECT_EQ(gui::quit_question().confirm, "Quitter");
  EXPECT_EQ(gui::quit_question().cancel, "Annuler");
  EXPECT_EQ(gui::replace_song_question().confirm, "Remplacer");
}

// Closes and replacements that come while a question is up: one question at a time, none
// stacked, a close behind a song's question asked once that one is answered.
TEST(Unsaved, QuestionsNeverStack) {
  auto s = fresh();
  change_the_page(*s);
  gui::Asking asking;
  ASSERT_EQ(gui::request_close(*s, asking), CloseStep::Asked);
  const gui::PendingQuestion first = *asking.pending;
  for (int again = 0; again < 3; ++again)
    EXPECT_EQ(gui::request_close(*s, asking), CloseStep::Asked) << "a second close";
  EXPECT_FALSE(asking.ask(gui::replace_song_question(), OnConfirm::NewSong));
  EXPECT_EQ(*asking.pending, first);
  EXPECT_EQ(asking.answer(false), std::nullopt);
  EXPECT_EQ(asking.answer(true), std::nullopt) << "no question up: nothing to do";

  ASSERT_TRUE(asking.ask(gui::replace_song_question(), OnConfirm::OpenSong));
  EXPECT_EQ(gui::request_close(*s, asking), CloseStep::Later);
  EXPECT_EQ(asking.pending->then, OnConfirm::OpenSong);
  EXPECT_EQ(asking.answer(true), OnConfirm::OpenSong);
  EXPECT_EQ(gui::request_close(*s, asking), CloseStep::Asked);
  EXPECT_EQ(asking.pending->then, OnConfirm::Quit);
}

TEST(Unsaved, ASongIsReplacedWithoutAQuestionWhenSavedOrEmpty) {
  auto s = fresh();
  tracker::Module song = tracker::Module::make_new();
  EXPECT_TRUE(gui::may_replace_song_now(*s, song)) << "the empty song";
  song.title = "x";
  EXPECT_FALSE(gui::may_replace_song_now(*s, song));
  s->module.lock()->saved = song;
  EXPECT_TRUE(gui::may_replace_song_now(*s, song)) << "as saved";
  EXPECT_TRUE(song_unsaved(tracker::Module::make_new(), song) == false);
}

// The music workspace's "Nouveau" and "Ouvrir…" over a song not saved: asked, then done on
// "Remplacer" (the open dialog shown only then), nothing done on "Annuler".
TEST(Unsaved, TheSongIsReplacedOnlyAfterRemplacer) {
  struct Case {
    const char* button;
    bool answer;
    bool dialog_shown;
    bool replaced;
  };
  const Case cases[] = {
      {"Nouveau", false, false, false},
      {"Nouveau", true, false, true},
      {"Ouvrir…", false, false, false},
      {"Ouvrir…", true, true, false},  // the dialog cancelled: the song stays
  };
  for (const Case& c : cases) {
    pixoria::testing::Headless h;
    h.app->workspace = gui::Workspace::Musique;
    Asked asked(c.answer);
    int dialogs_shown = 0;
    platform::dialogs::set_backend([&](const platform::dialogs::Request&) {
      ++dialogs_shown;
      return platform::dialogs::Answer();
    });
    h.frame();
    h.frame();
    type_a_note(*h.shared);
    h.frame();
    const auto item = find_item(c.button);
    ASSERT_TRUE(item) << c.button;
    click(h, *item);
    EXPECT_EQ(asked.questions, std::vector<std::string>{kReplace}) << c.button;
    EXPECT_FALSE(h.app->asking.pending) << c.button;
    EXPECT_EQ(dialogs_shown, c.dialog_shown ? 1 : 0) << c.button << " " << c.answer;
    h.frame();
    const bool replaced = h.shared->module.lock()->song == tracker::Module::make_new();
    EXPECT_EQ(replaced, c.replaced) << c.button << " " << c.answer;
    platform::dialogs::set_backend(nullptr);
  }
}

// The same through the window's own modal: "Remplacer" clicked in it empties the song.
TEST(Unsaved, RemplacerInTheWindowsQuestionReplacesTheSong) {
  pixoria::testing::Headless h;
  h.app->workspace = gui::Workspace::Musique;
  h.frame();
  h.frame();
  type_a_note(*h.shared);
  h.frame();
  click(h, *find_item("Nouveau"));
  ASSERT_TRUE(h.app->asking.pending);
  EXPECT_EQ(h.app->asking.pending->then, OnConfirm::NewSong);
  h.frame();
  h.frame();
  ASSERT_TRUE(find_item("question:" + kReplace));
  EXPECT_NE(h.shared->module.lock()->song, tracker::Module::make_new()) << "not before the answer";
  click(h, *find_item("question:Remplacer"));
  EXPECT_FALSE(h.app->asking.pending);
  EXPECT_EQ(h.shared->module.lock()->song, tracker::Module::make_new());
  EXPECT_FALSE(h.shared->has_unsaved_work());
}

// The modal the window draws itself: its text and two answers listed, the page behind it out of
// reach of clicks and keys, "Annuler" on a click, Return or Escape, "Quitter" on its button.
TEST(Unsaved, TheWindowDrawsTheQuestionAndKeepsThePageBehindIt) {
  enum class Answer { Click, Return, Escape };
  struct Case {
    const char* label;
    Answer how;
    bool quit;
  };
  // The keys last: the shortcut module keeps the frame of the last Escape, whatever context.
  const Case cases[] = {{"question:Quitter", Answer::Click, true},
                        {"question:Annuler", Answer::Click, false},
                        {"question:Annuler", Answer::Return, false},
                        {"question:Annuler", Answer::Escape, false}};
  for (const Case& c : cases) {
    pixoria::testing::Headless h;
    op::Line line;
    line.x2 = 100;
    line.y2 = 100;
    line.color = ColorSpec::index(5);
    gui::run_ops(*h.app, {op::Op{line}});
    const uint64_t drawn = h.shared->document.lock()->revision;
    ASSERT_EQ(gui::request_close(*h.shared, h.app->asking), CloseStep::Asked);
    h.frame();
    h.frame();  // the modal measures itself on its first frame
    ASSERT_TRUE(find_item("question:" + kQuit)) << "the whole text, accents included";
    ASSERT_TRUE(find_item("question:Quitter"));
    ASSERT_TRUE(find_item("question:Annuler"));
    EXPECT_TRUE(ImGui::GetIO().WantCaptureKeyboard) << "what reads the keys behind it waits too";
    // Behind the question: "u" would undo the rectangle, a click on the page would paint.
    type_text("u");
    h.frame();
    click_at(h, ImVec2(640, 450));
    EXPECT_EQ(h.shared->document.lock()->revision, drawn) << "the page is out of reach";
    ASSERT_TRUE(h.app->asking.pending);
    gui::FrameResult r;
    switch (c.how) {
      case Answer::Click:
        r = click(h, *find_item(c.label));
        break;
      case Answer::Return:
      case Answer::Escape:
        press_key(c.how == Answer::Return ? SDLK_RETURN : SDLK_ESCAPE);
        r = h.frame();
        break;
    }
    EXPECT_EQ(r.quit, c.quit) << c.label;
    EXPECT_FALSE(h.app->asking.pending) << c.label;
    h.frame();
    EXPECT_FALSE(find_item("question:Annuler")) << "gone once answered";
    EXPECT_EQ(h.shared->document.lock()->revision, drawn);
    type_text("u");
    h.frame();
    EXPECT_NE(h.shared->document.lock()->revision, drawn) << "the keys reach the page again";
  }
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
