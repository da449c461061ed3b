#include "platform/linux/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include "support/as_other_user.h"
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
      return request == InstanceLock::REOPEN_REQUEST;  // as the app serves them
    };
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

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

// The data folders a lock is tried in: the lock and the socket are in the
// folder itself, whatever the length of its path.
struct Place {
  const char* name;
  fs::path data_dir;
};

std::vector<Place> places(const testing::TempDir& dir) {
  fs::path deep = dir / std::string(60, 'd') / std::string(60, 'e') / "data";
  return {{"data folder", dir / "data"}, {"data folder with a long path", deep}};
}

TEST(InstanceLock, ALaterStartForTheSameFolderHandsOverAReopen) {
  testing::TempDir dir;
  for (const auto& place : places(dir)) {
    SCOPED_TRACE(place.name);
    fs::create_directories(place.data_dir.parent_path());
    if (!fs::exists(place.data_dir.parent_path() / "link"))
      fs::create_directory_symlink(place.data_dir, place.data_dir.parent_path() / "link");
    auto folder = InstanceLock::folder(place.data_dir);
    ASSERT_TRUE(folder) << folder.error();
    ASSERT_EQ(*folder, place.data_dir);
    EXPECT_EQ(fs::status(place.data_dir).permissions(), fs::perms::owner_all);  // made, private
    // A socket file left by a Quirn that crashed.
    const fs::path socket = place.data_dir / InstanceLock::SOCKET_NAME;
    int stale = unix_socket(socket, true);
    ASSERT_GE(stale, 0) << std::strerror(errno);
    ::close(stale);

    Requests first;
    auto held = InstanceLock::acquire(place.data_dir, first.handler());
    ASSERT_TRUE(held) << held.error().message;
    ASSERT_TRUE(*held);
    EXPECT_TRUE(fs::is_socket(socket));
    EXPECT_TRUE(fs::is_regular_file(place.data_dir / InstanceLock::LOCK_NAME));

    // The same folder by another spelling or through a symbolic link.
    const fs::path parent = place.data_dir.parent_path();
    for (auto same :
         {place.data_dir, place.data_dir / "", parent / "link", parent / ".." / parent.filename() / "data"}) {
      Requests later;
      auto again = InstanceLock::acquire(same, later.handler());
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_FALSE(*again) << same;
      EXPECT_TRUE(later.get().empty());
    }
    // The reply came after the holder handled the request.
    EXPECT_EQ(first.get(), std::vector<std::string>(4, "reopen"));

    // Another folder is another instance.
    Requests other;
    auto elsewhere = InstanceLock::acquire(parent / "other", other.handler());
    ASSERT_TRUE(elsewhere) << elsewhere.error().message;
    EXPECT_TRUE(*elsewhere);

    // Once the holder lets go, the next start holds the lock.
    held->reset();
    EXPECT_FALSE(fs::exists(socket));
    Requests next;
    auto taken = InstanceLock::acquire(place.data_dir, next.handler());
    ASSERT_TRUE(taken && *taken);
    EXPECT_EQ(first.get().size(), 4u);
  }
}

// A data folder reached through links (a home that is a link, a data folder
// moved to another disk) is one folder: by its real path, made private there.
TEST(InstanceLock, AFolderReachedThroughLinksIsUsedByItsRealPath) {
  testing::TempDir dir;
  const fs::path disk = fs::canonical(dir.path()) / "disk";
  fs::create_directories(disk / "moved");
  fs::permissions(disk / "moved", fs::perms(0755));
  fs::create_directory_symlink(disk, dir / "home");
  fs::create_directory_symlink(disk / "moved", dir / "data-link");
  struct Case {
    const char* name;
    fs::path given;
    fs::path real;
  } cases[] = {
      {"a parent that is a link, the folder not made yet", dir / "home" / "new", disk / "new"},
      {"the folder itself a link", dir / "data-link", disk / "moved"},
      {"a parent spelled with ..", dir / "home" / ".." / "disk" / "new", disk / "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = InstanceLock::folder(c.given);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, c.real);
    EXPECT_EQ(fs::status(c.real).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_symlink(dir / "data-link"));
  }
  // Held through a link, met by its real path.
  auto held = InstanceLock::acquire(dir / "data-link", {});
  ASSERT_TRUE(held && *held);
  InstanceLockOptions ping;
  ping.request = InstanceLock::PING_REQUEST;
  auto again = InstanceLock::acquire(disk / "moved", {}, ping);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, InstanceLockError::Kind::Held);
}

