// When the speaking-style profile is rewritten from the history.
//
// The profile row remembers the history count it was built from. It is
// current while that count is at least 1 and the history has grown by fewer
// than PROFILE_REBUILD_GROWTH entries since; otherwise (no profile, a profile
// saved with count 0, or enough growth) it is rebuilt from every history text
// and saved with the history count read first. A profile saved empty because
// the history was too short counts as saved. After deletions the history
// count may fall below the stored count; nothing is rebuilt then until the
// history reaches the stored count plus PROFILE_REBUILD_GROWTH.
//
// The dictation run and the history commands share this rule and differ only
// in how they log its failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/log.h"

namespace quirn {

class DatabaseService;

inline constexpr int64_t PROFILE_REBUILD_GROWTH = 10;

struct ProfileRebuildLogging {
  std::string_view target;
  // Level of "Failed to get history count ..." and "Failed to get
  // transcription texts ..."; none: the failure is silent.
  std::optional<log::Level> read_failure_level;
  // Level of "Failed to save user profile: {}".
  log::Level save_failure_level;
};

// After a dictation: failed reads are silent, a failed save is a WARN.
inline constexpr ProfileRebuildLogging DICTATION_PROFILE_REBUILD{"quirn_lib::services::recording_controller",
                                                                 std::nullopt, log::Level::Warn};
// After a history command: every failure is logged at INFO.
inline constexpr ProfileRebuildLogging HISTORY_PROFILE_REBUILD{"quirn_lib::commands::history", log::Level::Info,
                                                               log::Level::Info};

// Applies the rule above. Never fails: store errors end the check and are
// logged as `logging` says. Returns true when a profile was saved. Each store
// call takes the store's lock on its own; no lock spans the check.
bool rebuild_profile_if_needed(DatabaseService& db, const ProfileRebuildLogging& logging);

}  // namespace quirn
