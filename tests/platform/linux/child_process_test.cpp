#include "platform/linux/child_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, InputGoesInAndOutputComesBack) {
  std::string text = "Grüße 🎙\nline two\n";
  auto run = run_child({"cat"}, text, 5s, /*capture_stdout=*/true);
  ASSERT_TRUE(run) << run.error().detail;
  EXPECT_TRUE(run->succeeded());
  EXPECT_EQ(run->out, text);
}

TEST(ChildProcess, LargeInputIsWrittenInFull) {
  std::string text(1 << 20, 'x');  // far more than a pipe holds
  auto run = run_child({"wc", "-c"}, text, 5s, true);
  ASSERT_TRUE(run) << run.error().detail;
  EXPECT_EQ(run->out, "1048576\n");
}

TEST(ChildProcess, MissingProgramIsAStartError) {
  auto run = run_child({"/nonexistent/quirn-tool"}, "x", 5s);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().stage, ChildError::Stage::Start);
  EXPECT_EQ(run.error().detail, "No such file or directory (os error 2)");
}

TEST(ChildProcess, FailureCarriesExitStatusAndErrorOutput) {
  auto run = run_child({"sh", "-c", "cat >/dev/null; echo 'Error: no display' >&2; exit 3"}, "abc", 5s);
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->succeeded());
  EXPECT_EQ(run->failure_text(), "exited with status 3: Error: no display");
  // Failing before reading any input: still the status and the error output.
  auto refused = run_child({"sh", "-c", "echo 'Error: no display' >&2; exit 1"}, std::string(1 << 20, 'x'), 5s);
  ASSERT_TRUE(refused) << refused.error().detail;
  EXPECT_EQ(refused->failure_text(), "exited with status 1: Error: no display");
  auto killed = run_child({"sh", "-c", "kill -TERM $$"}, "", 5s);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->failure_text(), "killed by signal 15");
}

TEST(ChildProcess, AChildThatIgnoresItsInputGivesAWriteErrorNotADeadParent) {
  std::string text(1 << 20, 'x');
  auto run = run_child({"true"}, text, 5s);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().stage, ChildError::Stage::Write);
  EXPECT_EQ(run.error().detail, "Broken pipe (os error 32)");
}

TEST(ChildProcess, PastTheDeadlineTheChildIsKilled) {
  auto started = std::chrono::steady_clock::now();
  auto run = run_child({"sleep", "30"}, "x", 200ms);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().stage, ChildError::Stage::TimedOut);
  EXPECT_EQ(run.error().detail, "timed out after 200 ms");
  EXPECT_LT(took, 5s);
}

TEST(ChildProcess, TheChildSeesNoneOfOurDescriptors) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 3);
  auto path = "/proc/self/fd/" + std::to_string(leaky);
  auto run = run_child({"sh", "-c", "if [ -e \"$0\" ]; then exit 7; fi; exit 0", path}, "", 5s);
  ::close(leaky);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->succeeded()) << run->failure_text();
}

TEST(ChildProcess, ADescendantHoldingThePipesIsNotWaitedFor) {
  // Like xclip, which leaves a process behind to serve the selection.
  auto started = std::chrono::steady_clock::now();
  auto run = run_child({"sh", "-c", "sleep 3 & exit 0"}, "", 2s);
  ASSERT_TRUE(run) << run.error().detail;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace
}  // namespace quirn