// A holder that does not do what a later start asks (quirn-headless shows no
// window; a start that only asks whether the folder is held) keeps the
// folder: the later start is refused, never run beside it.
TEST(InstanceLock, AHolderThatDoesNotServeTheRequestKeepsTheFolder) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    bool holder_serves_reopen;
    const char* request;
  } cases[] = {
      {"a start that asks whether it runs, held by an app", true, InstanceLock::PING_REQUEST},
      {"a start that asks for a window, held by a host without one", false, InstanceLock::REOPEN_REQUEST},
      {"a start that asks whether it runs, held by a host without a window", false, InstanceLock::PING_REQUEST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = dir / c.name;
    Requests first;
    auto held = InstanceLock::acquire(data, c.holder_serves_reopen ? first.handler() : nullptr);
    ASSERT_TRUE(held && *held);
    InstanceLockOptions options;
    options.request = c.request;
    auto again = InstanceLock::acquire(data, {}, options);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, InstanceLockError::Kind::Held);
    EXPECT_EQ(again.error().message, "another Quirn holds " + (data / InstanceLock::LOCK_NAME).string());
    if (c.holder_serves_reopen) EXPECT_EQ(first.get(), std::vector<std::string>{c.request});

    // Once the holder lets go, the same start holds the folder.
    held->reset();
    auto taken = InstanceLock::acquire(data, {}, options);
    ASSERT_TRUE(taken) << taken.error().message;
    EXPECT_TRUE(*taken);
  }
}

TEST(InstanceLock, AFolderOfAnotherUserIsRefused) {
  testing::TempDir dir;
  const fs::path theirs = dir / "theirs";
  if (!testing::make_folder_of_other_user(theirs)) GTEST_SKIP() << "a folder of another user needs root to make";
  const std::string why = "the data folder " + theirs.string() +
                          " belongs to another user: start Quirn as that user, or give a folder of your own";
  auto folder = InstanceLock::folder(theirs);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), why);
  auto held = InstanceLock::acquire(theirs, {});
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind, InstanceLockError::Kind::Unchecked);
  EXPECT_EQ(held.error().message, why);
  EXPECT_FALSE(fs::exists(theirs / InstanceLock::LOCK_NAME));
}

TEST(InstanceLock, AnotherUserCanNeitherTakeTheLockNorAnswerInItsPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));  // the other user may come this far
  for (const auto& place : places(dir)) {
    SCOPED_TRACE(place.name);
    auto folder = InstanceLock::folder(place.data_dir);
    ASSERT_TRUE(folder) << folder.error();
    for (fs::path p = place.data_dir.parent_path(); p != dir.path(); p = p.parent_path())
      fs::permissions(p, fs::perms(0755));
    const fs::path socket = place.data_dir / InstanceLock::SOCKET_NAME;
    const fs::path lock_file = place.data_dir / InstanceLock::LOCK_NAME;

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
      auto taken = InstanceLock::acquire(place.data_dir, {});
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
    auto held = InstanceLock::acquire(place.data_dir, first.handler());
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_TRUE(*held);
    auto again = InstanceLock::acquire(place.data_dir, {});
    ASSERT_TRUE(again) << again.error().message;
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
  InstanceLockOptions options;
  options.client_timeout = std::chrono::minutes(10);  // longer than any test
  Requests first;
  auto held = InstanceLock::acquire(dir / "data", first.handler(), options);
  ASSERT_TRUE(held && *held);
  const fs::path socket = dir / "data" / InstanceLock::SOCKET_NAME;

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
  ASSERT_TRUE(again) << again.error().message;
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
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(*again);
  EXPECT_EQ(first.get().size(), 2u);
  for (int fd : silent) ::close(fd);
  for (int fd : flood) ::close(fd);
}

TEST(InstanceLock, AClientThatSaysNothingIsDroppedAfterItsTime) {
  testing::TempDir dir;
  InstanceLockOptions options;
  options.client_timeout = std::chrono::milliseconds(50);
  auto held = InstanceLock::acquire(dir / "data", {}, options);
  ASSERT_TRUE(held && *held);
  int fd = unix_socket(dir / "data" / InstanceLock::SOCKET_NAME, false);
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 60'000), 1);
  char buffer[8];
  EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), 0);  // closed, with no answer
  ::close(fd);
}

