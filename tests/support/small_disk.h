// A small disk for a test: a tmpfs mounted in a mount namespace of the
// test's own, so nothing outside sees it. The test runs itself again under
// `unshare` and does its work in that second process:
//
//   TEST(Suite, Name) {
//     if (auto inner = testing::small_disk_folder()) { work_on(*inner); return; }
//     testing::rerun_with_small_disk("Suite.Name");
//   }
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/child_process.h"
#include "support/temp_dir.h"

namespace quirn::testing {

inline constexpr const char* SMALL_DISK_ENV = "QUIRN_SMALL_DISK_DIR";

// In the second process: the folder to mount the disk in; else nothing.
inline std::optional<std::filesystem::path> small_disk_folder() {
  if (const char* inner = std::getenv(SMALL_DISK_ENV)) return std::filesystem::path(inner);
  return std::nullopt;
}

// Mounts a tmpfs of `size` ("2m") at `mount_point`, made first; false when
// this system cannot.
inline bool mount_small_disk(const std::filesystem::path& mount_point, const std::string& size) {
  std::filesystem::create_directories(mount_point);
  return ::mount("quirn-small-disk", mount_point.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

// Fills the disk of `file` with it, then gives `leave` bytes back.
inline void fill_disk(const std::filesystem::path& file, off_t leave = 0) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<char> block(4096, 'x');
  off_t size = 0;
  for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
  int error = errno;
  if (leave > 0) {
    EXPECT_EQ(::ftruncate(fd, size > leave ? size - leave : 0), 0);
  }
  ::close(fd);
  ASSERT_EQ(error, ENOSPC);
}

// Runs the test `test_name` ("Suite.Name") again in a mount namespace of its
// own and reports its outcome here; skips where no namespace can be made.
inline void rerun_with_small_disk(const std::string& test_name) {
  if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare program to make a mount namespace";
  TempDir dir;
  std::vector<std::string> argv = {"/usr/bin/unshare", "--mount", "--propagation", "private"};
  // Without root, a user namespace makes this process root over its own mounts.
  if (::geteuid() != 0) argv.push_back("--map-root-user");
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  argv.insert(argv.end(), {"/usr/bin/env", std::string(SMALL_DISK_ENV) + "=" + dir.path().string(),
                           std::string(self, static_cast<size_t>(n)), "--gtest_filter=" + test_name});
  auto run = run_child(argv, "", std::chrono::seconds(120), true);
  ASSERT_TRUE(run) << run.error().detail;
  bool inner_ran = run->out.find("[==========]") != std::string::npos;
  if (!inner_ran) GTEST_SKIP() << "no mount namespace here: " << run->failure_text();
  if (run->out.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << "no tmpfs here:\n" << run->out;
  EXPECT_TRUE(run->succeeded()) << run->failure_text() << "\n" << run->out;
}

}  // namespace quirn::testing
