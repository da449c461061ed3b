#include "services/download/part_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quirn {
namespace {

int lock_exclusive(int fd, bool wait) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

bool same_file(int fd, const std::filesystem::path& path) {
  struct stat open_file {
  }, named{};
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

}  // namespace

std::expected<PartFile, int> PartFile::acquire(const std::filesystem::path& path,
                                               const std::function<void()>& on_wait) {
  bool told = false;
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(errno);
    int err = lock_exclusive(fd, false);
    if (err == EWOULDBLOCK) {
      if (!told && on_wait) on_wait();
      told = true;
      err = lock_exclusive(fd, true);
    }
    if (err != 0) {
      ::close(fd);
      return std::unexpected(err);
    }
    // The holder we waited for renames its file into place or removes it, so
    // the locked file may no longer be the one at `path`.
    if (same_file(fd, path)) return PartFile(fd, path);
    ::close(fd);
  }
}

PartFile::PartFile(PartFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), committed_(other.committed_) {}

PartFile::~PartFile() {
  if (fd_ < 0) return;
  // Removed while still locked: only the lock holder renames or removes it.
  if (!committed_) ::unlink(path_.c_str());
  ::close(fd_);
}

std::optional<int> PartFile::truncate() {
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return errno;
  return std::nullopt;
}

std::optional<int> PartFile::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // a write that takes nothing would loop for ever
    data.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

std::optional<int> PartFile::commit(const std::filesystem::path& final_path) {
  if (::fsync(fd_) != 0) return errno;
  if (::rename(path_.c_str(), final_path.c_str()) != 0) return errno;
  committed_ = true;
  // Make the rename itself durable; the file is complete either way.
  int dir = ::open(final_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace quirn
