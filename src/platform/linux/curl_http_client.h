// HttpClient over libcurl: HTTPS only with certificate and host checks,
// TLS 1.2 or later, redirects followed by hand so that every hop is checked,
// a connect time-out, and a low-speed abort measured by the client itself
// (with millisecond resolution, so tests can use short windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/version.h"
#include "platform/http_client.h"

namespace quirn {

struct CurlHttpClientOptions {
  // Test-only: plain http:// is also allowed to the loopback addresses
  // 127.0.0.1 and [::1], for the first address and for redirects. Never set
  // in the app or the headless host.
  bool allow_loopback_http = false;
  // Test-only: trust only the certificates in this PEM file (a loopback
  // server's own). Empty: the system's certificate authorities.
  std::string ca_file;
  std::string user_agent = std::string("Quirn/") + APP_VERSION;
};

// Why `url` may not be requested, or nothing when it may: an https:// address
// (or loopback http:// when allowed). The text names only the address's
// scheme, host and port, never its path or query.
std::optional<std::string> refuse_url(std::string_view url, bool allow_loopback_http);

class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(CurlHttpClientOptions options = {});
  std::expected<HttpResponseHead, HttpError> send(const HttpRequest& request, const HttpHandlers& handlers) override;

 private:
  CurlHttpClientOptions options_;
};

}  // namespace quirn
