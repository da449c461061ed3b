// Model files that fail to load: one whose bytes are not the ones the
// download verified (a disk fault, an edit, a copy cut short and padded) is
// moved aside, so that the next use downloads it again instead of failing to
// load it for ever.
#pragma once

#include <filesystem>
#include <string_view>

namespace quirn {

// The sentence added to a load error when the file was moved aside.
inline constexpr const char* DAMAGED_MODEL_NOTE =
    " (the model file was damaged and has been moved aside; it will be downloaded again)";

// Called after `path` failed to load. When its SHA-256 is not `sha256`,
// renames it to "<name>.damaged" (replacing an older one) and returns true.
// A file that matches (the fault is elsewhere), is missing or cannot be read
// stays where it is: false. Logs a WARN line with `log_target`.
bool set_aside_if_damaged(const std::filesystem::path& path, std::string_view sha256, std::string_view log_target);

}  // namespace quirn
