#include "commands/shortcuts.h"

#include "dispatch/command_registry.h"
#include "state/app_state.h"

namespace quirn {

void register_shortcut_commands(CommandRegistry& r) {
  using Text = std::optional<std::string>;
  r.add<>("get_shortcuts", CommandKind::Async, {},
          [](CommandContext& c) -> Reply { return reply_from(c.state.shortcuts->get_shortcuts()); });
  r.add<>("get_current_shortcut", CommandKind::Async, {},
          [](CommandContext& c) -> Reply { return Json(c.state.shortcuts->get_current_shortcut()); });
  r.add<std::string, Text>("add_shortcut", CommandKind::Async, {"shortcutStr", "mode"},
                           [](CommandContext& c, std::string text, Text mode) -> Reply {
                             return reply_from(c.state.shortcuts->add_shortcut(text, mode));
                           });
  r.add<std::string>("register_shortcut", CommandKind::Async, {"shortcutStr"},
                     [](CommandContext& c, std::string text) -> Reply {
                       auto added = c.state.shortcuts->add_shortcut(text, std::nullopt);
                       if (!added) return std::unexpected(added.error());
                       return Json();
                     });
  r.add<int64_t, std::string, Text>("update_shortcut", CommandKind::Async, {"id", "shortcutStr", "mode"},
                                    [](CommandContext& c, int64_t id, std::string text, Text mode) -> Reply {
                                      return reply_from(c.state.shortcuts->update_shortcut(id, text, mode));
                                    });
  r.add<int64_t>("remove_shortcut", CommandKind::Async, {"id"}, [](CommandContext& c, int64_t id) -> Reply {
    return reply_from(c.state.shortcuts->remove_shortcut(id));
  });
  r.add<>("get_shortcut_problems", CommandKind::Async, {},
          [](CommandContext& c) -> Reply { return reply_from(c.state.shortcuts->get_shortcut_problems()); });
  r.add<>("init_global_shortcuts", CommandKind::Async, {},
          [](CommandContext& c) -> Reply { return reply_from(c.state.shortcuts->init_global_shortcuts()); });
}

}  // namespace quirn
