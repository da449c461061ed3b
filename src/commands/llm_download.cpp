#include "commands/llm_download.h"

#include <memory>
#include <vector>

#include "core/thread_annotations.h"
#include "dispatch/app_runtime.h"
#include "dispatch/command_registry.h"
#include "services/cleanup/llm_model_download.h"
#include "state/app_state.h"

namespace quirn {
namespace {

// The callers of a download that is running. Further calls join it instead of
// each holding a slow-lane worker while it waits for the file's lock.
struct SharedDownload {
  Mutex mutex;
  bool running GUARDED_BY(mutex) = false;
  std::vector<Responder> waiting GUARDED_BY(mutex);
};

}  // namespace

void register_llm_download_commands(CommandRegistry& r) {
  auto shared = std::make_shared<SharedDownload>();
  r.add_deferred<>(
      "download_llm_model", {},
      [shared](CommandContext& c, Responder respond) {
        log_command("quirn_lib::commands::llm", "Command: download_llm_model");
        {
          MutexLock lock(shared->mutex);
          shared->waiting.push_back(std::move(respond));
          if (shared->running) return;
          shared->running = true;
        }
        AppState& state = c.state;
        c.runtime.slow_lane().post([shared, &state] {
          auto path = download_llm_model(*state.downloader, state.models->hub(), state.models->models_dir(),
                                         state.platform.shell.get());
          Reply reply = path ? Reply(Json()) : Reply(std::unexpected(path.error().display()));
          std::vector<Responder> answer;
          {
            MutexLock lock(shared->mutex);
            answer.swap(shared->waiting);
            shared->running = false;
          }
          for (const auto& waiter : answer) waiter(reply);
        });
      },
      Lane::Slow);
}

}  // namespace quirn