// The lock and the socket as a Quirn that is stuck or ending holds them,
// made by hand: `backlog` connections may wait unaccepted.
struct HandMadeHolder {
  HandMadeHolder(const fs::path& data_dir, int backlog) {
    fs::create_directories(data_dir);
    fs::permissions(data_dir, fs::perms::owner_all);
    lock = ::open((data_dir / InstanceLock::LOCK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    listener = unix_socket(data_dir / InstanceLock::SOCKET_NAME, true);
    EXPECT_EQ(::listen(listener, backlog), 0) << std::strerror(errno);
  }
  ~HandMadeHolder() {
    if (lock >= 0) ::close(lock);
    if (listener >= 0) ::close(listener);
  }
  // Accepts one connection and reads its request.
  std::pair<int, std::string> accept_request() const {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::string request;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') request += c;
    return {fd, request};
  }
  int lock = -1;
  int listener = -1;
};

// Runs a later start on a thread of its own; a start still waiting after a
// minute is a failure, and closing `unblock` then ends its wait.
std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> later_start(const fs::path& data_dir,
                                                                            const InstanceLockOptions& options,
                                                                            int& unblock) {
  auto start = std::async(std::launch::async, [&] { return InstanceLock::acquire(data_dir, {}, options); });
  if (start.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "the later start is still waiting";
    ::close(unblock);
    unblock = -1;
  }
  return start.get();
}

TEST(InstanceLock, OnlyTheHoldersAnswerCountsAsAHandOver) {
  testing::TempDir dir;
  InstanceLockOptions options;
  options.answer_timeout = std::chrono::milliseconds(300);

  {
    SCOPED_TRACE("a holder that takes the request and never answers");
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int requests = 0;
    auto held = InstanceLock::acquire(dir / "stuck", [&](const std::string&) {
      std::unique_lock lock(mutex);
      ++requests;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      return true;
    });
    ASSERT_TRUE(held && *held);
    int none = -1;
    auto again = later_start(dir / "stuck", options, none);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, InstanceLockError::Kind::NoAnswer);
    EXPECT_EQ(again.error().message,
              "the Quirn that holds " + (dir / "stuck" / "quirn.lock").string() + " did not answer within 0.3 s");
    // More later starts than it has room for, all held by the stuck handler.
    for (int i = 0; i < 20; ++i) {
      auto next = later_start(dir / "stuck", options, none);
      ASSERT_FALSE(next);
      EXPECT_EQ(next.error().kind, InstanceLockError::Kind::NoAnswer);
    }
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::minutes(1), [&] { return requests > 0; });
    EXPECT_EQ(requests, 1);
    release = true;
    changed.notify_all();
  }
  {
    SCOPED_TRACE("a holder that accepts nothing and whose backlog is full");
    HandMadeHolder holder(dir / "full", 0);
    std::vector<int> waiting;
    for (int i = 0; i < 64; ++i) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::string path = (dir / "full" / InstanceLock::SOCKET_NAME).string();
      std::memcpy(address.sun_path, path.data(), path.size());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        EXPECT_EQ(errno, EAGAIN);
        ::close(fd);
        break;
      }
      waiting.push_back(fd);
    }
    auto again = later_start(dir / "full", options, holder.listener);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, InstanceLockError::Kind::NoAnswer);
    for (int fd : waiting) ::close(fd);
  }
  {
    SCOPED_TRACE("a holder that ends without answering");
    HandMadeHolder holder(dir / "ending", 4);
    auto ending = std::async(std::launch::async, [&] {
      auto [fd, request] = holder.accept_request();
      ::close(holder.lock);  // the lock goes with the process, before its connections
      holder.lock = -1;
      ::close(fd);
      return request;
    });
    InstanceLockOptions patient;
    patient.answer_timeout = std::chrono::minutes(1);
    auto again = later_start(dir / "ending", patient, holder.listener);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(*again);  // it holds the lock now
    EXPECT_EQ(ending.get(), "reopen");
  }
  {
    SCOPED_TRACE("a holder that never listens");
    fs::create_directories(dir / "deaf");
    fs::permissions(dir / "deaf", fs::perms::owner_all);
    int lock = ::open((dir / "deaf" / InstanceLock::LOCK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    int none = -1;
    auto again = later_start(dir / "deaf", options, none);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, InstanceLockError::Kind::NoAnswer);
    ::close(lock);
  }
}

}  // namespace
}  // namespace quirn
