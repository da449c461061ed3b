#include "platform/linux/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/text.h"
#include "platform/linux/unique_fd.h"

extern char** environ;

namespace quirn {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t MAX_CAPTURE = 64 * 1024;
constexpr int POLL_SLICE_MS = 10;  // how often the child's exit is checked

void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::optional<int> make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  p.read.assign(fds[0]);
  p.write.assign(fds[1]);
  return std::nullopt;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is available now; false once the pipe is at its end.
bool drain(int fd, std::string& into) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(std::min<size_t>(n, MAX_CAPTURE - std::min(MAX_CAPTURE, into.size()))));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Reaps the child; SIGKILL first when `kill_it`. Blocks only for a killed
// child, which the kernel ends at once.
void reap(pid_t pid, bool kill_it) {
  if (kill_it) ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string ChildOutput::failure_text() const {
  if (term_signal != 0) return fmt::format("killed by signal {}", term_signal);
  auto message = text::trim(text::repair_utf8(err));
  if (message.empty()) return fmt::format("exited with status {}", exit_status);
  return fmt::format("exited with status {}: {}", exit_status, message);
}

DefaultSignalsSpawnAttr::DefaultSignalsSpawnAttr() {
  posix_spawnattr_init(&attr_);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr_, &defaults);
  posix_spawnattr_setsigmask(&attr_, &empty);
  posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

DefaultSignalsSpawnAttr::~DefaultSignalsSpawnAttr() { posix_spawnattr_destroy(&attr_); }

std::expected<pid_t, int> spawn_program(const std::vector<std::string>& argv,
                                        const posix_spawn_file_actions_t* actions) {
  if (argv.empty()) return std::unexpected(EINVAL);
  DefaultSignalsSpawnAttr attr;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, args[0], actions, attr.get(), args.data(), environ);
  if (spawned != 0) return std::unexpected(spawned);
  return pid;
}

std::expected<ChildOutput, ChildError> run_child(const std::vector<std::string>& argv, std::string_view input,
                                                 std::chrono::milliseconds timeout, bool capture_stdout) {
  ignore_sigpipe_once();
  auto fail = [](ChildError::Stage stage, int err) { return std::unexpected(ChildError{stage, os_error_text(err)}); };
  if (argv.empty()) return fail(ChildError::Stage::Start, EINVAL);

  Pipe in, out, err;
  if (auto e = make_pipe(in)) return fail(ChildError::Stage::Start, *e);
  if (auto e = make_pipe(err)) return fail(ChildError::Stage::Start, *e);
  if (capture_stdout)
    if (auto e = make_pipe(out)) return fail(ChildError::Stage::Start, *e);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
  if (capture_stdout)
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  auto spawned = spawn_program(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return fail(ChildError::Stage::Start, spawned.error());
  const pid_t pid = *spawned;

  in.read.reset();
  out.write.reset();
  err.write.reset();
  set_nonblocking(in.write.get());
  set_nonblocking(err.read.get());
  if (capture_stdout) set_nonblocking(out.read.get());
  if (input.empty()) in.write.reset();

  ChildOutput result;
  size_t written = 0;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done < 0 && errno != EINTR) {
      int e = errno;
      reap(pid, true);
      return fail(ChildError::Stage::Wait, e);
    }
    if (done == pid) {
      drain(err.read.get(), result.err);
      if (capture_stdout) drain(out.read.get(), result.out);
      // Input left unread is a write error only for a child that says it
      // succeeded; one that failed first (a tool that cannot start its work
      // reads nothing) is reported by its own status and error output.
      bool failed = WIFSIGNALED(status) || WEXITSTATUS(status) != 0;
      if (written < input.size() && !failed) return fail(ChildError::Stage::Write, EPIPE);
      if (WIFSIGNALED(status))
        result.term_signal = WTERMSIG(status);
      else
        result.exit_status = WEXITSTATUS(status);
      return result;
    }

    auto now = Clock::now();
    if (now >= deadline) {
      reap(pid, true);
      return std::unexpected(
          ChildError{ChildError::Stage::TimedOut, fmt::format("timed out after {} ms", timeout.count())});
    }
    int slice = static_cast<int>(
        std::min<int64_t>(POLL_SLICE_MS,
                          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));

    pollfd fds[3];
    nfds_t count = 0;
    int in_index = -1, err_index = -1, out_index = -1;
    if (in.write.get() >= 0) {
      in_index = static_cast<int>(count);
      fds[count++] = {in.write.get(), POLLOUT, 0};
    }
    if (err.read.get() >= 0) {
      err_index = static_cast<int>(count);
      fds[count++] = {err.read.get(), POLLIN, 0};
    }
    if (capture_stdout && out.read.get() >= 0) {
      out_index = static_cast<int>(count);
      fds[count++] = {out.read.get(), POLLIN, 0};
    }
    int ready = ::poll(fds, count, slice);
    if (ready < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      reap(pid, true);
      return fail(ChildError::Stage::Wait, e);
    }
    if (in_index >= 0 && fds[in_index].revents != 0) {
      ssize_t n = ::write(in.write.get(), input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
        if (written == input.size()) in.write.reset();  // end of input
      } else if (n < 0 && errno == EPIPE) {
        in.write.reset();  // the child closed its input: its exit says why
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        int e = errno;
        reap(pid, true);
        return fail(ChildError::Stage::Write, e);
      }
    }
    if (err_index >= 0 && fds[err_index].revents != 0 && !drain(err.read.get(), result.err)) err.read.reset();
    if (out_index >= 0 && fds[out_index].revents != 0 && !drain(out.read.get(), result.out)) out.read.reset();
  }
}

}  // namespace quirn
