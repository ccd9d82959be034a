// The bridge folder's files and protocol, against the fake Amiga side.
#include "app/amiga/bridge.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <type_traits>

#include "core/engine/file_io.hpp"
#include "support/fake_amiga.hpp"
#include "support/files.hpp"

namespace pixoria::amiga {
namespace {

namespace fs = std::filesystem;
using test::FakeAmiga;
using test::TempDir;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  const std::vector<uint8_t> b = test::read_bytes(p.string());
  return {b.begin(), b.end()};
}

// An outcome as text, so that a failure shows what came back whichever way it went.
template <class T>
std::string outcome(const std::expected<T, std::string>& r) {
  // Errors, text results and reply lists all become one string, so EXPECT_EQ on two outcomes
  // prints whichever side was produced.
  if (!r) return "erreur : " + r.error();
  if constexpr (std::is_same_v<T, std::string>) {
    return "texte : " + *r;
  } else {
    // Each reply shows as rc|result after the count, e.g. "2 réponse(s) 0|a 1|b".
    std::string out = std::to_string(r->size()) + " réponse(s)";
    for (const ArexxReply& reply : *r) out += fmt::format(" {}|{}", reply.rc, reply.result);
    return out;
  }
}

// Moves the file's modification time back by the given amount; the lock tests use it to make
// host.lock look stale or fresh.
void age(const fs::path& p, std::chrono::seconds by) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - by);
}

TEST(BridgeFiles, BatchJobAndTagAreWrittenByteForByte) {
  // The counter is zero-padded to four digits after the pid: 4321 and 7 give "43210007", while a
  // counter wider than four digits, 123456, stays whole.
  EXPECT_EQ(job_tag(4321, 7), "43210007");
  EXPECT_EQ(job_tag(9, 123456), "9123456");
  EXPECT_EQ(shell_batch({"Status", "Echo hi"}, "T"),
            "Status >>RADED:shT.txt\nEcho hi >>RADED:shT.txt\nEcho >RADED:cmd.done fin\n");
  // Each CR and each LF inside a line becomes a space, so "a\r\nb" turns into "a  b", and the job
  // closes with BRIDGE END.
  EXPECT_EQ(arexx_job({"a\r\nb", "RECT 1 2 3 4 FILL"}), "a  b\nRECT 1 2 3 4 FILL\nBRIDGE END\n");
}

TEST(BridgeFiles, LinesThatFreezeOrHoldQuotesAreRefused) {
  const std::string frozen =
      " fige DeluxePaint sous AROS : utilisez amiga_draw (rasterisé en RECT) ou une autre commande";
  const std::string quotes =
      "pas de guillemets dans les commandes : DPaint les garde dans les noms de fichiers";
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> refusal;
  };
  // Commands are matched case-insensitively after any leading '=' and named upper-cased in the
  // refusal; the third case shows later lines are checked too. "LINES" is not taken for LINE, a
  // statement line passes unless it holds a quote, and either quote kind is refused.
  const Case cases[] = {
      {{"line 0 0 9 9"}, "LINE" + frozen},
      {{"==savepic x"}, "SAVEPIC" + frozen},
      {{"RECT 0 0 1 1 FILL", "SetScreenFormat MODEID 0"}, "SETSCREENFORMAT" + frozen},
      {{"LINES 1", "  rect 1 2 3 4"}, std::nullopt},
      {{"=ia_c = RESULT; SETFGCOLOR ia_c"}, std::nullopt},
      {{"=x = 'a'"}, quotes},
      {{"TEXT \"x\""}, quotes},
  };
  for (const Case& c : cases) EXPECT_EQ(refused_line(c.lines), c.refusal) << c.lines[0];
}

TEST(BridgeFiles, ReplyLinesAreReadLikeTheRunnerWritesThem) {
  // Reading keeps going past FIN, which gives no reply. CR is dropped; an rc that is not a plain
  // integer, or is too large, becomes -1; a line without '|' keeps its rc and an empty result;
  // spaces around the rc are trimmed, while the result keeps the space right after the bar and
  // loses its trailing ones.
  const std::vector<ArexxReply> got = collect_reply(
      "0|320\r\n5|\nabc|x\n7\n 12 | ok  \n99999999999|big\n\nFIN\n+-3|s\n-4|neg\nFIN\n");
  const std::vector<ArexxReply> want = {{0, "320"},  {5, ""},  {-1, "x"}, {7, ""},    {12, " ok"},
                                        {-1, "big"}, {-1, ""}, {-1, "s"}, {-4, "neg"}};
  EXPECT_EQ(got, want);
}

