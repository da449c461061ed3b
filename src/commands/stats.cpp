#include "commands/stats.h"

#include "dispatch/command_registry.h"
#include "state/app_state.h"

namespace quirn {

void register_stats_commands(CommandRegistry& r) {
  r.add<>("get_usage_stats", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command("quirn_lib::commands::stats", "Command: get_usage_stats");
    return reply_from(c.state.db->get_usage_stats());
  });
}

}  // namespace quirn
