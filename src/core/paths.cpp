#include "core/paths.h"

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

std::optional<std::string> create_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return fmt::format("{} (os error {})", ec.message(), ec.value());
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return std::nullopt;
  int err = errno;
  struct stat st {};
  if (err != EEXIST || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return os_error_text(err == EEXIST ? ENOTDIR : err);
  tighten_mode(dir, 0700);
  return std::nullopt;
}

void tighten_mode(const std::filesystem::path& path, mode_t allowed) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777 & ~allowed) != 0)
    ::chmod(path.c_str(), st.st_mode & allowed);
}

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace quirn
