#include "app/extensions/updater_extension.h"

#include "dispatch/command_registry.h"
#include "services/update/updater.h"
#include "state/app_state.h"

namespace quirn {
namespace {

// The named update, else the one the latest check found.
std::expected<int64_t, std::string> which(Updater& updater, std::optional<int64_t> rid) {
  if (rid) return *rid;
  if (auto latest = updater.latest_update()) return *latest;
  return std::unexpected(std::string("No update is known: check for updates first"));
}

}  // namespace

// Every operation waits on the network or the disk: they run on the slow lane.
void register_updater_extension(CommandRegistry& r, std::shared_ptr<Updater> updater) {
  auto progress = [](CommandContext& c) {
    return progress_events(c.state.platform.shell.get(), UPDATE_PROGRESS_EVENT);
  };
  r.add<>(
      "plugin:updater|check", CommandKind::Async, {},
      [updater](CommandContext&) -> Reply {
        auto found = updater->check();
        if (!found) return std::unexpected(found.error().display());
        if (!*found) return Json();
        return (*found)->to_json();
      },
      Lane::Slow);
  r.add<std::optional<int64_t>>(
      "plugin:updater|download", CommandKind::Async, {"rid"},
      [updater, progress](CommandContext& c, std::optional<int64_t> rid) -> Reply {
        auto id = which(*updater, rid);
        if (!id) return std::unexpected(id.error());
        return reply_from(updater->download(*id, progress(c)));
      },
      Lane::Slow);
  r.add<std::optional<int64_t>>(
      "plugin:updater|install", CommandKind::Async, {"rid"},
      [updater](CommandContext&, std::optional<int64_t> rid) -> Reply {
        auto id = which(*updater, rid);
        if (!id) return std::unexpected(id.error());
        return reply_from(updater->install(*id));
      },
      Lane::Slow);
  r.add<std::optional<int64_t>>(
      "plugin:updater|download_and_install", CommandKind::Async, {"rid"},
      [updater, progress](CommandContext& c, std::optional<int64_t> rid) -> Reply {
        auto id = which(*updater, rid);
        if (!id) return std::unexpected(id.error());
        return reply_from(updater->download_and_install(*id, progress(c)));
      },
      Lane::Slow);
}

}  // namespace quirn
