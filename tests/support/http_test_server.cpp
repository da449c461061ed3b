/*
 * Serves scripted HTTP/1.1 responses on a loopback port, plain or over TLS, and records the
 * requests it gets. One thread accepts connections and starts another for each, which reads a
 * single request, looks up its handler, sends the response with any scripted delay, pause or cut,
 * and closes. The routes, the recorded requests, the open descriptors and the connection threads
 * share one mutex, which is not held while a handler runs or bytes are sent. stop() sets a flag
 * that the sleeps and pauses poll and shuts the sockets down to wake blocked calls, so that it can
 * join the threads.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "core/http_status.h"

namespace quirn::testing {

// One accepted connection, plain or TLS.
class TestConnection {
 public:
  // Owns the TLS session but not the descriptor, which serve() closes after this object is gone.
  TestConnection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~TestConnection() {
    if (ssl_) SSL_free(ssl_);
  }
  ssize_t recv(char* buffer, size_t size) {
    if (!ssl_) return ::recv(fd_, buffer, size, 0);
    int n = SSL_read(ssl_, buffer, static_cast<int>(size));
    // Keeps the meaning of a plain recv(): 0 only when the peer ended its TLS stream properly, -1
    // for a failure or a bare disconnect.
    return n > 0 ? n : (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
  }
  bool send_all(std::string_view data) {
    while (!data.empty()) {
      ssize_t n;
      if (ssl_) {
        int w = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        n = w > 0 ? w : -1;
      } else {
        n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // The end of what this side sends.
  void finish_sending() {
    // The TLS closing message goes out before the write side shuts, so the client can tell a
    // finished response from one that was cut.
    if (ssl_) SSL_shutdown(ssl_);
    ::shutdown(fd_, SHUT_WR);
  }

 private:
  int fd_;
  SSL* ssl_;
};

namespace {

bool send_all(TestConnection& c, std::string_view data) { return c.send_all(data); }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Sleeps up to `delay`, waking early when the server stops.
void interruptible_sleep(std::chrono::milliseconds delay, const std::atomic<bool>& stop) {
  auto until = std::chrono::steady_clock::now() + delay;
  while (!stop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Reads one request: the head, then a Content-Length body. Answers
// "Expect: 100-continue" before reading the body.
std::optional<TestRequest> read_request(TestConnection& fd) {
  std::string data;
  size_t head_end;
  char buffer[16 * 1024];
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = fd.recv(buffer, sizeof buffer);
    // Gives up on a head that passes 1 MiB without its blank line, so a client that keeps sending
    // cannot grow the buffer forever.
    if (n <= 0 || data.size() > 1024 * 1024) return std::nullopt;
    data.append(buffer, static_cast<size_t>(n));
    if (data[0] < 'A' || data[0] > 'Z') return std::nullopt;  // not HTTP (a TLS hello, say): hang up
  }
  TestRequest request;
  std::string_view head(data.data(), head_end);
  auto line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  // The target lies between the first and the last space. In "GET /a?b=1 HTTP/1.1" these are at 3
  // and 10, which gives the target "/a?b=1" and the path "/a". With a single space both positions
  // are equal and the request is refused.
  auto sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 <= sp1) return std::nullopt;
  request.method = request_line.substr(0, sp1);
  request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  request.path = request.target.substr(0, request.target.find('?'));
  size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    pos = end + 2;
  }
  size_t length = 0;
  if (auto cl = request.header("Content-Length")) length = std::stoul(*cl);
  if (auto expect = request.header("Expect"); expect && iequals(*expect, "100-continue"))
    send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  // The reads for the head may have brought in part of the body; the 4 skips the blank line's
  // "\r\n\r\n".
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    ssize_t n = fd.recv(buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    request.body.append(buffer, static_cast<size_t>(n));
  }
  // Drops bytes past the announced length. Without a Content-Length the body is empty, whatever
  // followed the head.
  request.body.resize(length);
  return request;
}

}  // namespace

// Names match in any letter case; of repeated headers the first one wins.
std::optional<std::string> TestRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

void TestGate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

bool TestGate::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool TestGate::wait(const std::atomic<bool>& stop) const {
  std::unique_lock lock(mutex_);
  while (!open_ && !stop) opened_.wait_for(lock, std::chrono::milliseconds(10));
  // Waits in 10 ms steps because a change of `stop` does not notify opened_. The result is false
  // only when the server stopped with the gate still shut.
  return open_;
}

TestResponse TestResponse::ok(std::string body, std::string content_type) {
  TestResponse r;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

TestResponse TestResponse::status_only(int status, std::string body) {
  TestResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TestResponse TestResponse::redirect(int status, std::string location) {
  TestResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  r.body = "redirecting";
  return r;
}

HttpTestServer::HttpTestServer() { listen_on_loopback(); }

HttpTestServer::HttpTestServer(const TestCertificate& tls) {
  // A client that hangs up mid-write must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  tls_ = SSL_CTX_new(TLS_server_method());
  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(BIO_new_mem_buf(tls.certificate_pem.data(),
                                                                     static_cast<int>(tls.certificate_pem.size())),
                                                     BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new_mem_buf(tls.key_pem.data(),
                                                                    static_cast<int>(tls.key_pem.size())),
                                                    BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr,
                                                                                  nullptr),
                                                          EVP_PKEY_free);
  if (!tls_ || !cert || !key || SSL_CTX_use_certificate(tls_, cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(tls_, key.get()) != 1)
    throw std::runtime_error("test server: bad TLS identity");
  // Comes last because connections may be served from here on, and serve() reads tls_ to choose
  // between TLS and plain.
  listen_on_loopback();
}

void HttpTestServer::listen_on_loopback() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("test server: socket failed");
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, so servers in parallel tests do not collide;
  // getsockname() below reads the choice back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer() {
  stop();
  if (tls_) SSL_CTX_free(tls_);
}

std::string HttpTestServer::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, path);
}

void HttpTestServer::route(std::string method, std::string path, TestResponse response) {
  route(std::move(method), std::move(path), [response](const TestRequest&) { return response; });
}

void HttpTestServer::route(std::string method, std::string path, TestHandler handler) {
  std::lock_guard lock(mutex_);
  std::pair<std::string, std::string> key{std::move(method), std::move(path)};
  // A route set again replaces the earlier one, so a method and path have at most one handler and
  // answer() needs no order among them.
  std::erase_if(routes_, [&](const auto& r) { return r.first == key; });
  routes_.emplace_back(std::move(key), std::move(handler));
}

std::vector<TestRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t HttpTestServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool HttpTestServer::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return request_seen_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void HttpTestServer::stop() {
  // Only the first call does the work; the destructor's call after an explicit stop() returns
  // here.
  if (stopping_.exchange(true)) return;
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
  // The acceptor ends before the connections are collected, so no new thread can appear after the
  // swap below.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);  // wakes recv() and send()
    threads.swap(connections_);
  }
  // Joined without the lock, since serve() needs it to remove its descriptor before it can end.
  for (auto& t : threads) t.join();
}

void HttpTestServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Registered under the same lock as the thread's start: serve() cannot remove the descriptor
    // before it is in the set, and stop() sees both or neither.
    open_fds_.insert(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

TestResponse HttpTestServer::answer(const TestRequest& request) {
  TestHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the handler runs, so wait_for_requests() can return while the response is
    // still unsent or held at a gate.
    requests_.push_back(request);
    for (const auto& [key, h] : routes_)
      if (key.first == request.method && key.second == request.path) handler = h;
  }
  request_seen_.notify_all();
  // The handler is a copy called without the lock, so it may block or call route() and requests()
  // on this server.
  return handler ? handler(request) : TestResponse::status_only(404, "not found");
}

void HttpTestServer::serve(int fd) {
  SSL* ssl = nullptr;
  bool ready = true;
  if (tls_) {
    ssl = SSL_new(tls_);
    // After a failed handshake no request is read or recorded, and the connection is just closed
    // below.
    ready = ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
  }
  {
    // The inner scope frees the TLS session before the descriptor is closed.
    TestConnection connection(fd, ssl);
    std::optional<TestRequest> request;
    if (ready) request = read_request(connection);
    if (request && send_response(connection, answer(*request))) {
      connection.finish_sending();
      // Let the client read to the end before the socket goes away.
      char sink[4096];
      // Closing a socket with unread input can reset the connection and cost the client the end of
      // the response. The loop ends when the client closes or stop() shuts the socket down.
      while (::recv(fd, sink, sizeof sink, 0) > 0) {
      }
    }
  }
  std::lock_guard lock(mutex_);
  // Removed and closed under one lock, so stop() cannot shut down a number the system has already
  // given to another socket.
  open_fds_.erase(fd);
  ::close(fd);
}

// Returns false when the connection was cut (on purpose or by the peer).
bool HttpTestServer::send_response(TestConnection& fd, const TestResponse& r) {
  interruptible_sleep(r.head_delay, stopping_);
  if (stopping_) return false;
  std::string reason = r.reason.empty() ? std::string(http_reason_phrase(r.status).value_or("Unknown")) : r.reason;
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason);
  for (const auto& [name, value] : r.headers) head += fmt::format("{}: {}\r\n", name, value);
  switch (r.framing) {
    case TestResponse::Framing::ContentLength:
      // announced_length may differ from the body's real size, to script a response that ends
      // short of its promise or runs past it.
      head += fmt::format("Content-Length: {}\r\n", r.announced_length.value_or(r.body.size()));
      break;
    case TestResponse::Framing::Chunked: head += "Transfer-Encoding: chunked\r\n"; break;
    case TestResponse::Framing::UntilClose: break;
  }
  head += "Connection: close\r\n\r\n";
  if (!send_all(fd, head)) return false;

  const bool chunked = r.framing == TestResponse::Framing::Chunked;
  bool paused = false;
  size_t pos = 0;
  for (;;) {
    // The limits on `end` below make a piece stop exactly at pause_at, so this equality is not
    // stepped over. An offset beyond the body never applies.
    if (r.pause_at && pos == *r.pause_at && !paused) {
      paused = true;
      if (!r.resume) {  // a stall: nothing more until stop()
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
      }
      if (!r.resume->wait(stopping_)) return false;
    }
    // Tested before the end of the body, so a cut at the body's full size sends all of it but no
    // final chunk. On false, serve() skips finish_sending() and closes at once.
    if (r.cut_at && pos == *r.cut_at) return false;
    if (pos >= r.body.size()) break;
    // A piece_size of 0 sends the rest in one piece. With a 10-byte body, pieces of 4 and a cut at
    // 6, the pieces are bytes 0 to 4 and 4 to 6, then the connection drops.
    size_t end = r.piece_size ? std::min(r.body.size(), pos + r.piece_size) : r.body.size();
    if (r.pause_at && pos < *r.pause_at) end = std::min(end, *r.pause_at);
    if (r.cut_at && pos < *r.cut_at) end = std::min(end, *r.cut_at);
    std::string_view piece(r.body.data() + pos, end - pos);
    // Chunk sizes are hexadecimal: 26 bytes are announced as "1a". A piece here is never empty,
    // which matters because a chunk of size 0 would end the body.
    if (chunked && !send_all(fd, fmt::format("{:x}\r\n", piece.size()))) return false;
    if (!send_all(fd, piece)) return false;
    if (chunked && !send_all(fd, "\r\n")) return false;
    pos = end;
    if (pos < r.body.size()) interruptible_sleep(r.piece_delay, stopping_);
  }
  return !chunked || send_all(fd, "0\r\n\r\n");
}

}  // namespace quirn::testing
