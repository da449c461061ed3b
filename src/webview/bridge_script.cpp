#include "webview/bridge_script.h"

namespace quirn {

namespace {

// The carrier posts to the message handler BRIDGE_MESSAGE_HANDLER ("quirn"),
// looked up once at document start: a page script that replaces window.webkit
// later cannot take the requests.
constexpr std::string_view CARRIER = R"JS((function () {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quirn;
  return function (text) { handler.postMessage(text); };
})())JS";

}  // namespace

std::string_view bridge_user_script() {
  static const std::string SCRIPT = std::string(page_bridge_source()) + "(" + std::string(CARRIER) + ");\n";
  return SCRIPT;
}

std::string receive_call(const Json& line) {
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  return "window.__QUIRN__ && window.__QUIRN__.receive(" + Json(text).dump(-1, ' ', true) + ");";
}

}  // namespace quirn
