/*
 * Looks commands up by name and runs them, answering through the request's respond callback. Sync
 * commands run on the calling thread, so their reply is given before invoke_handler returns; the
 * others are posted to the runtime's task executor and reply from there. Both paths go through
 * run, which turns exceptions into error replies.
 */
#include "lib/command_registry.h"

#include <exception>

#include "lib/app_runtime.h"

namespace quirn {

std::optional<CommandKind> CommandRegistry::kind_of(const std::string& name) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  return it->second.kind;
}

Reply CommandRegistry::run(const Entry& entry, CommandContext& ctx, const Json& args, const std::string& name) {
  // Nothing a command does may escape into the shell or a worker thread.
  try {
    return entry.handler(ctx, args);
  } catch (const std::exception& e) {
    QLOG_ERROR("quirn_lib::commands", "Command {} failed: {}", name, e.what());
    return std::unexpected(std::string("Internal error: ") + e.what());
  } catch (...) {
    QLOG_ERROR("quirn_lib::commands", "Command {} failed with an unknown error", name);
    return std::unexpected(std::string("Internal error"));
  }
}

void CommandRegistry::invoke_handler(CommandRequest request) {
  auto it = commands_.find(request.name);
  if (it == commands_.end()) {
    request.respond(std::unexpected("Unknown command: " + request.name));
    return;
  }
  // A posted task keeps this pointer and the registry's own, so both the entry and the registry
  // must stay in place until it has run.
  const Entry* entry = &it->second;
  if (entry->kind == CommandKind::Sync) {
    CommandContext ctx{state_, runtime_, request.window};
    request.respond(run(*entry, ctx, request.args, request.name));
    return;
  }
  // The request moves into the task because the caller's copy ends with this call; mutable lets
  // the handler's context and respond use it as non-const.
  runtime_.tasks().post([this, entry, request = std::move(request)]() mutable {
    CommandContext ctx{state_, runtime_, request.window};
    request.respond(run(*entry, ctx, request.args, request.name));
  });
}

}  // namespace quirn