TEST(Bridge, ShellBatchRunsAndLeavesItsFiles) {
  TempDir dir;
  // The fake answers with CRLFs, blank lines and leading spaces around the text, and the bridge
  // must return it trimmed.
  FakeAmiga amiga(dir.path(), {.shell_output = [](const std::vector<std::string>& lines) {
                    return "\r\n  " + lines.back() + " fait\r\n\n";
                  }});
  AmigaBridge bridge(dir.path());
  auto out = bridge.run_shell({"Status", "Echo hi"}, 10s);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "Echo hi fait");
  EXPECT_EQ(amiga.batches(), (std::vector<std::vector<std::string>>{{"Status", "Echo hi"}}));
  // The first job of a bridge takes counter 0, so its tag is the pid followed by 0000.
  const std::string tag = job_tag(::getpid(), 0);
  // After the batch, cmd.txt and cmd.done stay behind, while the per-tag output file and the lock
  // are gone and the counter has moved to 1.
  EXPECT_EQ(slurp(dir.path() / "cmd.txt"), shell_batch({"Status", "Echo hi"}, tag));
  EXPECT_TRUE(fs::exists(dir.path() / "cmd.done"));
  EXPECT_FALSE(fs::exists(dir.path() / ("sh" + tag + ".txt")));
  EXPECT_FALSE(fs::exists(dir.path() / "host.lock"));
  EXPECT_EQ(bridge.counter.load(), 1u);
}

TEST(Bridge, ArexxJobRunsOnTheMirror) {
  TempDir dir;
  FakeAmiga amiga(dir.path(), {});
  AmigaBridge bridge(dir.path());
  // The statement line sets the foreground to CLOSESTCOLOR's result, so GETFGCOLOR must report
  // that same register; NOSUCH checks that an unknown command yields rc 18 without stopping the
  // job.
  const std::vector<std::string> lines = {"VERSION",
                                          "GETPAGESIZE WIDTH",
                                          "NOSUCH 1",
                                          "CLOSESTCOLOR 255 255 255",
                                          "=ia_c = RESULT; SETFGCOLOR ia_c",
                                          "GETFGCOLOR"};
  auto replies = bridge.run_arexx(lines, 10s);
  ASSERT_TRUE(replies) << replies.error();
  ASSERT_EQ(replies->size(), lines.size());
  EXPECT_EQ((*replies)[1], (ArexxReply{0, "320"}));
  EXPECT_EQ((*replies)[2].rc, 18);
  EXPECT_EQ((*replies)[5].result, (*replies)[3].result);
  const std::string tag = job_tag(::getpid(), 0);
  // The job file stays in the folder, while the result file is removed once read.
  EXPECT_EQ(slurp(dir.path() / ("job-" + tag + ".txt")), arexx_job(lines));
  EXPECT_FALSE(fs::exists(dir.path() / ("res-" + tag + ".txt")));
  EXPECT_FALSE(fs::exists(dir.path() / "host.lock"));
}

