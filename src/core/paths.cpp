#include "core/paths.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quirn {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> resolve_data_dir(const EnvLookup& env) {
  // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
    return std::filesystem::path(*xdg) / "quirn";
  if (auto home = env("HOME"); home && !home->empty() && (*home)[0] == '/')
    return std::filesystem::path(*home) / ".local" / "share" / "quirn";
  return std::nullopt;
}

namespace {

// Creates the missing folders of `dir` from the top down as 0755, the mode a
// folder such as ~/.local/share has, whatever the umask: a umask of 0 must
// not leave a folder others can write to, nor one of 077 a shared folder
// others cannot enter.
std::optional<std::string> create_public_parents(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0755) == 0) {
      ::chmod(partial.c_str(), 0755);
      continue;
    }
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return os_error_text(err == EEXIST ? ENOTDIR : err);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> create_private_dir(const std::filesystem::path& dir) {
  if (dir.has_parent_path())
    if (auto err = create_public_parents(dir.parent_path())) return err;
  if (::mkdir(dir.c_str(), 0700) == 0) return std::nullopt;
  int err = errno;
  struct stat st {};
  if (err != EEXIST || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return os_error_text(err == EEXIST ? ENOTDIR : err);
  tighten_mode(dir, 0700);
  return std::nullopt;
}

void tighten_mode(const std::filesystem::path& path, mode_t allowed) {
  // A link is left alone: a link placed in our folder must not narrow the
  // mode of whatever it points at. chmod follows links, so the file is opened
  // without following and changed through its descriptor.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777 & ~allowed) != 0)
    ::fchmod(fd, st.st_mode & allowed);
  ::close(fd);
}

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace quirn
