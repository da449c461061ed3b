// A scriptable HTTP/1.1 server on 127.0.0.1 for tests that need a real peer:
// model hubs, cloud providers, anything spoken to over HTTP.
//
//   HttpTestServer server;                                   // listening at once
//   server.route("GET", "/file.bin", TestResponse::ok("payload"));
//   server.route("POST", "/v1/chat", [](const TestRequest& r) { return TestResponse::ok(r.body); });
//   client.get(server.url("/file.bin"));
//   EXPECT_EQ(server.requests().at(0).header("User-Agent"), ...);
//
// Each connection is served on its own thread and answers one request, then
// closes ("Connection: close"). Unrouted requests get 404. Every request is
// recorded (method, target, headers, body) before it is answered.
//
// A TestResponse can misbehave on purpose: announce a Content-Length it does
// not send, use chunked or close-delimited framing, send the body in small
// pieces, pause after N body bytes (until a TestGate opens, or for ever),
// cut the connection after N body bytes, or wait before its head. "For ever"
// ends when the server stops; the destructor stops it and joins every thread,
// so a test never hangs on a stalled connection.
//
// The client must be allowed plain HTTP to loopback (for quirn's own client:
// CurlHttpClientOptions{.allow_loopback_http = true}), or the server is given
// a TestCertificate and speaks HTTPS, and the client trusts that certificate
// (CurlHttpClientOptions{.ca_file = ...}).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/patience.h"
#include "support/test_certificate.h"

struct ssl_ctx_st;

namespace quirn::testing {

class TestConnection;

struct TestRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target without its query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

// A latch a paused response waits on; open it from the test.
class TestGate {
 public:
  void open();
  bool is_open() const;
  // Waits until opened or `stop` is set; true when opened.
  bool wait(const std::atomic<bool>& stop) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;  // guarded by mutex_
};

struct TestResponse {
  enum class Framing {
    ContentLength,  // "Content-Length: <announced_length or body size>"
    Chunked,        // "Transfer-Encoding: chunked"; each piece is one chunk
    UntilClose,     // no length at all: the body ends when the connection closes
  };

  int status = 200;
  std::string reason;  // empty: the standard phrase
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::ContentLength;
  std::optional<uint64_t> announced_length;  // Content-Length to send in place of the body's size
  size_t piece_size = 0;                     // send the body in pieces of this size (0: at once)
  std::chrono::milliseconds head_delay{0};   // wait before sending anything
  std::chrono::milliseconds piece_delay{0};  // wait after each piece but the last (a slow server)
  // After this many body bytes, wait for `resume` to open; with no gate, send
  // nothing more until the server stops (a stalled server).
  std::optional<size_t> pause_at;
  std::shared_ptr<TestGate> resume;
  // After this many body bytes, close the connection without finishing.
  std::optional<size_t> cut_at;

  static TestResponse ok(std::string body, std::string content_type = "application/octet-stream");
  static TestResponse status_only(int status, std::string body = {});
  static TestResponse redirect(int status, std::string location);
};

using TestHandler = std::function<TestResponse(const TestRequest&)>;

class HttpTestServer {
 public:
  HttpTestServer();  // listens on 127.0.0.1 at a free port
  // The same, speaking HTTPS with `tls`.
  explicit HttpTestServer(const TestCertificate& tls);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" (https:// with TLS) followed by `path`.
  std::string url(std::string_view path = "") const;

  // Answers `method` on `path` (no query) with a fixed response or a handler;
  // a later route for the same pair replaces the earlier one.
  void route(std::string method, std::string path, TestResponse response);
  void route(std::string method, std::string path, TestHandler handler);

  std::vector<TestRequest> requests() const;
  size_t request_count() const;
  // Waits until at least `n` requests have been recorded; false on time-out.
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout = PATIENCE) const;

  // Closes the listener and every connection and joins the threads; also
  // done by the destructor.
  void stop();

 private:
  void accept_loop();
  void listen_on_loopback();
  void serve(int fd);
  TestResponse answer(const TestRequest& request);
  bool send_response(TestConnection& connection, const TestResponse& response);

  ssl_ctx_st* tls_ = nullptr;  // set: every connection speaks TLS
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable request_seen_;
  std::vector<std::pair<std::pair<std::string, std::string>, TestHandler>> routes_;  // guarded by mutex_
  std::vector<TestRequest> requests_;                                                // guarded by mutex_
  std::set<int> open_fds_;                                                           // guarded by mutex_
  std::vector<std::thread> connections_;                                             // guarded by mutex_
};

}  // namespace quirn::testing
