/*
 * Sends one HTTP request through libcurl and passes the reply to the caller's handlers while it
 * arrives. send() checks the address and headers, then loops with a fresh easy handle for each
 * hop, and perform() drives that handle through a multi handle so that the cancel flag and time
 * limits can be checked between polls. curl calls on_header and on_body from inside perform(), on
 * the same thread; they leave their findings in the hop's Transfer, which perform() and send()
 * read afterwards. A redirect is recognised in on_header, kept from the handlers, and followed by
 * send() only once refuse_url has passed the new address.
 */
#include "platform/linux/curl_http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace quirn {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// curl allocates the text and wants it back through curl_free, so it is copied out first. A part
// the address lacks gives nothing.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // IPv6 in brackets
  std::string port;    // explicit or the scheme's default
  std::string origin() const { return fmt::format("{}://{}:{}", scheme, host, port); }
};

// No scheme is guessed: with flags 0 curl rejects an address without one, and the result is
// nothing.
std::optional<ParsedUrl> parse_url(std::string_view text) {
  UrlPtr url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  char* port = nullptr;
  // The port is fetched last, so when the scheme or host is missing nothing has been allocated
  // that would need curl_free.
  if (!scheme || !host || curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK)
    return std::nullopt;
  ParsedUrl parsed{*scheme, *host, port};
  curl_free(port);
  std::transform(parsed.scheme.begin(), parsed.scheme.end(), parsed.scheme.begin(), ::tolower);
  return parsed;
}

bool has_control_char(std::string_view text) {
  // Without the cast, a signed char would make the bytes of UTF-8 text from 0x80 up negative, and
  // they would count as control characters.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// CR and LF are refused with the other control characters, since they would end the line and start
// another header. An empty value is allowed, an empty name is not.
bool valid_header(const HttpHeader& h) {
  return !h.first.empty() && !has_control_char(h.first) && h.first.find_first_of(": ") == std::string::npos &&
         !has_control_char(h.second);
}

bool iequals(std::string_view a, std::string_view b) {
  // The sizes are compared first because strncasecmp gets only one length and the views need not
  // end in a null byte.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Other 3xx codes, such as 304, are not hops and reach the caller as ordinary replies.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpError error(HttpError::Kind kind, std::string message) { return HttpError{kind, std::move(message)}; }

// What one hop's callbacks share with the loop that drives it.
struct Transfer {
  CURL* easy = nullptr;
  const HttpHandlers* handlers = nullptr;
  bool follow = false;              // a 3xx with Location is a hop, not the reply
  std::vector<HttpHeader> pending;  // headers of the response being read
  bool saw_location = false;
  // Set at the end of a header block; from then on on_body drops the data, and send() moves on to
  // the next address.
  bool redirect = false;
  bool head_delivered = false;
  bool aborted = false;        // a handler returned false
  std::string callback_error;  // a handler threw
  uint64_t window_bytes = 0;   // bytes since the low-speed window began
  HttpResponseHead head;
};

// Runs reply handling for curl: a `false` or an exception ends the transfer.
template <typename F>
size_t hand_over(Transfer& t, size_t length, F&& work) {
  // curl stops the transfer when a callback returns a count other than the one it was given.
  // Exceptions are caught here because they must not unwind through curl's C code; perform() turns
  // the stored text into an error.
  try {
    if (work()) return length;
    t.aborted = true;
  } catch (const std::exception& e) {
    t.callback_error = e.what();
  } catch (...) {
    t.callback_error = "unknown exception";
  }
  return 0;
}

// curl calls this once per header line, including the status line and the blank line that ends the
// block. The decision about the reply waits for that blank line, when the status and any Location
// are both known.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  t.window_bytes += length;
  return hand_over(t, length, [&] {
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new response (after 100 Continue, or a hop): forget the last one's headers.
      t.pending.clear();
      t.saw_location = false;
      return true;
    }
    if (!line.empty()) {
      auto colon = line.find(':');
      if (colon == std::string_view::npos) return true;
      std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      if (iequals(name, "location")) t.saw_location = true;
      t.pending.emplace_back(std::string(name), std::string(value));
      return true;
    }
    // End of a header block.
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim reply such as 100 Continue is passed over; the next status line clears its
    // headers.
    if (status >= 100 && status < 200) return true;
    // A 302 without Location, or one answering a POST (where follow is false), goes on to the
    // caller as the reply.
    if (t.follow && is_redirect(status) && t.saw_location) {
      t.redirect = true;
      return true;
    }
    t.head.status = status;
    t.head.headers = std::move(t.pending);
    t.pending.clear();
    // curl reports -1 when the length is not known, and the head's content_length is then left as
    // it was.
    curl_off_t content_length = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &content_length) == CURLE_OK &&
        content_length >= 0)
      t.head.content_length = static_cast<uint64_t>(content_length);
    char* effective = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) t.head.url = effective;
    t.head_delivered = true;
    // A handler that is not set counts as agreeing to go on.
    return !t.handlers->on_head || t.handlers->on_head(t.head);
  });
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  t.window_bytes += length;
  // The full length is returned for dropped data too, or curl would end the transfer with a write
  // error.
  if (t.redirect || !t.head_delivered) return length;  // a hop's body, or a 1xx's
  return hand_over(t, length,
                   [&] { return !t.handlers->on_body || t.handlers->on_body(std::string_view(data, length)); });
}

