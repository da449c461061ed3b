// Replacing Quirn's own program file with a verified new version, atomically:
// the bytes go to a temporary file in the same folder, which gets the old
// file's mode, is flushed to disk and then renamed over the old name, so the
// name holds either the whole old program or the whole new one, never a mix.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "services/update/update_error.h"

namespace quirn {

// The sizes a Quirn program can have: the stripped program is about 8 MiB,
// a build with its debugging information a few times that.
constexpr uint64_t MIN_PROGRAM_SIZE = 1024 * 1024;
constexpr uint64_t MAX_PROGRAM_SIZE = 512ull * 1024 * 1024;

// Nothing when `package` is a program that runs here: an ELF executable
// (ET_EXEC, or ET_DYN as position-independent programs are) of the same class
// (32 or 64-bit), byte order and machine as the program file `reference` (the
// running one by default), MIN_PROGRAM_SIZE to MAX_PROGRAM_SIZE bytes long;
// else the Package refusal saying which of these it is not.
std::expected<void, UpdateError> check_program_package(std::string_view package,
                                                       const std::filesystem::path& reference = "/proc/self/exe");

// Removes the temporary files a replacement that never finished (the process
// was killed while writing) left beside `program`; returns how many.
size_t remove_leftover_update_files(const std::filesystem::path& program);

// Whether this user may replace `program` (a file may be created in its
// folder). NotWritable says how a system-wide installation is updated instead.
std::expected<void, UpdateError> check_program_replaceable(const std::filesystem::path& program);

// Puts `bytes` in place of `program`, keeping its permission bits. Any
// failure removes the temporary file and leaves `program` untouched.
std::expected<void, UpdateError> replace_program_file(const std::filesystem::path& program, std::string_view bytes);

}  // namespace quirn
