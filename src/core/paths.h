// The per-user data folder: $XDG_DATA_HOME/quirn, else ~/.local/share/quirn.
// It holds quirn.db and the models/ folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quirn {

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// Reads the real process environment.
std::optional<std::string> process_env(const char* name);

// The data folder, or nothing when neither XDG_DATA_HOME nor HOME gives an
// absolute path. Nothing is created here.
std::optional<std::filesystem::path> resolve_data_dir(const EnvLookup& env = process_env);

// Creates `dir` and missing parents; the last component is made private
// (0700) since it holds the user's dictation history, the parents it creates
// 0755 whatever the umask. An existing folder of ours with a wider mode is
// narrowed to 0700 (tighten_mode).
std::optional<std::string> create_private_dir(const std::filesystem::path& dir);

// Clears the mode bits of `path` outside `allowed`, when it belongs to this
// user and is no symbolic link; never adds one, so a file the user made read-only
// stays read-only. Failures are ignored: the mode is a precaution.
void tighten_mode(const std::filesystem::path& path, mode_t allowed);

// An "os error" text in the form the rest of the system prints:
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace quirn
