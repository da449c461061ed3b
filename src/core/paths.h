// The per-user data folder: $XDG_DATA_HOME/quirn, else ~/.local/share/quirn.
// It holds quirn.db and the models/ folder.
#pragma once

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
// (0700) since it holds the user's dictation history.
std::optional<std::string> create_private_dir(const std::filesystem::path& dir);

// An "os error" text in the form the rest of the system prints:
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace quirn
