#include "services/profile/profile_rebuild.h"

#include "services/profile/user_profile.h"
#include "services/store/database_service.h"

namespace quirn {
namespace {

void log_read_failure(const ProfileRebuildLogging& logging, std::string message) {
  if (logging.read_failure_level) log::write(*logging.read_failure_level, logging.target, std::move(message));
}

}  // namespace

bool rebuild_profile_if_needed(DatabaseService& db, const ProfileRebuildLogging& logging) {
  auto count = db.get_history_count();
  if (!count) {
    log_read_failure(logging, "Failed to get history count for profile rebuild: " + count.error().display());
    return false;
  }
  int64_t saved = db.get_profile_transcription_count().value_or(0);
  if (saved >= 1 && *count - saved < PROFILE_REBUILD_GROWTH) return false;

  auto texts = db.get_all_transcription_texts();
  if (!texts) {
    log_read_failure(logging, "Failed to get transcription texts for profile rebuild: " + texts.error().display());
    return false;
  }
  auto profile = user_profile::build_profile(*texts);
  if (auto saved_profile = db.save_user_profile(profile, *count); !saved_profile) {
    log::write(logging.save_failure_level, logging.target,
               "Failed to save user profile: " + saved_profile.error().display());
    return false;
  }
  return true;
}

}  // namespace quirn
