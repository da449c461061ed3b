#include "services/update/program_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "core/paths.h"

namespace quirn {
namespace {

namespace fs = std::filesystem;

bool denied(int err) { return err == EACCES || err == EPERM || err == EROFS; }

UpdateError not_writable(const fs::path& program, int err) {
  return {UpdateError::Kind::NotWritable,
          fmt::format("Quirn cannot replace its program file {} ({}): it is installed for the whole system. Update "
                      "it with your distribution's package manager, or reinstall it from a newer release.",
                      program.string(), os_error_text(err))};
}

UpdateError install_error(std::string what, int err) {
  return {UpdateError::Kind::Install, fmt::format("{}: {}", what, os_error_text(err))};
}

// A temporary file in the program's folder, removed again unless kept.
class TempFile {
 public:
  explicit TempFile(const fs::path& program) {
    path_ = (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) error_ = errno;
    owns_name_ = fd_ >= 0;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (owns_name_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  // 0, or the error of the close (which may report a failed write).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }
  // The name now belongs to someone else (it was renamed).
  void keep() { owns_name_ = false; }

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  bool owns_name_ = false;
};

// A temporary file next to `program`, or why none can be made there;
// `program_mode` gets the program's permission bits.
std::expected<std::unique_ptr<TempFile>, UpdateError> temp_file_beside(const fs::path& program, mode_t& program_mode) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0)
    return std::unexpected(install_error("cannot read " + program.string(), errno));
  program_mode = st.st_mode & 07777;
  auto temp = std::make_unique<TempFile>(program);
  if (temp->fd() < 0) {
    if (denied(temp->error())) return std::unexpected(not_writable(program, temp->error()));
    return std::unexpected(install_error("cannot write in " + program.parent_path().string(), temp->error()));
  }
  return temp;
}

}  // namespace

std::expected<void, UpdateError> check_program_replaceable(const fs::path& program) {
  mode_t mode = 0;
  auto probe = temp_file_beside(program, mode);
  if (!probe) return std::unexpected(probe.error());
  return {};
}

std::expected<void, UpdateError> replace_program_file(const fs::path& program, std::string_view bytes) {
  mode_t mode = 0;
  auto made = temp_file_beside(program, mode);
  if (!made) return std::unexpected(made.error());
  TempFile& temp = **made;
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(temp.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(install_error("cannot write " + temp.path(), n < 0 ? errno : EIO));
    done += static_cast<size_t>(n);
  }
  if (::fchmod(temp.fd(), mode) != 0)
    return std::unexpected(install_error("cannot set the mode of " + temp.path(), errno));
  if (::fsync(temp.fd()) != 0) return std::unexpected(install_error("cannot flush " + temp.path(), errno));
  if (int err = temp.close()) return std::unexpected(install_error("cannot close " + temp.path(), err));
  if (::rename(temp.path().c_str(), program.c_str()) != 0) {
    int err = errno;
    if (denied(err)) return std::unexpected(not_writable(program, err));
    return std::unexpected(install_error("cannot rename " + temp.path() + " to " + program.string(), err));
  }
  temp.keep();  // the name is the program's now
  // The rename itself reaches the disk with the folder.
  int dir = ::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace quirn
