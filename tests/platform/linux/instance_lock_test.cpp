#include "platform/linux/instance_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/temp_dir.h"

namespace quirn {
namespace {

struct Requests {
  std::mutex mutex;
  std::vector<std::string> seen;
  InstanceLock::RequestHandler handler() {
    return [this](const std::string& request) {
      std::lock_guard lock(mutex);
      seen.push_back(request);
    };
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

TEST(InstanceLock, ALaterStartForTheSameFolderHandsOverAReopen) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "data");
  std::filesystem::create_directory_symlink(dir / "data", dir / "link");
  Requests first;
  auto held = InstanceLock::acquire(dir / "data", first.handler());
  ASSERT_TRUE(held) << held.error();
  ASSERT_TRUE(*held);

  // The same folder by another spelling or through a symbolic link.
  for (auto same : {dir / "data", dir / "data" / "", dir / "link", dir / "data" / ".." / "data"}) {
    Requests later;
    auto again = InstanceLock::acquire(same, later.handler());
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(*again) << same;
    EXPECT_TRUE(later.get().empty());
  }
  // The reply came after the holder handled the request.
  EXPECT_EQ(first.get(), std::vector<std::string>(4, "reopen"));

  // Another folder is another instance.
  Requests other;
  auto elsewhere = InstanceLock::acquire(dir / "other", other.handler());
  ASSERT_TRUE(elsewhere && *elsewhere);

  // Once the holder lets go, the next start holds the lock.
  held->reset();
  Requests next;
  auto taken = InstanceLock::acquire(dir / "data", next.handler());
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ(first.get().size(), 4u);
}

}  // namespace
}  // namespace quirn
