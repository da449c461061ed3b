#include "commands/llm_download.h"

#include "lib/command_registry.h"
#include "services/cleanup/llm_model_download.h"
#include "state/app_state.h"

namespace quirn {

void register_llm_download_commands(CommandRegistry& r) {
  r.add<>(
      "download_llm_model", CommandKind::Async, {},
      [](CommandContext& c) -> Reply {
        log_command("quirn_lib::commands::llm", "Command: download_llm_model");
        auto path = download_llm_model(*c.state.downloader, c.state.models->hub(), c.state.models->models_dir(),
                                       c.state.platform.shell.get());
        if (!path) return std::unexpected(path.error().display());
        return Json();
      },
      Lane::Slow);
}

}  // namespace quirn