TEST(Bridge, RefusalsAndAbsentSidesWriteNothing) {
  TempDir dir;
  AmigaBridge bridge(dir.path());
  // Without bridge.ready nothing runs; creating it as a directory is enough to count as ready.
  EXPECT_FALSE(bridge.is_ready());
  EXPECT_EQ(bridge.run_arexx({"VERSION"}, 1s).error(),
            "le pont Amiga n'est pas prêt : lancez WinUAE puis tools/start_dpaint.sh");
  fs::create_directory(dir.path() / "bridge.ready");  // a folder counts too
  EXPECT_TRUE(bridge.is_ready());
  EXPECT_EQ(bridge.run_arexx({"RECT 0 0 1 1 FILL", "poly 1 2 3 4 5 6"}, 1s).error(),
            "POLY fige DeluxePaint sous AROS : utilisez amiga_draw (rasterisé en RECT) ou une "
            "autre commande");
  // A refused line is caught before anything is written: only bridge.ready is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Nobody serves the folder: the batch and the job time out.
  EXPECT_EQ(bridge.run_shell({"Status"}, 300ms).error(),
            "l'Amiga ne répond pas : WinUAE est-il lancé (boucle RADED:shell.dos) ?");
  // A shell batch that times out takes its cmd.go back, so a late Amiga will not pick up the stale
  // request.
  EXPECT_FALSE(fs::exists(dir.path() / "cmd.go"));
  EXPECT_EQ(bridge.run_arexx({"VERSION"}, 1s).error(), "pas de réponse de DPaint après 1 s");
  EXPECT_FALSE(fs::exists(dir.path() / "host.lock"));
}

TEST(Bridge, ResultThatIsNotUtf8IsNeverAccepted) {
  TempDir dir;
  AmigaBridge bridge(dir.path());
  test::write_bytes(dir.file("bridge.ready"), {});
  // The 0xff byte makes the result invalid UTF-8; it is treated as no answer at all, so the call
  // waits out its second and times out.
  test::write_bytes(dir.file("res-" + job_tag(::getpid(), 0) + ".txt"),
                    {'0', '|', 0xff, '\n', 'F', 'I', 'N', '\n'});
  EXPECT_EQ(bridge.run_arexx({"VERSION"}, 1s).error(), "pas de réponse de DPaint après 1 s");
}

// A lock that cannot be made for any reason but another client's is no reason to wait: the
// system's text comes at once, and a bridge file that cannot be written gives its own.
TEST(Bridge, FilesThatCannotBeMadeGiveTheSystemsText) {
  TempDir dir;
  test::write_bytes(dir.file("plain"), {});
  const std::string no_entry = " : " + file_io::system_text(ENOENT);
  const std::string no_folder = " : " + file_io::system_text(ENOTDIR);
  const std::string a_folder = " : " + file_io::system_text(EISDIR);
  // An absent folder gives ENOENT and a plain file used as the folder gives ENOTDIR; either comes
  // back at once, well under the 20 s allowed.
  for (const auto& [folder, text] :
       {std::pair{dir.path() / "absent", (dir.path() / "absent" / "host.lock").string() + no_entry},
        std::pair{dir.path() / "plain",
                  (dir.path() / "plain" / "host.lock").string() + no_folder}}) {
    AmigaBridge bridge(folder);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(bridge.run_shell({"Status"}, 20s)), "erreur : " + text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }

  struct Case {
    std::string blocked;  // made a folder, which no file can replace
    bool shell;
  };
  // With a directory sitting at a request's name the write fails with EISDIR, the error names that
  // path, and the lock is still released.
  for (const Case& c :
       {Case{"cmd.txt", true}, Case{"cmd.go", true},
        Case{"job-" + job_tag(::getpid(), 0) + ".txt", false}, Case{"job.go", false}}) {
    const TempDir bridge_dir;
    test::write_bytes(bridge_dir.file("bridge.ready"), {});
    fs::create_directory(bridge_dir.path() / c.blocked);
    AmigaBridge bridge(bridge_dir.path());
    const std::string got = c.shell ? outcome(bridge.run_shell({"Status"}, 1s))
                                    : outcome(bridge.run_arexx({"VERSION"}, 1s));
    EXPECT_EQ(got, "erreur : " + (bridge_dir.path() / c.blocked).string() + a_folder);
    EXPECT_FALSE(fs::exists(bridge_dir.path() / "host.lock")) << c.blocked;
  }
}

