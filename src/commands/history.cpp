#include "commands/history.h"

#include "lib/command_registry.h"
#include "services/profile/profile_rebuild.h"
#include "state/app_state.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::history";
constexpr int64_t HISTORY_REPLY_LIMIT = 50;
constexpr const char* DEFAULT_MODE = "transcribe";

}  // namespace

void register_history_commands(CommandRegistry& r) {
  r.add<>("get_transcription_history", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: get_transcription_history");
    return reply_from(c.state.db->get_history(HISTORY_REPLY_LIMIT));
  });

  r.add<std::string, std::string, int64_t, int64_t, std::optional<std::string>>(
      "add_transcription", CommandKind::Async, {"id", "text", "timestamp", "duration", "mode"},
      [](CommandContext& c, std::string id, std::string text, int64_t timestamp, int64_t duration,
         std::optional<std::string> mode) -> Reply {
        log_command(TARGET, "Command: add_transcription (id: {})", id);
        auto record = c.state.db->add_transcription(id, text, timestamp, duration, mode.value_or(DEFAULT_MODE));
        if (record) rebuild_profile_if_needed(*c.state.db, HISTORY_PROFILE_REBUILD);
        return reply_from(std::move(record));
      });

  r.add<std::string>("delete_transcription", CommandKind::Async, {"id"},
                     [](CommandContext& c, std::string id) -> Reply {
                       log_command(TARGET, "Command: delete_transcription (id: {})", id);
                       auto deleted = c.state.db->delete_transcription(id);
                       if (deleted && *deleted) rebuild_profile_if_needed(*c.state.db, HISTORY_PROFILE_REBUILD);
                       return reply_from(std::move(deleted));
                     });

  r.add<int64_t>("delete_history_since", CommandKind::Async, {"sinceTimestamp"},
                 [](CommandContext& c, int64_t since) -> Reply {
                   log_command(TARGET, "Command: delete_history_since (since: {})", since);
                   auto deleted = c.state.db->delete_history_since(since);
                   if (deleted && *deleted > 0) rebuild_profile_if_needed(*c.state.db, HISTORY_PROFILE_REBUILD);
                   return reply_from(std::move(deleted));
                 });

  r.add<>("clear_transcription_history", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: clear_transcription_history");
    auto deleted = c.state.db->clear_history();
    // An empty profile with count 0 makes the next stored entry rebuild it.
    // The history is already gone, so a failed reset does not fail the call,
    // but it must not pass unseen: the old profile would outlive its history.
    if (deleted) {
      if (auto reset = c.state.db->save_user_profile("", 0); !reset)
        QLOG_WARN(TARGET, "Failed to reset user profile: {}", reset.error().display());
    }
    return reply_from(std::move(deleted));
  });
}

}  // namespace quirn
