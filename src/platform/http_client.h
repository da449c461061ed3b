// HTTP requests with a streamed reply: model downloads and cloud providers.
//
// The real client (platform/linux/curl_http_client.h) speaks HTTPS only, with
// certificate checks, and follows redirects only to HTTPS addresses. Every
// request has a connect time-out and a low-speed abort, so a stalled server
// cannot hold a caller for ever.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quirn {

using HttpHeader = std::pair<std::string, std::string>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as given. A name or value with a control character (CR, LF, NUL...)
  // refuses the request before anything is sent.
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
  // Redirects followed for GET and HEAD, each hop checked like the first
  // address; other methods never follow one (the 3xx is the reply).
  int max_redirects = 10;
  std::chrono::milliseconds connect_timeout{15'000};
  // Whole exchange, redirects included; zero: none.
  std::chrono::milliseconds timeout{0};
  // Abandoned when fewer than `low_speed_bytes` (head and body) arrive in any
  // `low_speed_window`; a zero window turns this off.
  uint64_t low_speed_bytes = 1;
  std::chrono::milliseconds low_speed_window{30'000};
  // Set from another thread to end the transfer (HttpError::Kind::Cancelled).
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponseHead {
  long status = 0;
  std::optional<uint64_t> content_length;
  std::string url;                  // the address that answered, after redirects
  std::vector<HttpHeader> headers;  // as received

  // First header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

// Called on the sending thread. Returning false ends the transfer (send then
// fails with Kind::Aborted); the callbacks must not throw.
struct HttpHandlers {
  std::function<bool(const HttpResponseHead&)> on_head;  // once, before any body
  std::function<bool(std::string_view)> on_body;         // each body chunk as it arrives
};

struct HttpError {
  enum class Kind {
    Refused,    // address, redirect or header refused before sending
    Connect,    // name resolution or connection failed or timed out
    TimedOut,   // the request's overall time-out passed
    Stalled,    // the low-speed abort
    Cancelled,  // the request's cancel flag
    Aborted,    // a handler returned false
    Transfer,   // TLS, protocol, a cut connection, too many redirects, ...
  };
  Kind kind;
  std::string message;  // the client's description; holds no header values

  // Kind::TimedOut with its fixed message for a time-out of `timeout`.
  static HttpError timed_out(std::chrono::milliseconds timeout);
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends one request and streams the reply into `handlers`; returns the
  // head of the final reply once its body has ended. Blocking; safe to call
  // from several threads at once.
  virtual std::expected<HttpResponseHead, HttpError> send(const HttpRequest& request, const HttpHandlers& handlers) = 0;
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;
};

// Sends `request` and collects the body; a body longer than `max_body` bytes
// ends the transfer with Kind::Aborted.
std::expected<HttpResponse, HttpError> http_collect(HttpClient& client, const HttpRequest& request,
                                                    size_t max_body = 16 * 1024 * 1024);

}  // namespace quirn
