#include "platform/http_client.h"

#include <fmt/format.h>
#include <strings.h>

namespace quirn {

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  return std::nullopt;
}

HttpError HttpError::timed_out(std::chrono::milliseconds timeout) {
  return {Kind::TimedOut, fmt::format("no complete reply within {} ms", timeout.count())};
}

std::expected<HttpResponse, HttpError> http_collect(HttpClient& client, const HttpRequest& request, size_t max_body) {
  std::string body;
  HttpHandlers handlers;
  handlers.on_body = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > max_body) return false;
    body.append(chunk);
    return true;
  };
  auto head = client.send(request, handlers);
  if (!head) {
    if (head.error().kind == HttpError::Kind::Aborted)
      return std::unexpected(
          HttpError{HttpError::Kind::Aborted, fmt::format("reply body larger than {} bytes", max_body)});
    return std::unexpected(head.error());
  }
  return HttpResponse{std::move(*head), std::move(body)};
}

}  // namespace quirn
