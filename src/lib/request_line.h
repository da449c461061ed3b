// The wire form every host shares: one JSON object per request, one per reply
// or event. The headless host reads requests from lines of standard input; the
// app's page bridge reads them from the page's script messages.
//
//   request: {"id": 1, "cmd": "add_vocabulary_word", "args": {"word": "Zebra"}}
//   reply:   {"id": 1, "ok": <result>}  or  {"id": 1, "error": "<text>"}
//   event:   {"event": "recording-state-changed", "payload": {...}}
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quirn {

struct RequestLine {
  Json id;  // any JSON value the caller chose; null when absent
  std::string cmd;
  Json args = Json::object();
};

// Why a request could not be read, with the id to answer it under (null when
// none could be read).
struct RequestLineError {
  Json id;
  std::string text;
};

// Reads one request. Not JSON: "Invalid JSON request"; not an object with a
// "cmd" text: "Invalid request: expected an object with a \"cmd\" text".
std::expected<RequestLine, RequestLineError> read_request_line(std::string_view text);

Json reply_line(const Json& id, const std::expected<Json, std::string>& reply);
Json error_line(const Json& id, const std::string& text);
Json event_line(const std::string& event, const Json& payload);

}  // namespace quirn
