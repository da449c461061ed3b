/*
 * Registers the restart operation, which asks the relauncher to replace the process; a page gets
 * an answer only when that call returns, with its error text if it failed.
 */
#include "app/extensions/process_extension.h"

#include "dispatch/command_registry.h"
#include "platform/relauncher.h"

namespace quirn {

void register_process_extension(CommandRegistry& r, std::shared_ptr<Relauncher> relauncher) {
  r.add<>("plugin:process|restart", CommandKind::Async, {}, [relauncher](CommandContext&) -> Reply {
    QLOG_INFO("quirn_lib::extensions::process", "Restarting Quirn");
    auto restarted = relauncher->relaunch();  // returns only when it failed (or in tests)
    if (!restarted) return std::unexpected(restarted.error());
    return Json();
  });
}

}  // namespace quirn
