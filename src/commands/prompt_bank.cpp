#include "commands/prompt_bank.h"

#include "dispatch/command_registry.h"
#include "state/app_state.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::commands::prompt_bank";
}

void register_prompt_bank_commands(CommandRegistry& r) {
  r.add<std::string, std::string, std::string>("add_prompt", CommandKind::Sync, {"title", "content", "tags"},
                                               [](CommandContext& c, std::string title, std::string content,
                                                  std::string tags) -> Reply {
                                                 log_command(TARGET, "Command: add_prompt ({})", title);
                                                 return reply_from(c.state.db->add_prompt(title, content, tags));
                                               });
  r.add<>("get_prompts", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: get_prompts");
    return reply_from(c.state.db->get_prompts());
  });
  r.add<int64_t, std::string, std::string, std::string>(
      "update_prompt", CommandKind::Sync, {"id", "title", "content", "tags"},
      [](CommandContext& c, int64_t id, std::string title, std::string content, std::string tags) -> Reply {
        log_command(TARGET, "Command: update_prompt (id: {})", id);
        return reply_from(c.state.db->update_prompt(id, title, content, tags));
      });
  r.add<int64_t>("delete_prompt", CommandKind::Sync, {"id"}, [](CommandContext& c, int64_t id) -> Reply {
    log_command(TARGET, "Command: delete_prompt (id: {})", id);
    return reply_from(c.state.db->delete_prompt(id));
  });
  r.add<int64_t>("toggle_pin_prompt", CommandKind::Sync, {"id"}, [](CommandContext& c, int64_t id) -> Reply {
    log_command(TARGET, "Command: toggle_pin_prompt (id: {})", id);
    return reply_from(c.state.db->toggle_pin_prompt(id));
  });
}

}  // namespace quirn
