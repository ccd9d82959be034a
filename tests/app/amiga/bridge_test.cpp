// The bridge folder's files and protocol, against the fake Amiga side.
#include "app/amiga/bridge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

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

void age(const fs::path& p, std::chrono::seconds by) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - by);
}

TEST(BridgeFiles, BatchJobAndTagAreWrittenByteForByte) {
  EXPECT_EQ(job_tag(4321, 7), "43210007");
  EXPECT_EQ(job_tag(9, 123456), "9123456");
  EXPECT_EQ(shell_batch({"Status", "Echo hi"}, "T"),
            "Status >>RADED:shT.txt\nEcho hi >>RADED:shT.txt\nEcho >RADED:cmd.done fin\n");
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
  const std::vector<ArexxReply> got = collect_reply(
      "0|320\r\n5|\nabc|x\n7\n 12 | ok  \n99999999999|big\n\nFIN\n+-3|s\n-4|neg\nFIN\n");
  const std::vector<ArexxReply> want = {{0, "320"},  {5, ""},  {-1, "x"}, {7, ""},    {12, " ok"},
                                        {-1, "big"}, {-1, ""}, {-1, "s"}, {-4, "neg"}};
  EXPECT_EQ(got, want);
}

TEST(Bridge, ShellBatchRunsAndLeavesItsFiles) {
  TempDir dir;
  FakeAmiga amiga(dir.path(), {.shell_output = [](const std::vector<std::string>& lines) {
                    return "\r\n  " + lines.back() + " fait\r\n\n";
                  }});
  AmigaBridge bridge(dir.path());
  auto out = bridge.run_shell({"Status", "Echo hi"}, 10s);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "Echo hi fait");
  EXPECT_EQ(amiga.batches(), (std::vector<std::vector<std::string>>{{"Status", "Echo hi"}}));
  const std::string tag = job_tag(::getpid(), 0);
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
  EXPECT_EQ(slurp(dir.path() / ("job-" + tag + ".txt")), arexx_job(lines));
  EXPECT_FALSE(fs::exists(dir.path() / ("res-" + tag + ".txt")));
  EXPECT_FALSE(fs::exists(dir.path() / "host.lock"));
}

TEST(Bridge, RefusalsAndAbsentSidesWriteNothing) {
  TempDir dir;
  AmigaBridge bridge(dir.path());
  EXPECT_FALSE(bridge.is_ready());
  EXPECT_EQ(bridge.run_arexx({"VERSION"}, 1s).error(),
            "le pont Amiga n'est pas prêt : lancez WinUAE puis tools/start_dpaint.sh");
  fs::create_directory(dir.path() / "bridge.ready");  // a folder counts too
  EXPECT_TRUE(bridge.is_ready());
  EXPECT_EQ(bridge.run_arexx({"RECT 0 0 1 1 FILL", "poly 1 2 3 4 5 6"}, 1s).error(),
            "POLY fige DeluxePaint sous AROS : utilisez amiga_draw (rasterisé en RECT) ou une "
            "autre commande");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Nobody serves the folder: the batch and the job time out.
  EXPECT_EQ(bridge.run_shell({"Status"}, 300ms).error(),
            "l'Amiga ne répond pas : WinUAE est-il lancé (boucle RADED:shell.dos) ?");
  EXPECT_FALSE(fs::exists(dir.path() / "cmd.go"));
  EXPECT_EQ(bridge.run_arexx({"VERSION"}, 1s).error(), "pas de réponse de DPaint après 1 s");
  EXPECT_FALSE(fs::exists(dir.path() / "host.lock"));
}

TEST(Bridge, ResultThatIsNotUtf8IsNeverAccepted) {
  TempDir dir;
  AmigaBridge bridge(dir.path());
  test::write_bytes(dir.file("bridge.ready"), {});
  test::write_bytes(dir.file("res-" + job_tag(::getpid(), 0) + ".txt"),
                    {'0', '|', 0xff, '\n', 'F', 'I', 'N', '\n'});
  EXPECT_EQ(bridge.run_arexx({"VERSION"}, 1s).error(), "pas de réponse de DPaint après 1 s");
}

TEST(Bridge, FolderThatDoesNotExistKeepsTheLockOutOfReach) {
  TempDir dir;
  AmigaBridge bridge(dir.path() / "absent");
  EXPECT_FALSE(bridge.is_ready());
  EXPECT_EQ(bridge.run_shell({"Status"}, 200ms).error(), "pont Amiga occupé par un autre client");
}

TEST(HostLock, StaleAfterSixHundredSecondsOnly) {
  TempDir dir;
  const fs::path lock = dir.path() / "host.lock";
  test::write_bytes(lock.string(), {});
  age(lock, 601s);
  {
    auto held = acquire_host_lock(lock, 0ms);
    ASSERT_TRUE(held) << held.error();
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(lock), 60s);
  }
  EXPECT_FALSE(fs::exists(lock));
  test::write_bytes(lock.string(), {});
  age(lock, 599s);
  EXPECT_EQ(acquire_host_lock(lock, 200ms).error(), "pont Amiga occupé par un autre client");
  EXPECT_TRUE(fs::exists(lock));
}

TEST(HostLock, TwoClientsTakeTurns) {
  TempDir dir;
  std::atomic<int> overlaps = 0;
  FakeAmiga amiga(dir.path(), {.reply = [&](size_t, const std::string&) {
                    if (!fs::exists(dir.path() / "host.lock")) ++overlaps;
                    return std::optional<test::FakeReply>();
                  }});
  // Separate bridges number their jobs alike: only the lock keeps their files apart.
  AmigaBridge a(dir.path()), b(dir.path());
  std::expected<std::vector<ArexxReply>, std::string> ra, rb;
  {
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
