#include "commands/profile.h"

#include "dispatch/command_registry.h"
#include "services/profile/user_profile.h"
#include "state/app_state.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::commands::profile";
}

void register_profile_commands(CommandRegistry& r) {
  r.add<>("get_user_profile", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: get_user_profile");
    return reply_from(c.state.db->get_user_profile());
  });
  r.add<std::string>("update_user_profile", CommandKind::Sync, {"text"},
                     [](CommandContext& c, std::string text) -> Reply {
                       log_command(TARGET, "Command: update_user_profile");
                       // Keeping the stored count means a hand edit does not move the next
                       // rebuild from the history.
                       int64_t count = c.state.db->get_profile_transcription_count().value_or(0);
                       return reply_from(c.state.db->save_user_profile(text, count));
                     });
  r.add<>("clear_user_profile", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: clear_user_profile");
    return reply_from(c.state.db->save_user_profile("", 0));
  });
  r.add<>("regenerate_user_profile", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: regenerate_user_profile");
    auto texts = c.state.db->get_all_transcription_texts();
    if (!texts) return std::unexpected(texts.error().display());
    auto profile = user_profile::build_profile(*texts);
    // An empty profile is saved with count 0 so the next history change
    // rebuilds it.
    auto count = profile.empty() ? 0 : static_cast<int64_t>(texts->size());
    if (auto saved = c.state.db->save_user_profile(profile, count); !saved)
      return std::unexpected(saved.error().display());
    return profile.empty() ? Json() : Json(profile);
  });
}

}  // namespace quirn
