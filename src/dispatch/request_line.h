// The wire form every host shares: one JSON object per request, one per reply
// or event. The headless host reads requests from lines of standard input; the
// app's page bridge reads them from the page's script messages.
//
//   request: {"id": 1, "cmd": "add_vocabulary_word", "args": {"word": "Zebra"}}
//   reply:   {"id": 1, "ok": <result>}  or  {"id": 1, "error": "<text>"}
//   event:   {"event": "recording-state-changed", "payload": {...}}
//
// Reading is safe for any input: a request is at most MAX_REQUEST_BYTES long
// and nests at most MAX_REQUEST_DEPTH arrays and objects; larger ones are
// refused before anything deep is built or copied, and reading takes time
// linear in the request's length (objects with many keys included).
#pragma once

#include <cstddef>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quirn {

inline constexpr size_t MAX_REQUEST_BYTES = size_t{64} << 20;
inline constexpr size_t MAX_REQUEST_DEPTH = 64;

struct RequestLine {
  Json id;  // any JSON value the caller chose; null when absent
  std::string cmd;
  Json args = Json::object();
};

// Why a request could not be read, with the id to answer it under (null when
// none could be read). A request too large or not JSON is answered under the
// id it starts with, when that is a number or a short text written as the
// first member ({"id": 7, ...}, as the pages write requests), so the caller
// waiting for that id gets its answer.
struct RequestLineError {
  Json id;
  std::string text;
};

// Reads one request. Errors:
//   longer than MAX_REQUEST_BYTES: "Request too large: the limit is 67108864 bytes" (the leading id);
//   not JSON: "Invalid JSON request" (the leading id), e.g. a text holding a lone surrogate escape;
//   nested deeper than MAX_REQUEST_DEPTH: "Request nested too deeply: the limit is 64 levels";
//   not an object with a "cmd" text: "Invalid request: expected an object with a \"cmd\" text".
// A key given twice keeps its first place and its last value.
std::expected<RequestLine, RequestLineError> read_request_line(std::string_view text);

// Reads the next line of `in` (without its newline) into `line`; false once
// the input has ended. At most MAX_REQUEST_BYTES + 1 bytes of a line are kept
// (the rest is read and dropped), so a line over the limit never fills the
// memory and read_request_line still refuses it as too large.
bool read_request_text(std::istream& in, std::string& line);

// True for a line a host skips without a reply: blanks only (spaces, tabs,
// carriage returns) and within MAX_REQUEST_BYTES. A longer line is answered as
// too large whatever it holds, since what was dropped of it is unknown.
bool is_blank_request(std::string_view line);

Json reply_line(const Json& id, const std::expected<Json, std::string>& reply);
Json error_line(const Json& id, const std::string& text);
Json event_line(const std::string& event, const Json& payload);

}  // namespace quirn
