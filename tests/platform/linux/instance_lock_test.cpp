#include "platform/linux/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "support/temp_dir.h"

namespace quirn {
namespace {

namespace fs = std::filesystem;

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

InstanceLockOptions with_runtime_dir(std::optional<fs::path> runtime_dir) {
  InstanceLockOptions options;
  options.env = [runtime_dir](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_RUNTIME_DIR" && runtime_dir) return runtime_dir->string();
    return std::nullopt;
  };
  return options;
}

// A UNIX stream socket bound or connected to `path` (reached through its
// folder when the path is too long for an address); -1 with errno on failure.
int unix_socket(const fs::path& path, bool bind_it) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int folder = ::open(path.parent_path().c_str(), O_PATH | O_CLOEXEC);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string text = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
  std::memcpy(address.sun_path, text.data(), text.size());
  int rc = bind_it ? ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address)
                   : ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int error = errno;
  if (folder >= 0) ::close(folder);
  if (rc != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Where the lock for a data folder may live: the runtime folder when it is
// private, else the data folder, whatever the length of its path.
struct Place {
  const char* name;
  std::optional<fs::path> runtime_dir;
  fs::path data_dir;
  fs::path expected_folder;
};

std::vector<Place> places(const testing::TempDir& dir) {
  fs::create_directory(dir / "runtime", dir.path());
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  fs::create_directory(dir / "shared-runtime");
  fs::permissions(dir / "shared-runtime", fs::perms(0755));
  fs::path deep = dir / std::string(60, 'd') / std::string(60, 'e') / "data";
  return {
      {"private runtime folder", dir / "runtime", dir / "data", dir / "runtime"},
      {"no runtime folder", std::nullopt, dir / "data", dir / "data"},
      {"runtime folder others may enter", dir / "shared-runtime", dir / "data", dir / "data"},
      {"data folder with a long path", std::nullopt, deep, deep},
  };
}

TEST(InstanceLock, ALaterStartForTheSameFolderHandsOverAReopen) {
  testing::TempDir dir;
  for (const auto& place : places(dir)) {
    SCOPED_TRACE(place.name);
    auto options = with_runtime_dir(place.runtime_dir);
    fs::create_directories(place.data_dir.parent_path());
    if (!fs::exists(place.data_dir.parent_path() / "link"))
      fs::create_directory_symlink(place.data_dir, place.data_dir.parent_path() / "link");
    auto folder = InstanceLock::folder(place.data_dir, options.env);
    ASSERT_TRUE(folder) << folder.error();
    ASSERT_EQ(*folder, place.expected_folder);
    EXPECT_EQ(fs::status(place.data_dir).permissions(), fs::perms::owner_all);  // made, private
    // A socket file left by a Quirn that crashed.
    const fs::path socket = *folder / InstanceLock::socket_name(place.data_dir);
    int stale = unix_socket(socket, true);
    ASSERT_GE(stale, 0) << std::strerror(errno);
    ::close(stale);

    Requests first;
    auto held = InstanceLock::acquire(place.data_dir, first.handler(), options);
    ASSERT_TRUE(held) << held.error();
    ASSERT_TRUE(*held);
    EXPECT_TRUE(fs::is_socket(socket));

    // The same folder by another spelling or through a symbolic link.
    const fs::path parent = place.data_dir.parent_path();
    for (auto same : {place.data_dir, place.data_dir / "", parent / "link", parent / ".." / parent.filename() / "data"}) {
      Requests later;
      auto again = InstanceLock::acquire(same, later.handler(), options);
      ASSERT_TRUE(again) << again.error();
      EXPECT_FALSE(*again) << same;
      EXPECT_TRUE(later.get().empty());
    }
    // The reply came after the holder handled the request.
    EXPECT_EQ(first.get(), std::vector<std::string>(4, "reopen"));

    // Another folder is another instance.
    Requests other;
    auto elsewhere = InstanceLock::acquire(parent / "other", other.handler(), options);
    ASSERT_TRUE(elsewhere) << elsewhere.error();
    EXPECT_TRUE(*elsewhere);

    // Once the holder lets go, the next start holds the lock.
    held->reset();
    EXPECT_FALSE(fs::exists(socket));
    Requests next;
    auto taken = InstanceLock::acquire(place.data_dir, next.handler(), options);
    ASSERT_TRUE(taken && *taken);
    EXPECT_EQ(first.get().size(), 4u);
  }
}

TEST(InstanceLock, AnotherUserCanNeitherTakeTheLockNorAnswerInItsPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));  // the other user may come this far
  for (const auto& place : places(dir)) {
    SCOPED_TRACE(place.name);
    auto options = with_runtime_dir(place.runtime_dir);
    auto folder = InstanceLock::folder(place.data_dir, options.env);
    ASSERT_TRUE(folder) << folder.error();
    for (fs::path p = place.data_dir.parent_path(); p != dir.path(); p = p.parent_path())
      fs::permissions(p, fs::perms(0755));
    const fs::path socket = *folder / InstanceLock::socket_name(place.data_dir);
    const fs::path lock_file = socket.parent_path() / (socket.stem().string() + ".lock");

    // The other user goes first and keeps whatever it got until told to end.
    int report[2], hold[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      ::close(hold[1]);
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
      std::string out;
      auto taken = InstanceLock::acquire(place.data_dir, {}, options);
      out += taken ? (*taken ? "held" : "handed over") : "refused";
      int bound = unix_socket(socket, true);
      out += bound >= 0 ? " bound" : " " + std::to_string(errno);
      int locked = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      out += locked >= 0 ? " opened" : " " + std::to_string(errno);
      (void)!::write(report[1], out.data(), out.size());
      ::close(report[1]);
      char c;
      (void)!::read(hold[0], &c, 1);  // until the test is done
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    EXPECT_EQ(got, "refused " + std::to_string(EACCES) + " " + std::to_string(EACCES));

    // This user's Quirn holds the lock all the same, and its second start
    // reaches it.
    Requests first;
    auto held = InstanceLock::acquire(place.data_dir, first.handler(), options);
    ASSERT_TRUE(held) << held.error();
    EXPECT_TRUE(*held);
    auto again = InstanceLock::acquire(place.data_dir, {}, options);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(*again);
    EXPECT_EQ(first.get(), std::vector<std::string>{"reopen"});

    ::close(hold[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST(InstanceLock, ClientsThatSayNothingNeverHoldUpALaterStart) {
  testing::TempDir dir;
  auto options = with_runtime_dir(dir.path());
  fs::permissions(dir.path(), fs::perms::owner_all);
  options.client_timeout = std::chrono::minutes(10);  // longer than any test
  Requests first;
  auto held = InstanceLock::acquire(dir / "data", first.handler(), options);
  ASSERT_TRUE(held && *held);
  const fs::path socket = dir / InstanceLock::socket_name(dir / "data");

  auto connect_silent = [&](size_t count) {
    std::vector<int> fds;
    for (size_t i = 0; i < count; ++i) {
      fds.push_back(unix_socket(socket, false));
      EXPECT_GE(fds.back(), 0) << std::strerror(errno);
    }
    return fds;
  };
  // Five connections that send nothing, then a real second start: it is
  // answered while all five still wait, unanswered.
  auto silent = connect_silent(5);
  auto again = InstanceLock::acquire(dir / "data", {}, options);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again);
  EXPECT_EQ(first.get(), std::vector<std::string>{"reopen"});
  for (int fd : silent) {
    char c;
    ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    int error = errno;
    EXPECT_EQ(n, -1);
    EXPECT_EQ(error, EAGAIN);
  }

  // A flood of them pushes out the oldest, never the newest.
  auto flood = connect_silent(40);
  again = InstanceLock::acquire(dir / "data", {}, options);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again);
  EXPECT_EQ(first.get().size(), 2u);
  for (int fd : silent) ::close(fd);
  for (int fd : flood) ::close(fd);
}

TEST(InstanceLock, AClientThatSaysNothingIsDroppedAfterItsTime) {
  testing::TempDir dir;
  auto options = with_runtime_dir(dir.path());
  fs::permissions(dir.path(), fs::perms::owner_all);
  options.client_timeout = std::chrono::milliseconds(50);
  auto held = InstanceLock::acquire(dir / "data", {}, options);
  ASSERT_TRUE(held && *held);
  int fd = unix_socket(dir / InstanceLock::socket_name(dir / "data"), false);
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 60'000), 1);
  char buffer[8];
  EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), 0);  // closed, with no answer
  ::close(fd);
}

}  // namespace
}  // namespace quirn
