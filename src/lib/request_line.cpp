/*
 * Turns request text into a RequestLine and builds the JSON objects for replies and events.
 */
#include "lib/request_line.h"

namespace quirn {

std::expected<RequestLine, RequestLineError> read_request_line(std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
  auto request = Json::parse(text, nullptr, false);
  if (request.is_discarded()) return std::unexpected(RequestLineError{nullptr, "Invalid JSON request"});
  // Read before "cmd" is checked, so {"id": 7} without a command is still refused under id 7.
  Json id = request.is_object() && request.contains("id") ? request["id"] : Json();
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
    return std::unexpected(
        RequestLineError{std::move(id), "Invalid request: expected an object with a \"cmd\" text"});
  RequestLine line;
  line.id = std::move(id);
  line.cmd = request["cmd"].get<std::string>();
  // Without "args" the default empty object stays; an explicit null replaces it.
  if (request.contains("args")) line.args = std::move(request["args"]);
  return line;
}

Json reply_line(const Json& id, const std::expected<Json, std::string>& reply) {
  return reply ? Json{{"id", id}, {"ok", *reply}} : error_line(id, reply.error());
}

Json error_line(const Json& id, const std::string& text) { return Json{{"id", id}, {"error", text}}; }

Json event_line(const std::string& event, const Json& payload) {
  return Json{{"event", event}, {"payload", payload}};
}

}  // namespace quirn
