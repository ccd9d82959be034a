#include "platform/process.hpp"

#include <gtest/gtest.h>

#include "support/wait.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
  EXPECT_EQ(out->out, std::string(1048576, 'o'));
  ASSERT_GE(out->err.size(), 1048576u);
  // listdir itself holds one descriptor open while it reads the folder.
  EXPECT_EQ(out->err.substr(1048576), " stdin=0 fds=[0, 1, 2, 3]");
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

}  // namespace
}  // namespace pixoria::platform::process
