#include "services/download/damaged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/sha256.h"

namespace quirn {
namespace {

std::optional<std::string> file_sha256(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Sha256 hash;
  std::vector<char> buffer(1 << 20);
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    hash.update(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  return hash.hex_digest();
}

}  // namespace

bool set_aside_if_damaged(const std::filesystem::path& path, std::string_view sha256, std::string_view log_target) {
  auto digest = file_sha256(path);
  if (!digest || *digest == sha256) return false;
  auto aside = path;
  aside += ".damaged";
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    QLOG_WARN(log_target, "Damaged model file {:?} could not be moved aside: {}", path.string(), ec.message());
    return false;
  }
  QLOG_WARN(log_target, "Model file {:?} does not match its checksum; moved aside to {:?}", path.string(),
            aside.string());
  return true;
}

}  // namespace quirn
