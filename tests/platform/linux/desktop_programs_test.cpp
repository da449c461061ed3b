// The Linux launcher, key-grab probe and relauncher against the real system.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/linux/exec_relauncher.h"
#include "platform/linux/spawn_program_launcher.h"
#include "platform/linux/x11_key_grab_probe.h"
#include "support/minisign_tool.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

namespace fs = std::filesystem;

TEST(SpawnProgramLauncher, FindsExecutablesOnThePath) {
  testing::TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  std::ofstream(dir / "a" / "tool") << "not executable";
  std::ofstream(dir / "b" / "tool") << "#!/bin/sh\n";
  fs::permissions(dir / "b" / "tool", fs::perms(0755));
  const std::string path = (dir / "a").string() + "::" + (dir / "b").string();
  EXPECT_EQ(find_on_path("tool", path), (dir / "b" / "tool").string());
  EXPECT_FALSE(find_on_path("missing", path));
  EXPECT_FALSE(find_on_path("b/tool", dir.path().string()));
  EXPECT_FALSE(find_on_path("", path));
  SpawnProgramLauncher launcher;
  EXPECT_TRUE(launcher.is_installed("sh"));
  EXPECT_FALSE(launcher.is_installed("no-such-program-quirn"));
}

TEST(SpawnProgramLauncher, StartsFromAnArgumentVectorWithoutWaiting) {
  testing::TempDir dir;
  auto out = dir / "args";
  SpawnProgramLauncher launcher;
  // The argument with shell syntax arrives as one plain argument.
  ASSERT_TRUE(
      launcher.start({"sh", "-c", "sleep 0.2; printf '%s' \"$1\" > \"$2\"", "sh", "a b;$(echo x)", out.string()}));
  EXPECT_FALSE(fs::exists(out));  // answered before the program ended
  for (int i = 0; i < 500 && testing::read_file(out).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::read_file(out), "a b;$(echo x)");
  EXPECT_EQ(launcher.start({"no-such-program-quirn"}).error(), "No such file or directory (os error 2)");
}

TEST(X11KeyGrabProbe, GrabsOnAReachableDisplayOnly) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set";
  X11KeyGrabProbe probe;
  EXPECT_TRUE(probe.can_grab_keys());
  EXPECT_TRUE(probe.can_grab_keys());  // the grab was let go
  EXPECT_FALSE(X11KeyGrabProbe(":9999").can_grab_keys());
}

TEST(ExecRelauncher, RunsTheProgramAgainWithItsArguments) {
  auto self = ExecRelauncher::for_this_process();
  ASSERT_TRUE(self) << self.error();
  EXPECT_EQ(self->program(), fs::canonical("/proc/self/exe"));

  testing::TempDir dir;
  auto out = dir / "restarted";
  pid_t pid = ::fork();
  if (pid == 0) {
    ExecRelauncher relauncher("/bin/sh", {"sh", "-c", "echo restarted > \"$0\"", out.string()});
    relauncher.relaunch();
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testing::read_file(out), "restarted\n");
  EXPECT_EQ(ExecRelauncher("/no/such/quirn", {"quirn"}).relaunch().error(),
            "Failed to restart /no/such/quirn: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quirn
