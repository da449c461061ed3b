/*
 * Starts the app with posix_spawn, follows it through its log file and ends it. The waits poll:
 * wait_for_log rereads the file, and wait_exit asks running(), the one place that collects the
 * child's exit status. What running() finds is kept in reaped_ and status_, which the later calls
 * rely on.
 */
#include "support/app_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/child_process.h"

extern char** environ;

namespace quirn::testing {

std::expected<std::unique_ptr<AppProcess>, std::string> AppProcess::start(Options options) {
  std::vector<std::string> argv_text{options.binary.string()};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must not change until the spawn is done.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The child carries out these actions in order. Output is opened first so that errors share its
  // file and offset, and the folder changes last, so a relative log path is resolved from the
  // test's folder.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    // Drops each inherited name that the options mention; the loop below adds back those with a
    // value. With HOME mapped to nothing, the child has no HOME at all.
    if (!options.env.contains(std::string(text.substr(0, text.find('='))))) env_text.emplace_back(text);
  }
  for (const auto& [name, value] : options.env)
    if (value) env_text.push_back(name + "=" + *value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  DefaultSignalsSpawnAttr attr;
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv_text[0].c_str(), &actions, attr.get(), argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno.
  if (spawned != 0) return std::unexpected(std::string("spawn quirn: ") + std::strerror(spawned));
  return std::unique_ptr<AppProcess>(new AppProcess(std::move(options), pid));
}

AppProcess::~AppProcess() { terminate(); }

std::string AppProcess::log_text() const {
  std::ifstream in(options_.log_file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> AppProcess::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(log_text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool AppProcess::wait_for_log(std::string_view part, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (log_text().find(part) != std::string::npos) return true;
    // Reads the log once more, as the line may have arrived between the last look and the end of
    // the process or the time.
    if (std::chrono::steady_clock::now() >= deadline || !running()) return log_text().find(part) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::vector<std::string> AppProcess::log_values(std::string_view prefix) const {
  std::vector<std::string> values;
  for (const auto& line : log_lines()) {
    // With the prefix "port=", the line "ready port=80" gives "80".
    auto at = line.find(prefix);
    if (at != std::string::npos) values.push_back(line.substr(at + prefix.size()));
  }
  return values;
}

bool AppProcess::running() {
  // Once collected, the pid may belong to another process, so it must not be waited for or
  // signalled again.
  if (reaped_) return false;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    reaped_ = true;
    // Left empty after death by a signal, which is why wait_exit then returns none.
    if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
    signalled_ = WIFSIGNALED(status);
    return false;
  }
  return true;
}

std::optional<int> AppProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

void AppProcess::terminate() {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  if (wait_exit(std::chrono::seconds(5))) return;
  // An empty result above means either a time-out or death by SIGTERM; reaped_ tells them apart,
  // so only a child still there gets SIGKILL.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(5));
  }
}

}  // namespace quirn::testing