// The Amiga side writes the folder too: a link it leaves under one of the program's names is
// replaced, never written through, and an answer behind a link is never read.
TEST(Bridge, LinksInTheFolderAreNeverFollowed) {
  const TempDir mine;  // outside the folder: what a link would reach
  const std::string precious = "# the test's own file\n";
  // Each planted name is a symlink in the bridge folder to a file in the test's own folder, whose
  // text must come through unchanged.
  const auto plant = [&](const fs::path& folder, const std::string& name) {
    test::write_bytes(mine.file(name), {precious.begin(), precious.end()});
    fs::create_symlink(mine.file(name), folder / name);
  };
  // The shell batch uses counter 0 even though it fails, so the AREXX job that follows carries tag
  // 1.
  const std::string tag0 = job_tag(::getpid(), 0), tag1 = job_tag(::getpid(), 1);
  const std::vector<std::string> requests = {"cmd.txt", "cmd.go", "job-" + tag1 + ".txt", "job.go"};
  {
    // Nobody answers: the requests are written and stay (cmd.go is taken back at the time-out).
    TempDir dir;
    test::write_bytes(dir.file("bridge.ready"), {});
    for (const std::string& name : requests) plant(dir.path(), name);
    AmigaBridge bridge(dir.path());
    EXPECT_FALSE(bridge.run_shell({"Status"}, 300ms));
    EXPECT_FALSE(bridge.run_arexx({"VERSION"}, 300ms));
    for (const std::string& name : requests) {
      EXPECT_EQ(test::read_text(mine.file(name)), precious) << name;
    }
    // cmd.txt is a regular file again, holding the batch, and job.go holds the job's tag and a
    // newline.
    EXPECT_EQ(fs::symlink_status(dir.path() / "cmd.txt").type(), fs::file_type::regular);
    EXPECT_EQ(slurp(dir.path() / "cmd.txt"), shell_batch({"Status"}, tag0));
    EXPECT_EQ(slurp(dir.path() / ("job-" + tag1 + ".txt")), arexx_job({"VERSION"}));
    EXPECT_EQ(slurp(dir.path() / "job.go"), tag1 + "\n");
  }
  {
    // A shell output behind a link reads as none.
    TempDir dir;
    plant(dir.path(), "sh" + tag0 + ".txt");
    FakeAmiga amiga(dir.path(), {});
    AmigaBridge bridge(dir.path());
    // The shell output behind a link is not read, so the batch ends with empty text and the linked
    // file is untouched.
    EXPECT_EQ(outcome(bridge.run_shell({"Status"}, 10s)), "texte : ");
    EXPECT_EQ(test::read_text(mine.file("sh" + tag0 + ".txt")), precious);
  }
  {
    // So does a finished result file.
    TempDir dir;
    test::write_bytes(dir.file("bridge.ready"), {});
    const std::string answer = "0|volé\nFIN\n";
    test::write_bytes(mine.file("res.txt"), {answer.begin(), answer.end()});
    // A complete result behind a link is ignored, so the call times out and the linked answer
    // stays as it was.
    fs::create_symlink(mine.file("res.txt"), dir.path() / ("res-" + tag0 + ".txt"));
    AmigaBridge bridge(dir.path());
    EXPECT_EQ(outcome(bridge.run_arexx({"VERSION"}, 1s)),
              "erreur : pas de réponse de DPaint après 1 s");
    EXPECT_EQ(test::read_text(mine.file("res.txt")), answer);
  }
}

// A result file answers the lines sent and no more; one far larger than they can need is a
// damaged answer, refused before it is read.
TEST(Bridge, ResultFileIsBoundByTheLinesSent) {
  const std::string tag = job_tag(::getpid(), 0);
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    std::expected<std::vector<ArexxReply>, std::string> want;
  };
  const std::string damaged = "réponse de DPaint abîmée : res-" + tag + ".txt fait ";
  // The size limit is 4096 × (lines sent + 1) bytes: 8192 for one line, 12288 for two. "0|", 12281
  // x's, "\n" and "FIN\n" make exactly 12288 and pass, one more x fails, and 8 MiB of newlines
  // plus FIN gives 8388612. Four replies for two lines keep only the first two.
  const Case cases[] = {
      {"0|a\n1|b\n2|c\n3|d\nFIN\n",
       {"VERSION", "VERSION"},
       std::vector<ArexxReply>{{0, "a"}, {1, "b"}}},
      {std::string(8 << 20, '\n') + "FIN\n",
       {"VERSION"},
       std::unexpected(damaged + "8388612 octets pour 1 ligne(s) envoyée(s) (8192 au plus)")},
      {"0|" + std::string(12281, 'x') + "\nFIN\n",
       {"VERSION", "VERSION"},
       std::vector<ArexxReply>{{0, std::string(12281, 'x')}}},
      {"0|" + std::string(12282, 'x') + "\nFIN\n",
       {"VERSION", "VERSION"},
       std::unexpected(damaged + "12289 octets pour 2 ligne(s) envoyée(s) (12288 au plus)")},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::write_bytes(dir.file("bridge.ready"), {});
    test::write_bytes(dir.file("res-" + tag + ".txt"), {c.text.begin(), c.text.end()});
    AmigaBridge bridge(dir.path());
    EXPECT_EQ(outcome(bridge.run_arexx(c.lines, 5s)), outcome(c.want)) << c.text.size();
    // The result file is removed whether it was accepted or refused as damaged.
    EXPECT_FALSE(fs::exists(dir.path() / ("res-" + tag + ".txt")));
  }
}

