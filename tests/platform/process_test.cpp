#include "platform/process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/processes.hpp"
#include "support/wait.hpp"

namespace pixoria::platform::process {
namespace {

// Arguments reach the child byte for byte: no shell ever sees them.
TEST(Process, ArgumentsArriveVerbatim) {
  const std::vector<std::string> odd = {"a b", "\"quoted\"", "$(echo x)",       "trailing\\",
                                        "",    "*",          "ligne\nsuivante", "é ✨"};
  std::vector<std::string> argv = {"printf", "[%s]"};
  argv.insert(argv.end(), odd.begin(), odd.end());
  const auto out = run(argv);
  ASSERT_TRUE(out) << out.error();
  std::string expected;
  for (const auto& a : odd) expected += "[" + a + "]";
  EXPECT_EQ(out->out, expected);
  EXPECT_TRUE(out->succeeded());
}

// Standard input is empty, both streams are captured apart even when each holds more than a
// pipe's buffer, and the child sees only descriptors 0, 1 and 2.
TEST(Process, StreamsAndDescriptors) {
  const char* script =
      "import os, sys\n"
      "data = sys.stdin.buffer.read()\n"
      "sys.stdout.write('o' * 1048576); sys.stdout.flush()\n"
      "sys.stderr.write('e' * 1048576); sys.stderr.flush()\n"
      "fds = sorted(int(f) for f in os.listdir('/proc/self/fd'))\n"
      "sys.stderr.write(' stdin=%d fds=%s' % (len(data), fds))\n"
      "sys.exit(3)\n";
  const auto out = run({"python3", "-c", script});
  ASSERT_TRUE(out) << out.error();
  // Each stream keeps its first and last 64 KiB.
  const std::string kept(kKeptBytes, 'o');
  EXPECT_EQ(out->out,
            kept + "\n[… " + std::to_string(1048576 - 2 * kKeptBytes) + " octets omis …]\n" + kept);
  ASSERT_GE(out->err.size(), 2 * kKeptBytes);
  EXPECT_EQ(out->err.substr(0, kKeptBytes), std::string(kKeptBytes, 'e'));
  // listdir itself holds one descriptor open while it reads the folder.
  EXPECT_THAT(out->err, ::testing::EndsWith("e stdin=0 fds=[0, 1, 2, 3]"));
  EXPECT_EQ(out->exit_code, 3);
  EXPECT_FALSE(out->succeeded());
}

TEST(Process, SignalIsFailureAndStartFailureIsTheSystemsText) {
  const auto killed = run({"sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_EQ(killed->term_signal, SIGTERM);
  EXPECT_FALSE(killed->succeeded());

  const auto missing = run({"pixoria-no-such-program-here"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// What fits in twice the kept bytes is kept whole; a flood keeps its two ends, and the memory
// of the run stays that of the kept bytes.
TEST(Process, OutputIsBoundedAndTheRestDrained) {
  const auto exact = run({"python3", "-c",
                          "import sys; sys.stdout.write('a' * 65536 + 'b' * 65536); "
                          "sys.stderr.write('court')"});
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->out, std::string(65536, 'a') + std::string(65536, 'b'));
  EXPECT_EQ(exact->err, "court");

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto flood = run({"python3", "-c",
                          "import sys\n"
                          "sys.stdout.buffer.write(b'<' + b'x' * 65535)\n"
                          "block = b'y' * 1048576\n"
                          "for _ in range(112): sys.stdout.buffer.write(block)\n"
                          "sys.stdout.buffer.write(b'z' * 65535 + b'>')\n"
                          "sys.exit(1)\n"});
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  ASSERT_TRUE(flood) << flood.error();
  EXPECT_EQ(flood->exit_code, 1);
  EXPECT_EQ(flood->out, "<" + std::string(65535, 'x') + "\n[… " + std::to_string(112 * 1048576) +
                            " octets omis …]\n" + std::string(65535, 'z') + ">");
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB more at the peak";
}

// Past the limit the child and the children it started are ended, a child that ignores SIGTERM
// too, and one that closed its output while it runs on.
TEST(Process, TheTimeLimitEndsTheChildAndItsGroup) {
  Options options;
  options.time_limit = TimeLimit{std::chrono::milliseconds(300), "réglage essai"};
  const std::vector<std::vector<std::string>> cases = {
      {"sh", "-c", "sleep 600 & echo $!; wait"},
      {"sh", "-c", "trap '' TERM; sleep 600 & echo $!; wait"},
      {"sh", "-c", "sleep 600 >/dev/null 2>&1 & echo $!; exec >/dev/null 2>&1; wait"},
  };
  for (const auto& argv : cases) {
    const auto out = run(argv, options);
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(out->timed_out) << argv[2];
    EXPECT_FALSE(out->succeeded());
    const pid_t child = pid_t(std::stol(out->out));
    EXPECT_TRUE(test::eventually([&] { return test::gone(child); }, std::chrono::seconds(30)))
        << argv[2];
  }
  const auto quick = run({"sh", "-c", "echo fait"}, options);
  ASSERT_TRUE(quick) << quick.error();
  EXPECT_FALSE(quick->timed_out);
  EXPECT_TRUE(quick->succeeded());
  EXPECT_EQ(quick->out, "fait\n");
}

TEST(Process, OverTimeNamesTheProgramAndTheLimit) {
  const std::pair<int64_t, std::string> cases[] = {
      {1000, "1 s"}, {1800000, "30 min"}, {90000, "90 s"}, {1500, "1500 ms"}};
  for (const auto& [ms, shown] : cases)
    EXPECT_EQ(over_time("ffmpeg", {std::chrono::milliseconds(ms), "réglage limite_ffmpeg"}),
              "ffmpeg : arrêté au bout de " + shown + " sans avoir fini (réglage limite_ffmpeg)");
  EXPECT_EQ(over_time("xdotool", {std::chrono::seconds(60), ""}),
            "xdotool : arrêté au bout de 1 min sans avoir fini");
}

TEST(Process, WorkingFolderAndEnvironment) {
  Options options;
  options.cwd = "/";
  options.env = {"PIXORIA_PROCESS_TEST=valeur"};
  const auto out = run({"sh", "-c", "pwd; printf %s \"$PIXORIA_PROCESS_TEST\""}, options);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, "/\nvaleur");
}

TEST(Process, DetachedChildIsTerminatedAndReaped) {
  auto child = spawn_detached({"sleep", "600"});
  ASSERT_TRUE(child) << child.error();
  EXPECT_GT(child->pid(), 0);
  EXPECT_TRUE(child->running());
  EXPECT_TRUE(child->terminate());
  EXPECT_TRUE(test::eventually([&] { return !child->running(); }, std::chrono::seconds(60)));
  EXPECT_FALSE(child->terminate());  // already ended: nothing is signalled
}

// A child that ignores its first `deaf` SIGTERMs, noting each one in its file, then "ended" for
// the SIGTERM that ends it; it writes "ready" once it listens.
constexpr const char* kDeaf =
    "import signal, sys, time\n"
    "path, deaf = sys.argv[1], int(sys.argv[2])\n"
    "seen = 0\n"
    "def note(word):\n"
    "    with open(path, 'a') as f: f.write(word + '\\n')\n"
    "def on_term(signum, frame):\n"
    "    global seen\n"
    "    seen += 1\n"
    "    if seen <= deaf: note('ignored'); return\n"
    "    note('ended'); sys.exit(0)\n"
    "signal.signal(signal.SIGTERM, on_term)\n"
    "note('ready')\n"
    "while True: time.sleep(1)\n";

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// end() asks again until the child has gone, and kills one that never listens once its patience
// has passed.
TEST(Process, DetachedChildIsEndedThoughItLosesSignals) {
  struct Case {
    int deaf;
    std::chrono::milliseconds patience;
    const char* notes;  // what the child noted
  };
  const Case cases[] = {
      {2, std::chrono::seconds(120), "ready\nignored\nignored\nended\n"},  // ended by SIGTERM
      {1000000, std::chrono::milliseconds(500), nullptr},                  // killed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deaf);
    test::TempDir dir("pixoria-process");
    const std::string notes = dir.file("notes");
    auto child = spawn_detached({"python3", "-c", kDeaf, notes, std::to_string(c.deaf)});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(
        test::eventually([&] { return text_of(notes) == "ready\n"; }, std::chrono::seconds(60)));
    child->end(std::chrono::milliseconds(50), c.patience);
    child->end();  // already ending: changes nothing
    EXPECT_TRUE(child->wait_reaped(std::chrono::seconds(120)));
    EXPECT_FALSE(child->running());
    if (c.notes) {
      EXPECT_EQ(text_of(notes), c.notes);
    } else {
      EXPECT_EQ(text_of(notes).find("ended"), std::string::npos) << text_of(notes);
    }
    EXPECT_FALSE(child->kill());  // ended: nothing is signalled
  }
}

}  // namespace
}  // namespace pixoria::platform::process