HttpError curl_failure(CURLcode code, const char* detail) {
  std::string message = curl_easy_strerror(code);
  if (detail && *detail) message += fmt::format(": {}", detail);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:  // only the connect time-out is given to curl
      return error(HttpError::Kind::Connect, std::move(message));
    case CURLE_UNSUPPORTED_PROTOCOL: return error(HttpError::Kind::Refused, std::move(message));
    default: return error(HttpError::Kind::Transfer, std::move(message));
  }
}

struct Deadline {
  // Empty means no overall limit. send() fixes the moment once, so all hops share it; `timeout` is
  // kept for the error text.
  std::optional<SteadyClock::time_point> at;
  std::chrono::milliseconds timeout;
};

// Drives one hop to its end on this thread, enforcing the cancel flag, the
// overall deadline and the low-speed window, which curl only measures in
// whole seconds.
std::expected<void, HttpError> perform(Transfer& t, const HttpRequest& request, const Deadline& deadline) {
  CURLM* multi = curl_multi_init();
  if (!multi) return std::unexpected(error(HttpError::Kind::Transfer, "could not create a transfer"));
  curl_multi_add_handle(multi, t.easy);
  // Covers every return below: the easy handle has to leave the multi handle before that is
  // cleaned up, and it stays owned by send().
  struct Cleanup {
    CURLM* multi;
    CURL* easy;
    ~Cleanup() {
      curl_multi_remove_handle(multi, easy);
      curl_multi_cleanup(multi);
    }
  } cleanup{multi, t.easy};

  const auto window = request.low_speed_window;
  auto window_start = SteadyClock::now();
  for (;;) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK)
      return std::unexpected(error(HttpError::Kind::Transfer, curl_multi_strerror(mc)));
    // Tested before the cancel flag and the deadline, so a transfer that ended in this pass is
    // judged by its own result even if the deadline has just gone by.
    if (running == 0) break;
    auto now = SteadyClock::now();
    if (request.cancel && request.cancel->load())
      return std::unexpected(error(HttpError::Kind::Cancelled, "the request was cancelled"));
    if (deadline.at && now >= *deadline.at) return std::unexpected(HttpError::timed_out(deadline.timeout));
    // With a window of 2000 ms and low_speed_bytes of 100, 60 bytes in the window end the transfer
    // as stalled, while 100 bytes pass and counting starts again from 0. The first window begins
    // before the connection is made, and only reply bytes count.
    if (window.count() > 0 && now - window_start >= window) {
      if (t.window_bytes < request.low_speed_bytes)
        return std::unexpected(
            error(HttpError::Kind::Stalled, fmt::format("the transfer stalled: fewer than {} bytes in {} ms",
                                                        request.low_speed_bytes, window.count())));
      window_start = now;
      t.window_bytes = 0;
    }
    // The 100 ms cap bounds how long a set cancel flag goes unseen. With 30 ms left in the window
    // and 250 ms to the deadline the wait is 30 ms; a remainder below 1 ms rounds down to 0 and is
    // raised to 1, so the loop does not spin.
    auto wait = std::chrono::milliseconds(100);
    if (window.count() > 0)
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(window_start + window - now));
    if (deadline.at) wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline.at - now));
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<int64_t>(1, wait.count())), nullptr);
  }

  int left = 0;
  CURLcode result = CURLE_OK;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) result = msg->data.result;
  // The callbacks' own reasons come before curl's result, which would call both cases a mere write
  // error.
  if (t.aborted) return std::unexpected(error(HttpError::Kind::Aborted, "the receiver ended the transfer"));
  if (!t.callback_error.empty())
    return std::unexpected(error(HttpError::Kind::Transfer, "reply handler failed: " + t.callback_error));
  if (result != CURLE_OK) {
    // send() stored its error buffer as the handle's private pointer, so curl's detailed text can
    // be read here.
    char* detail = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_PRIVATE, &detail);
    return std::unexpected(curl_failure(result, detail));
  }
  return {};
}

