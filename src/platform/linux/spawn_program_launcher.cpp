/*
 * Looks programs up on a search path and starts them as detached children. The lookup only answers
 * whether a program is installed; starting passes argv to spawn_program and leaves the exit status
 * to a background thread.
 */
#include "platform/linux/spawn_program_launcher.h"

#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "core/paths.h"
#include "platform/linux/child_process.h"

namespace quirn {

std::optional<std::string> find_on_path(std::string_view program, std::string_view path_list) {
  if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    auto colon = path_list.find(':');
    // For "/usr/local/bin:/usr/bin" the first colon is at 14, so 15 characters are dropped for the
    // next round. Empty entries are skipped, not read as the current folder.
    std::string_view dir = path_list.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/" + std::string(program);
      struct stat st {};
      // Directories can pass the X_OK test too, hence the regular file check.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path_list.remove_prefix(colon + 1);
  }
}

bool SpawnProgramLauncher::is_installed(std::string_view program) {
  const char* path = ::getenv("PATH");
  return find_on_path(program, path ? path : "/usr/local/bin:/usr/bin:/bin").has_value();
}

std::expected<void, std::string> SpawnProgramLauncher::start(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  auto spawned = spawn_program(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return std::unexpected(os_error_text(spawned.error()));
  const pid_t pid = *spawned;
  // Only this child's status is collected, so other waits in the process
  // (run_child) keep theirs.
  std::thread([pid] {
    // A signal can interrupt the wait before the child is collected, so EINTR retries.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace quirn