TEST(HostLock, StaleAfterSixHundredSecondsOnly) {
  TempDir dir;
  const fs::path lock = dir.path() / "host.lock";
  test::write_bytes(lock.string(), {});
  // Older than 600 s the lock is taken over at once, even with no wait allowed, its time is
  // renewed, and it is removed when the handle goes out of scope.
  age(lock, 601s);
  {
    auto held = acquire_host_lock(lock, 0ms);
    ASSERT_TRUE(held) << held.error();
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(lock), 60s);
  }
  EXPECT_FALSE(fs::exists(lock));
  test::write_bytes(lock.string(), {});
  // At 599 s the lock still belongs to someone else: after waiting 200 ms the call reports the
  // bridge busy and leaves the file in place.
  age(lock, 599s);
  EXPECT_EQ(acquire_host_lock(lock, 200ms).error(), "pont Amiga occupé par un autre client");
  EXPECT_TRUE(fs::exists(lock));
}

TEST(HostLock, TwoClientsTakeTurns) {
  TempDir dir;
  std::atomic<int> overlaps = 0;
  // Each reply checks for host.lock; a job served while no lock exists counts as an overlap.
  FakeAmiga amiga(dir.path(), {.reply = [&](size_t, const std::string&) {
                    if (!fs::exists(dir.path() / "host.lock")) ++overlaps;
                    return std::optional<test::FakeReply>();
                  }});
  // Separate bridges number their jobs alike: only the lock keeps their files apart.
  AmigaBridge a(dir.path()), b(dir.path());
  std::expected<std::vector<ArexxReply>, std::string> ra, rb;
  {
    // The threads join when the block ends, so both results are set before they are checked.
    std::jthread ta([&] { ra = a.run_arexx({"GETPAGESIZE WIDTH", "GETPAGESIZE HEIGHT"}, 20s); });
    std::jthread tb([&] { rb = b.run_arexx({"VERSION"}, 20s); });
  }
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(*ra, (std::vector<ArexxReply>{{0, "320"}, {0, "256"}}));
  ASSERT_EQ(rb->size(), 1u);
  EXPECT_EQ(amiga.jobs().size(), 2u);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(HostLock, HolderKeepsItsLockFreshWhileItWaits) {
  TempDir dir;
  const fs::path lock = dir.path() / "host.lock";
  std::atomic<bool> refreshed = false;
  FakeAmiga amiga(dir.path(), {.reply = [&](size_t i, const std::string&) {
                    // On the first job the fake makes the lock look 1000 s old, then waits up to
                    // 20 s for its time to become recent; only a holder that renews its lock while
                    // waiting lets this loop end early.
                    if (i == 0) {
                      age(lock, 1000s);
                      const auto deadline = std::chrono::steady_clock::now() + 20s;
                      while (!refreshed && std::chrono::steady_clock::now() < deadline) {
                        refreshed =
                            fs::file_time_type::clock::now() - fs::last_write_time(lock) < 60s;
                        std::this_thread::sleep_for(20ms);
                      }
                    }
                    return std::optional<test::FakeReply>();
                  }});
  AmigaBridge bridge(dir.path());
  ASSERT_TRUE(bridge.run_arexx({"VERSION"}, 30s));
  EXPECT_TRUE(refreshed);
}

}  // namespace
}  // namespace pixoria::amiga
