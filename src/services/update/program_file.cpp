/*
 * Checks that a byte string is an ELF program for this machine and swaps it in for an installed
 * program file. Work on the disk goes through a temporary file beside the program, whose
 * destructor closes and deletes it unless the rename succeeded, so early returns need no cleanup
 * of their own. The same temporary file, made and dropped at once, serves as the test of whether
 * the program can be replaced. Its name pattern is also what the search for leftovers goes by, so
 * the two must stay in step.
 */
#include "services/update/program_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.h"

namespace quirn {
namespace {

namespace fs = std::filesystem;

// EROFS, a read-only mount, counts with the permission errors: for all three the user gets the
// advice of not_writable instead of a bare system error.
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

// ".<program name>.update-": the start of a temporary file's name.
std::string temp_prefix(const fs::path& program) { return "." + program.filename().string() + ".update-"; }

// The part of an ELF header that says what the file is and which machines
// can run it.
struct ElfIdentity {
  uint8_t elf_class = 0;  // 1: 32-bit, 2: 64-bit
  uint8_t byte_order = 0;
  uint16_t machine = 0;
  uint16_t type = 0;  // ET_REL, ET_EXEC, ET_DYN, ET_CORE, ...
  // The type is left out on purpose of the comparison: an ET_DYN package may replace an ET_EXEC
  // program. check_program_package looks at the type separately.
  bool same_machine(const ElfIdentity& other) const {
    return elf_class == other.elf_class && byte_order == other.byte_order && machine == other.machine;
  }

