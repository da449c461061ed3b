// Runs a piece of code in a child process that cannot write where only the
// owner may: as the user "nobody" when the tests run as root (root writes
// everywhere), else as the current user. The code's text result comes back.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quirn::testing {

// Nothing when the child could not report.
inline std::optional<std::string> run_as_other_user(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string out = work();
    ssize_t ignored = ::write(fds[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// Makes `dir` a private folder (0700) of the user "nobody", as a user's data
// folder is to root or to another user; false when that cannot be done (the
// tests do not run as root).
inline bool make_folder_of_other_user(const std::filesystem::path& dir) {
  if (::geteuid() != 0) return false;
  std::error_code ec;
  std::filesystem::create_directory(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  return !ec && ::chown(dir.c_str(), 65534, 65534) == 0;
}

}  // namespace quirn::testing
