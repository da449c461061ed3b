#include "app/page_bridge.h"

#include "core/log.h"
#include "dispatch/command_registry.h"
#include "dispatch/request_line.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::bridge";
}  // namespace

PageBridge::PageBridge(CommandRegistry& registry, Executor& command_thread, AccessCheck check, PageDelivery deliver,
                       std::vector<std::string> windows)
    : registry_(registry),
      command_thread_(command_thread),
      check_(std::move(check)),
      deliver_(std::move(deliver)),
      windows_(std::move(windows)) {}

void PageBridge::handle_message(std::string text, const std::string& window, const std::string& origin) {
  if (origin != PAGE_ORIGIN) {
    QLOG_WARN(TARGET, "Request from window {} at origin {:?} ignored", window, shown(origin));
    return;
  }
  // Reading a request takes time in its length (up to MAX_REQUEST_BYTES):
  // the caller's thread only hands it on.
  command_thread_.post([this, text = std::move(text), window, origin] {
    auto request = read_request_line(text);
    if (!request) {
      deliver_(window, error_line(request.error().id, request.error().text));
      return;
    }
    if (auto refused = check_(request->cmd, window, origin)) {
      QLOG_WARN(TARGET, "Request {} from window {} refused: {}", shown(request->cmd), window, *refused);
      deliver_(window, error_line(request->id, *refused));
      return;
    }
    CommandRequest call;
    call.name = std::move(request->cmd);
    call.args = std::move(request->args);
    call.window = window;
    call.respond = [this, window, id = std::move(request->id)](Reply reply) {
      deliver_(window, reply_line(id, reply));
    };
    registry_.invoke_handler(std::move(call));  // answers an unknown name itself
  });
}

void PageBridge::emit(const std::string& event, const Json& payload) {
  Json line = event_line(event, payload);
  for (const auto& window : windows_) deliver_(window, line);
}

}  // namespace quirn
