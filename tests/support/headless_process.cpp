/*
 * Starts a child program with pipes on its stdin and stdout and exchanges lines of JSON with it.
 * No thread reads in the background: output is taken in only while a wait runs, through
 * read_some(), which cuts it into lines for take_line() to file as replies or events. Waits for a
 * reply or an event look at what is already filed before they read more, and what they read for
 * others stays filed. This state has no lock, so use one object from one thread at a time.
 */
#include "support/headless_process.h"

#include "platform/linux/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace quirn::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Writes all of `data`; a child that has gone away gives EPIPE, not SIGPIPE:
// the signal is blocked on this thread for the write and a pending one taken.
bool write_all(int fd, std::string_view data) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  bool ok = true;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (errno == EPIPE) {
        timespec zero{};
        // Takes the signal the failed write raised before the old mask returns; left pending, it
        // would be delivered at the unblocking below.
        sigtimedwait(&pipe_set, nullptr, &zero);
      }
      ok = false;
      break;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return ok;
}

}  // namespace

std::expected<std::unique_ptr<HeadlessProcess>, std::string> HeadlessProcess::start(Options options) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps the raw pipe ends out of the child, which gets only the dup2 copies. A
  // child holding a write end of its own stdin would never see the end of its input.
  if (pipe2(to_child, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe", errno));
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    // Saved first, as close() may overwrite errno.
    int error = errno;
    close(to_child[0]);
    close(to_child[1]);
    return std::unexpected(errno_text("pipe", error));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  std::string log_path = options.log_file.empty() ? "/dev/null" : options.log_file.string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  DefaultSignalsSpawnAttr attr;

  std::vector<std::string> argv_text = {options.binary.string()};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers are taken once argv_text has its final size, since growing it could move the
  // strings.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv_text[0].c_str(), &actions, attr.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends: with from_child[1] still open here, read_some() would never
  // see the end of the output.
  close(to_child[0]);
  close(from_child[1]);
  if (spawned != 0) {
    close(to_child[1]);
    close(from_child[0]);
    return std::unexpected(errno_text(("spawn " + argv_text[0]).c_str(), spawned));
  }
  return std::unique_ptr<HeadlessProcess>(new HeadlessProcess(std::move(options), pid, to_child[1], from_child[0]));
}

HeadlessProcess::~HeadlessProcess() {
  // The end of input comes first so the child can finish by itself. If the timeout passes it is
  // killed, and the blocking reap then leaves no zombie.
  close_input();
  if (!wait_exit(options_.timeout)) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (output_ >= 0) close(output_);
}

int64_t HeadlessProcess::send(std::string_view cmd, const Json& args) {
  int64_t id = next_id_++;
  // A failed write is not reported here; in call() it shows as a reply that never comes.
  send_line(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  return id;
}

bool HeadlessProcess::send_line(std::string_view line) {
  if (input_ < 0) return false;
  return write_all(input_, std::string(line) + "\n");
}

std::optional<Json> HeadlessProcess::wait_reply(int64_t id) {
  // take_line() files replies under the id's JSON text, so the number 7 does not match a reply
  // whose id is the string "7".
  const auto key = Json(id).dump();
  const auto deadline = Clock::now() + options_.timeout;
  while (true) {
    if (auto it = replies_.find(key); it != replies_.end()) {
      Json reply = std::move(it->second);
      replies_.erase(it);
      return reply;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !read_some(left)) return std::nullopt;
  }
}

std::expected<Json, std::string> HeadlessProcess::call(std::string_view cmd, const Json& args) {
  auto reply = wait_reply(send(cmd, args));
  if (!reply) return std::unexpected("no reply to " + std::string(cmd));
  if (reply->contains("ok")) return (*reply)["ok"];
  if (reply->contains("error") && (*reply)["error"].is_string())
    return std::unexpected((*reply)["error"].get<std::string>());
  return std::unexpected("malformed reply: " + reply->dump());
}

std::optional<Json> HeadlessProcess::wait_event(std::string_view name) {
  const auto deadline = Clock::now() + options_.timeout;
  while (true) {
    for (size_t i = 0; i < events_.size(); ++i) {
      if (!event_taken_[i] && events_[i].value("event", "") == name) {
        // Marked, not erased: events() keeps the whole sequence, and another wait for the same
        // name gets the next one.
        event_taken_[i] = true;
        return events_[i];
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !read_some(left)) return std::nullopt;
  }
}

void HeadlessProcess::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

std::optional<int> HeadlessProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!reap(false)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Keep draining the output so the child never blocks on a full pipe;
    // once it has ended, poll the exit in short steps.
    if (output_ < 0 || !read_some(std::min(left, std::chrono::milliseconds(20)))) {
      pollfd none{};
      poll(&none, 0, static_cast<int>(std::min<int64_t>(left.count(), 10)));
    }
  }
  return exit_status_;
}

std::string HeadlessProcess::log_text() const {
  if (options_.log_file.empty()) return {};
  std::ifstream in(options_.log_file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool HeadlessProcess::read_some(std::chrono::milliseconds timeout) {
  if (output_ < 0) return false;
  pollfd pfd{output_, POLLIN, 0};
  int ready = poll(&pfd, 1, static_cast<int>(timeout.count()));
  if (ready < 0) return errno == EINTR;
  // True means the output is still open, not that something was read; the callers check their own
  // deadline and try again.
  if (ready == 0) return true;
  char buffer[65536];
  ssize_t n = ::read(output_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) {
    close(output_);
    output_ = -1;
    if (!partial_.empty()) take_line(partial_);
    partial_.clear();
    return false;
  }
  partial_.append(buffer, static_cast<size_t>(n));
  size_t start = 0;
  // With "{a}\n{b" buffered, "{a}" is filed, start becomes 4, and the erase below leaves "{b" for
  // the next read to complete.
  for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1)
    take_line(std::string_view(partial_).substr(start, end - start));
  partial_.erase(0, start);
  return true;
}

void HeadlessProcess::take_line(std::string_view line) {
  auto json = Json::parse(line, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    // Not the protocol: keep it visible as an event so a test can report it.
    events_.push_back(Json{{"event", "unparsed-output"}, {"payload", std::string(line)}});
    event_taken_.push_back(false);
  } else if (json.contains("event")) {
    events_.push_back(std::move(json));
    event_taken_.push_back(false);
  } else {
    // A reply without an id is filed under "null", and a second reply with the same id replaces
    // one not yet fetched.
    auto key = json.contains("id") ? json["id"].dump() : "null";
    replies_[key] = std::move(json);
  }
}

bool HeadlessProcess::reap(bool block) {
  // The status can be collected only once; after that the system may give the pid to another
  // process.
  if (reaped_) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  reaped_ = true;
  // A child ended by a signal counts as reaped but leaves exit_status_ empty.
  if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
  return true;
}

}  // namespace quirn::testing
