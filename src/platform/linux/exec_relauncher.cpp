#include "platform/linux/exec_relauncher.h"

#include <errno.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/paths.h"

namespace quirn {

namespace {

// The running program's file, symbolic links resolved.
std::expected<std::filesystem::path, std::string> this_program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the program file: " + ec.message());
  return path;
}

}  // namespace

std::expected<ExecRelauncher, std::string> ExecRelauncher::for_this_process() {
  auto program = this_program_path();
  if (!program) return std::unexpected(program.error());
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < raw.size();) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  if (args.empty()) args.push_back(program->string());
  return ExecRelauncher(std::move(*program), std::move(args));
}

std::expected<void, std::string> ExecRelauncher::relaunch() {
  std::vector<char*> argv;
  for (auto& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);  // log lines written so far reach their file
  // The new program must not inherit our sockets and files; marking them
  // close-on-exec (not closing them) keeps this process whole if exec fails.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(program_.c_str(), argv.data());
  return std::unexpected("Failed to restart " + program_.string() + ": " + os_error_text(errno));
}

std::vector<pid_t> child_pids() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (rest >> state >> ppid && ppid == self) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

size_t reap_inherited_children() {
  auto children = child_pids();
  for (pid_t child : children) {
    // One waiting thread per child: waitpid(-1) would also take the children
    // that GLib and the tool runners wait for themselves.
    std::thread([child] {
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return children.size();
}

}  // namespace quirn
