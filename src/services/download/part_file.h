// A download's temporary "<name>.part" file, held under an exclusive lock
// (flock) for as long as the object lives, so that two downloads of one file
// -- in this process or another -- never write it at once. Unless committed,
// the file is removed when the object goes away.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace quirn {

class PartFile {
 public:
  // Opens (creating it, mode 0644) and locks `path`. When another holder has
  // it, calls `on_wait` once and blocks until that holder is done. The file
  // returned is always the one at `path` now: when the previous holder
  // renamed or removed it, a fresh one is made. Callers should look for the
  // finished file again afterwards. Fails with an errno value.
  static std::expected<PartFile, int> acquire(const std::filesystem::path& path, const std::function<void()>& on_wait);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&&) = delete;
  ~PartFile();

  // Each returns an errno value on failure.
  std::optional<int> truncate();
  std::optional<int> write(std::string_view data);  // all of it
  // Flushes the data to disk and renames the file to `final_path`, replacing
  // what is there.
  std::optional<int> commit(const std::filesystem::path& final_path);

 private:
  PartFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::filesystem::path path_;
  bool committed_ = false;
};

}  // namespace quirn
