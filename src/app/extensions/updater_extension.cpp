#include "app/extensions/updater_extension.h"

#include "lib/command_registry.h"
#include "services/update/updater.h"
#include "state/app_state.h"

namespace quirn {

void register_updater_extension(CommandRegistry& r, std::shared_ptr<Updater> updater) {
  auto progress = [](CommandContext& c) { return progress_events(c.state.platform.shell.get(), UPDATE_PROGRESS_EVENT); };
  r.add<>("plugin:updater|check", CommandKind::Async, {}, [updater](CommandContext&) -> Reply {
    auto found = updater->check();
    if (!found) return std::unexpected(found.error().display());
    if (!*found) return Json();
    return (*found)->to_json();
  });
  r.add<int64_t>("plugin:updater|download", CommandKind::Async, {"rid"},
                 [updater, progress](CommandContext& c, int64_t rid) -> Reply {
                   return reply_from(updater->download(rid, progress(c)));
                 });
  r.add<int64_t>("plugin:updater|install", CommandKind::Async, {"rid"},
                 [updater](CommandContext&, int64_t rid) -> Reply { return reply_from(updater->install(rid)); });
  r.add<int64_t>("plugin:updater|download_and_install", CommandKind::Async, {"rid"},
                 [updater, progress](CommandContext& c, int64_t rid) -> Reply {
                   return reply_from(updater->download_and_install(rid, progress(c)));
                 });
}

}  // namespace quirn