  std::string describe() const {
    return fmt::format("ELF {}, machine {}",
                       elf_class == 1   ? "32-bit"
                       : elf_class == 2 ? "64-bit"
                                        : "of no known class",
                       machine);
  }
};

// The literal is in two pieces because "\x7fELF" would take the E as a further digit of the hex
// escape.
constexpr std::string_view ELF_MAGIC =
    "\x7f"
    "ELF";
constexpr size_t ELF_IDENTITY_BYTES = 20;  // e_ident (16), e_type (2), e_machine (2)
constexpr uint16_t ET_REL = 1, ET_EXEC = 2, ET_DYN = 3, ET_CORE = 4;

std::optional<ElfIdentity> elf_identity(std::string_view header) {
  if (header.size() < ELF_IDENTITY_BYTES || !header.starts_with(ELF_MAGIC)) return std::nullopt;
  // The cast to an unsigned byte keeps values from 0x80 up from being sign-extended when half
  // shifts and joins them.
  auto byte = [&](size_t at) { return static_cast<uint8_t>(header[at]); };
  ElfIdentity id{byte(4), byte(5), 0, 0};
  // Reads id.byte_order, so the id must be filled in before the first call. The bytes 03 00 give 3
  // in little-endian order and 768 in big-endian order.
  auto half = [&](size_t at) {
    return id.byte_order == 2 ? static_cast<uint16_t>(byte(at) << 8 | byte(at + 1))  // big-endian
                              : static_cast<uint16_t>(byte(at + 1) << 8 | byte(at));
  };
  id.type = half(16);
  id.machine = half(18);
  return id;
}

std::string type_name(uint16_t type) {
  switch (type) {
    case ET_REL:
      return "an object file";
    case ET_CORE:
      return "a core dump";
    default:
      return fmt::format("ELF type {}", type);
  }
}

// A temporary file in the program's folder, removed again unless kept.
class TempFile {
 public:
  explicit TempFile(const fs::path& program) {
    path_ = (program.parent_path() / (temp_prefix(program) + "XXXXXX")).string();
    // mkostemp writes the six characters it chose over the X's in path_, so path() gives the real
    // name afterwards. On failure no name is owned and the destructor deletes nothing.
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
    // Cleared even when the close failed, because Linux has released the descriptor by then and a
    // second close in the destructor could hit a file opened since.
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
  // 07777 keeps the set-user-id, set-group-id and sticky bits along with the nine read, write and
  // execute bits.
  program_mode = st.st_mode & 07777;
  // It has to be in the program's own folder: rename works only within one file system, and it
  // needs the right to write in that folder, which creating a file there tests.
  auto temp = std::make_unique<TempFile>(program);
  if (temp->fd() < 0) {
    if (denied(temp->error())) return std::unexpected(not_writable(program, temp->error()));
    return std::unexpected(install_error("cannot write in " + program.parent_path().string(), temp->error()));
  }
  return temp;
}

}  // namespace

std::expected<void, UpdateError> check_program_package(std::string_view package, const fs::path& reference) {
  auto refused = [](std::string why) { return std::unexpected(UpdateError{UpdateError::Kind::Package, std::move(why)}); };
  auto offered = elf_identity(package);
  if (!offered) return refused("the package is not a Linux program");
  std::string header(ELF_IDENTITY_BYTES, '\0');
  std::ifstream in(reference, std::ios::binary);
  // A failed open or a file shorter than 20 bytes leaves the stream failed. The next line then
  // passes an empty view, which elf_identity refuses.
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  auto running = elf_identity(in ? std::string_view(header) : std::string_view());
  if (!running) return refused("this program's own type cannot be read from " + reference.string());
  if (!offered->same_machine(*running))
    return refused(fmt::format("the package is a program for another machine ({}; this one is {})",
                               offered->describe(), running->describe()));
  if (offered->type != ET_EXEC && offered->type != ET_DYN)
    return refused("the package is not a program that can run but " + type_name(offered->type));
  // Both bounds are allowed sizes. The size comes last, so a short file of the wrong kind is
  // reported by its kind.
  if (package.size() < MIN_PROGRAM_SIZE || package.size() > MAX_PROGRAM_SIZE)
    return refused(fmt::format("the package's size ({} bytes) is not that of a Quirn program ({} to {} bytes)",
                               package.size(), MIN_PROGRAM_SIZE, MAX_PROGRAM_SIZE));
  return {};
}

size_t remove_leftover_update_files(const fs::path& program) {
  const std::string prefix = temp_prefix(program);
  size_t removed = 0;
  std::error_code ec;
  // With the error code, a folder that cannot be listed ends the loop instead of throwing, and the
  // count so far is returned.
  for (fs::directory_iterator it(program.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // For a program "quirn", ".quirn.update-a1B2c3" matches, while ".quirn.update-notes.txt" is
    // too long and stays.
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;  // mkostemp's six characters
    // symlink_status does not follow links, so a link with a matching name is skipped.
    if (it->symlink_status(ec).type() != fs::file_type::regular) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::expected<void, UpdateError> check_program_replaceable(const fs::path& program) {
  mode_t mode = 0;
  // The probe's destructor deletes the file again on return; the program itself is not opened or
  // changed.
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
    // write may take only part of the bytes, so done moves on by what was taken. An interrupted
    // call is repeated, and a return of 0 is reported as EIO to keep the loop from running
    // forever.
    ssize_t n = ::write(temp.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(install_error("cannot write " + temp.path(), n < 0 ? errno : EIO));
    done += static_cast<size_t>(n);
  }
  // mkostemp creates the file readable and writable by its owner only, so without this step the
  // new program could not be executed.
  if (::fchmod(temp.fd(), mode) != 0)
    return std::unexpected(install_error("cannot set the mode of " + temp.path(), errno));
  // The data must be on disk before the rename. Otherwise a crash could leave the program's name
  // on a file with missing contents.
  if (::fsync(temp.fd()) != 0) return std::unexpected(install_error("cannot flush " + temp.path(), errno));
  if (int err = temp.close()) return std::unexpected(install_error("cannot close " + temp.path(), err));
  if (::rename(temp.path().c_str(), program.c_str()) != 0) {
    // Saved at once, because later calls may change errno.
    int err = errno;
    if (denied(err)) return std::unexpected(not_writable(program, err));
    return std::unexpected(install_error("cannot rename " + temp.path() + " to " + program.string(), err));
  }
  temp.keep();  // the name is the program's now
  // The rename itself reaches the disk with the folder.
  int dir = ::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is not reported: the new program already has the name, and an error would tell
  // the caller that the old one is still in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace quirn