// Runs from the constructor, so curl is set up before the first handle is made; with several
// clients only the first call does the work.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> refuse_url(std::string_view url, bool allow_loopback_http) {
  auto parsed = parse_url(url);
  if (!parsed) return std::string("not a valid address");
  if (parsed->scheme == "https") return std::nullopt;
  // The host is compared as text, so "localhost" is refused even when loopback is allowed.
  if (parsed->scheme == "http" && allow_loopback_http && (parsed->host == "127.0.0.1" || parsed->host == "[::1]"))
    return std::nullopt;
  return fmt::format("only HTTPS addresses are allowed ({}://{}:{})", parsed->scheme, parsed->host, parsed->port);
}

CurlHttpClient::CurlHttpClient(CurlHttpClientOptions options) : options_(std::move(options)) { global_init(); }

// An HTTP status such as 404 is a normal result, not an error. An error can still come after
// on_head and on_body have been called, for instance when the connection breaks midway.
std::expected<HttpResponseHead, HttpError> CurlHttpClient::send(const HttpRequest& request,
                                                                const HttpHandlers& handlers) {
  if (auto why = refuse_url(request.url, options_.allow_loopback_http))
    return std::unexpected(error(HttpError::Kind::Refused, *why));
  if (!std::all_of(request.headers.begin(), request.headers.end(), valid_header))
    return std::unexpected(error(HttpError::Kind::Refused, "a header name or value holds a character not allowed"));
  // The unchecked dereference relies on refuse_url having parsed the same text; the one inside the
  // loop relies on it too, as each redirect address is checked before it becomes `url`.
  const auto first_origin = parse_url(request.url)->origin();
  const bool follow = (request.method == "GET" || request.method == "HEAD") && request.max_redirects > 0;
  Deadline deadline{std::nullopt, request.timeout};
  // A timeout of zero leaves the deadline unset.
  if (request.timeout.count() > 0) deadline.at = SteadyClock::now() + request.timeout;

  std::string url = request.url;
  for (int hop = 0;; ++hop) {
    EasyPtr easy(curl_easy_init());
    if (!easy) return std::unexpected(error(HttpError::Kind::Transfer, "could not create a transfer"));
    CURL* e = easy.get();
    char detail[CURL_ERROR_SIZE] = {0};
    Transfer t;
    t.easy = e;
    t.handlers = &handlers;
    t.follow = follow;

    // Headers go only to the origin they were meant for, never across a redirect.
    SlistPtr headers;
    auto add_header = [&](const std::string& line) {
      // Appending to an empty list creates it, so the returned head has to be taken back as the
      // owner.
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    // The comparison is with the first origin, not the previous hop, so on a path A, B, A the
    // headers are sent again at the third hop. curl removes a header written as "Name:", so an
    // empty value is written "Name;" to be sent at all.
    if (parse_url(url)->origin() == first_origin)
      for (const auto& [name, value] : request.headers) add_header(value.empty() ? name + ";" : name + ": " + value);
    // The empty value stops curl from adding its own "Expect: 100-continue" and waiting for the
    // server's go-ahead before a larger body.
    if (request.body || request.method == "POST") add_header("Expect:");

    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, options_.allow_loopback_http ? "http,https" : "https");
    // curl still works out CURLINFO_REDIRECT_URL with this off, and the end of the loop needs it.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!options_.ca_file.empty()) {
      curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file.c_str());
      // Without this, a certificate directory built into curl could still be trusted beside the
      // given file.
      curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    // Keeps curl from using signals for time-outs, which does not go well with threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(e, CURLOPT_PRIVATE, detail);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (request.body || request.method == "POST") {
        const std::string body = request.body.value_or(std::string());
        // The size has to be set before COPYPOSTFIELDS, which copies that many bytes at once;
        // otherwise the body would be cut at its first null byte. The copy is needed because
        // `body` ends with this block.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
      }
    }

    if (auto done = perform(t, request, deadline); !done) return std::unexpected(done.error());
    if (!t.redirect) {
      if (!t.head_delivered)
        return std::unexpected(error(HttpError::Kind::Transfer, "the reply ended before its head"));
      return std::move(t.head);
    }

    // curl has already resolved a relative Location against the current address. The text belongs
    // to the easy handle, so it is copied into `url` before the handle goes at the end of this
    // pass.
    char* next = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
      return std::unexpected(error(HttpError::Kind::Transfer, "a redirect without a usable address"));
    // With max_redirects 2, the redirects of hops 0 and 1 are followed and one at hop 2 fails,
    // since 3 > 2.
    if (hop + 1 > request.max_redirects)
      return std::unexpected(
          error(HttpError::Kind::Transfer, fmt::format("more than {} redirects", request.max_redirects)));
    if (auto why = refuse_url(next, options_.allow_loopback_http))
      return std::unexpected(error(HttpError::Kind::Refused, "redirect refused: " + *why));
    url = next;
  }
}

}  // namespace quirn
