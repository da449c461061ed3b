#include "services/store/store_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "core/paths.h"

namespace quirn {
namespace {

std::atomic<CarryStepHook> STEP_HOOK{nullptr};

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// "20261217-192611": when a damaged file was set aside, in UTC.
std::string file_time(int64_t unix_ms) {
  std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

std::string marker_name(const std::filesystem::path& path) { return path.string() + ".carry"; }

// The kept copy's file name (no folder, so a folder copied elsewhere still
// finishes), whole or not at all: written beside and renamed into place.
// A marker is never left behind by a write that failed: it would name a
// copy that is not there.
std::expected<void, int> write_marker(const std::filesystem::path& path, const std::filesystem::path& kept) {
  const std::string marker = marker_name(path), part = marker + "-new";
  // Whatever stands at the temporary name is a write a crash cut short, or
  // no file at all (a FIFO would hold the open for good): it goes, and the
  // name is made anew.
  ::unlink(part.c_str());
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(errno);
  const std::string text = kept.filename().string();
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int err = written ? 0 : (errno ? errno : ENOSPC);
  if (written && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(part.c_str(), marker.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(part.c_str());
    return std::unexpected(err);
  }
  carry_step("sync marker");
  if (auto synced = sync_folder(path.parent_path()); !synced) {
    ::unlink(marker.c_str());
    // Should the marker stay on the disk all the same, the new file it marks
    // is complete (or gone, and then a start drops the marker).
    sync_folder(path.parent_path());
    return synced;
  }
  return {};
}

// The kept copy's name the marker holds; nothing without a marker.
std::expected<std::optional<std::filesystem::path>, std::string> read_marker(const std::filesystem::path& path) {
  const std::string marker = marker_name(path);
  const char* move_away = ": move it away and start Quirn again";
  int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0)
    return std::unexpected(fmt::format("{:?} cannot be read ({}){}", marker, os_error_text(errno), move_away));
  char buffer[512];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  const std::string name(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  // Only ever a name of a kept copy of this very file.
  if (!name.starts_with(path.filename().string() + ".damaged-") || name.find('/') != std::string::npos)
    return std::unexpected(fmt::format("{:?} does not name a kept copy of the database{}", marker, move_away));
  return path.parent_path() / name;
}

}  // namespace

std::string file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "no regular file";
}

std::expected<void, std::string> check_journal_kinds(const std::filesystem::path& path) {
  for (const char* suffix : STORE_FILE_SUFFIXES) {
    if (*suffix == '\0') continue;
    const std::string name = path.string() + suffix;
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return std::unexpected(
          fmt::format("{:?} is {}, not a journal of the database: move it away and start Quirn again", name,
                      file_kind(st.st_mode)));
  }
  return {};
}

std::filesystem::path kept_name(const std::filesystem::path& path, int64_t now_ms) {
  const std::string base = path.string() + ".damaged-" + file_time(now_ms);
  std::string target = base;
  auto taken = [](const std::string& name) {
    for (const char* suffix : STORE_FILE_SUFFIXES)
      if (exists(name + suffix)) return true;
    return false;
  };
  for (int n = 2; taken(target); ++n) target = base + "-" + std::to_string(n);
  return target;
}

void remove_store_files(const std::filesystem::path& path) {
  for (const char* suffix : STORE_FILE_SUFFIXES) ::unlink((path.string() + suffix).c_str());
}

std::expected<void, int> sync_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(errno);
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0) return std::unexpected(err);
  return {};
}

std::expected<void, int> sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0 && err != EINVAL) return std::unexpected(err);  // EINVAL: a file system that cannot sync folders
  return {};
}

std::filesystem::path carry_build_name(const std::filesystem::path& path) { return path.string() + ".recovering"; }

std::expected<void, int> write_carry_marker(const std::filesystem::path& path, const std::filesystem::path& kept) {
  carry_step("write marker");
  return write_marker(path, kept);
}

std::expected<std::optional<std::filesystem::path>, std::string> finish_carry_over(const std::filesystem::path& path) {
  auto marked = read_marker(path);
  if (!marked || !*marked) return marked;
  const std::filesystem::path& kept = **marked;
  const std::string fresh = carry_build_name(path).string(), folder = path.parent_path().string();
  auto failed = [](const std::string& what) {
    return std::unexpected(fmt::format("{:?} cannot be renamed: {}", what, os_error_text(errno)));
  };
  // Each step is on the disk before the next is taken: a crash, or a sync
  // that fails (the marker stays, and the next start goes on from there),
  // never leaves the new file under the database's name before the damaged
  // file has left it.
  auto synced = [&]() -> std::expected<void, std::string> {
    if (auto done = sync_folder(folder); !done)
      return std::unexpected(
          fmt::format("{:?} cannot be written to the disk: {}", folder, os_error_text(done.error())));
    return {};
  };
  // While the new file waits under its own name, whatever stands at the
  // database's names is the damaged file's: the journals go first, so the
  // damaged file is never without them under one name.
  const bool renaming = exists(fresh);
  if (renaming) {
    for (const char* suffix : {"-wal", "-shm", "-journal", ""}) {
      const std::string from = path.string() + suffix, to = kept.string() + suffix;
      if (!exists(from)) continue;
      if (exists(to)) {
        errno = EEXIST;
        return failed(from);
      }
      carry_step(*suffix ? suffix : "keep damaged file");
      if (::rename(from.c_str(), to.c_str()) != 0) return failed(from);
    }
    if (auto done = synced(); !done) return std::unexpected(done.error());
    carry_step("put new file in place");
    if (::rename(fresh.c_str(), path.c_str()) != 0) return failed(fresh);
    if (auto done = synced(); !done) return std::unexpected(done.error());
  }
  carry_step("remove marker");
  if (::unlink(marker_name(path).c_str()) != 0 && errno != ENOENT) return failed(marker_name(path));
  if (auto done = synced(); !done) return std::unexpected(done.error());
  // A marker whose new file had already taken its place names a kept copy
  // that may since have been moved away: only one that is there is named.
  if (!renaming && !exists(kept.string())) return std::nullopt;
  return kept;
}

void set_carry_step_hook(CarryStepHook hook) { STEP_HOOK.store(hook); }

void carry_step(const char* step) {
  if (auto hook = STEP_HOOK.load()) hook(step);
}

}  // namespace quirn
