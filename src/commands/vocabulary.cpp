#include "commands/vocabulary.h"

#include "dispatch/command_registry.h"
#include "state/app_state.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::commands::vocabulary";
}

void register_vocabulary_commands(CommandRegistry& r) {
  r.add<>("get_vocabulary", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: get_vocabulary");
    return reply_from(c.state.db->get_vocabulary());
  });
  r.add<std::string>("add_vocabulary_word", CommandKind::Sync, {"word"},
                     [](CommandContext& c, std::string word) -> Reply {
                       log_command(TARGET, "Command: add_vocabulary_word ({})", word);
                       return reply_from(c.state.db->add_vocabulary_word(word));
                     });
  r.add<int64_t>("remove_vocabulary_word", CommandKind::Sync, {"id"}, [](CommandContext& c, int64_t id) -> Reply {
    log_command(TARGET, "Command: remove_vocabulary_word (id: {})", id);
    return reply_from(c.state.db->remove_vocabulary_word(id));
  });
  r.add<>("clear_vocabulary", CommandKind::Sync, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: clear_vocabulary");
    return reply_from(c.state.db->clear_vocabulary());
  });
}

}  // namespace quirn
