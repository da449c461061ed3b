#include "commands/history.h"

#include "core/try.h"
#include "dispatch/command_registry.h"
#include "services/profile/profile_rebuild.h"
#include "state/app_state.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::history";
constexpr int64_t HISTORY_REPLY_LIMIT = 50;
constexpr const char* DEFAULT_MODE = "transcribe";

}  // namespace

void register_history_commands(CommandRegistry& r) {
  // What the page shows about the store: the text of a damaged file that was
  // moved aside (or could not be repaired), at start-up or while running, or
  // null. The page asks at start and again at each DATABASE_NOTICE_EVENT.
  // Once given, it is not given again by the next start.
  r.add<>("get_database_notice", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: get_database_notice");
    const auto notice = c.state.db->take_notice();
    return notice ? Json(*notice) : Json();
  });

  // Whether the store is only read (a damaged file that could not be
  // repaired): then every change fails, and the page says so for as long as
  // it lasts. {"readOnly": bool}
  r.add<>("get_database_state", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: get_database_state");
    return Json{{"readOnly", c.state.db->read_only()}};
  });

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
                   // The profile rule runs in the deletion's transaction: a profile is never left
                   // built from entries that are gone.
                   auto& db = *c.state.db;
                   return reply_from(db.transaction<int32_t>([&]() -> DatabaseService::Result<int32_t> {
                     QUIRN_TRY(int32_t deleted, db.delete_history_since(since));
                     if (deleted > 0) rebuild_profile_if_needed(db, HISTORY_PROFILE_REBUILD);
                     return deleted;
                   }));
                 });

  r.add<>("clear_transcription_history", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: clear_transcription_history");
    // One transaction: the history and the profile built from it go together or
    // not at all. An empty profile with count 0 makes the next stored entry
    // rebuild it.
    auto& db = *c.state.db;
    return reply_from(db.transaction<int32_t>([&]() -> DatabaseService::Result<int32_t> {
      QUIRN_TRY(int32_t deleted, db.clear_history());
      QUIRN_CHECK(db.save_user_profile("", 0));
      return deleted;
    }));
  });
}

}  // namespace quirn
