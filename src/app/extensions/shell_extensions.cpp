#include "app/extensions/shell_extensions.h"

#include "app/extensions/opener_extension.h"
#include "app/extensions/permissions_extension.h"
#include "app/extensions/process_extension.h"
#include "app/extensions/updater_extension.h"
#include "app/update_settings.h"
#include "core/log.h"
#include "platform/linux/exec_relauncher.h"
#include "services/update/program_file.h"

namespace quirn {

std::expected<ShellExtensions, std::string> linux_shell_extensions(std::shared_ptr<HttpClient> http,
                                                                   std::shared_ptr<ProgramLauncher> launcher) {
  auto relauncher = ExecRelauncher::for_this_process();
  if (!relauncher) return std::unexpected(relauncher.error());
  // A replacement cut short (the process was killed while writing) leaves
  // its temporary file behind; it is removed at the next start.
  if (size_t removed = remove_leftover_update_files(relauncher->program()))
    QLOG_INFO("quirn_lib::services::updater", "Removed {} unfinished update file(s) beside {}", removed,
              relauncher->program().string());
  ShellExtensions out;
  out.updater = std::make_shared<Updater>(app_updater_config(relauncher->program()), std::move(http));
  out.launcher = std::move(launcher);
  out.relauncher = std::make_shared<ExecRelauncher>(std::move(*relauncher));
  return out;
}

void register_shell_extensions(CommandRegistry& registry, const ShellExtensions& extensions) {
  register_updater_extension(registry, extensions.updater);
  register_opener_extension(registry, extensions.launcher);
  register_process_extension(registry, extensions.relauncher);
  register_permissions_extension(registry);
}

}  // namespace quirn
