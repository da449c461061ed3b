/*
 * Looks up a request's command by name and runs its handler, either in place or as a task on the
 * executor of its lane. Both paths go through `run`, which turns exceptions into error replies,
 * and answer through a `Responder`, whose shared state lets only the first reply reach the caller.
 */
#include "dispatch/command_registry.h"

#include <atomic>
#include <exception>

#include "dispatch/app_runtime.h"

namespace quirn {

std::optional<CommandKind> CommandRegistry::kind_of(const std::string& name) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  return it->second.kind;
}

std::optional<Lane> CommandRegistry::lane_of(const std::string& name) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  // For a Sync command this is only the recorded value; `invoke_handler` does not read it.
  return it->second.lane;
}

struct Responder::State {
  explicit State(std::function<void(Reply)> r) : respond(std::move(r)) {}
  ~State() {
    // Runs when the last `Responder` copy is gone, so a command that never answered is answered
    // here.
    if (answered.exchange(true)) return;
    // An exception leaving a destructor would end the program.
    try {
      respond(std::unexpected(std::string("Cancelled: the app is shutting down")));
    } catch (...) {
    }
  }
  std::function<void(Reply)> respond;
  std::atomic<bool> answered{false};
};

Responder::Responder(std::function<void(Reply)> respond) : state_(std::make_shared<State>(std::move(respond))) {}

void Responder::operator()(Reply reply) const {
  // The atomic exchange lets one of several racing threads through. The flag is set before the
  // callback runs, so a callback that throws is not called again by the handlers in `run`.
  if (!state_->answered.exchange(true)) state_->respond(std::move(reply));
}

void CommandRegistry::run(const Entry& entry, CommandContext& ctx, const Json& args, const std::string& name,
                          const Responder& respond) {
  // Nothing a command does may escape into the shell or a worker thread.
  try {
    entry.handler(ctx, args, respond);
  } catch (const std::exception& e) {
    QLOG_ERROR("quirn_lib::commands", "Command {} failed: {}", name, e.what());
    // Ignored if the command had already answered before it threw.
    respond(std::unexpected(std::string("Internal error: ") + e.what()));
  } catch (...) {
    QLOG_ERROR("quirn_lib::commands", "Command {} failed with an unknown error", name);
    respond(std::unexpected(std::string("Internal error")));
  }
}

void CommandRegistry::invoke_handler(CommandRequest request) {
  auto it = commands_.find(request.name);
  if (it == commands_.end()) {
    request.respond(std::unexpected("Unknown command: " + request.name));
    return;
  }
  // Map nodes stay in place when others are added, so a posted task can keep this pointer.
  const Entry* entry = &it->second;
  if (entry->kind == CommandKind::Sync) {
    CommandContext ctx{state_, runtime_, request.window};
    run(*entry, ctx, request.args, request.name, Responder(std::move(request.respond)));
    return;
  }
  Executor& lane = entry->lane == Lane::Slow       ? runtime_.slow_lane()
                   : entry->lane == Lane::Delivery ? runtime_.delivery_lane()
                   : entry->lane == Lane::Keyring  ? runtime_.keyring_lane()
                                                   : runtime_.tasks();
  lane.post([this, entry, request = std::move(request)]() mutable {
    // Lives only as long as this task, so a deferred body must not keep a reference to it for
    // later steps.
    CommandContext ctx{state_, runtime_, request.window};
    run(*entry, ctx, request.args, request.name, Responder(std::move(request.respond)));
  });
}

}  // namespace quirn
