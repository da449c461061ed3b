#include "platform/linux/curl_http_client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/http_test_server.h"

namespace quirn {
namespace {

using testing::HttpTestServer;
using testing::TestGate;
using testing::TestResponse;
using namespace std::chrono_literals;

TEST(UrlPolicy, OnlyHttpsUnlessLoopbackHttpIsAllowed) {
  struct Case {
    const char* url;
    bool allowed_default;
    bool allowed_loopback;
  } cases[] = {
      {"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin", true, true},
      {"HTTPS://Example.com/", true, true},
      {"http://huggingface.co/file", false, false},
      {"http://127.0.0.1:8080/file", false, true},
      {"http://[::1]:8080/file", false, true},
      {"http://localhost:8080/file", false, false},  // a name may resolve anywhere
      {"http://127.0.0.2/file", false, false},
      {"ftp://127.0.0.1/file", false, false},
      {"file:///etc/passwd", false, false},
      {"huggingface.co/file", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!refuse_url(c.url, false), c.allowed_default) << c.url;
    EXPECT_EQ(!refuse_url(c.url, true), c.allowed_loopback) << c.url;
  }
  // The reason names the origin only: paths and queries may carry secrets.
  EXPECT_EQ(refuse_url("http://example.com/secret?key=abc", false),
            "only HTTPS addresses are allowed (http://example.com:80)");
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  HttpRequest get(std::string path) {
    HttpRequest r;
    r.url = server.url(path);
    r.low_speed_window = 200ms;
    return r;
  }

  struct Received {
    std::expected<HttpResponseHead, HttpError> result;
    std::string body;
    int chunks = 0;
  };
  Received fetch(const HttpRequest& request, HttpClient* via = nullptr) {
    Received out{std::unexpected(HttpError{}), {}, 0};
    HttpHandlers handlers;
    handlers.on_body = [&](std::string_view chunk) {
      out.body.append(chunk);
      ++out.chunks;
      return true;
    };
    out.result = (via ? *via : client).send(request, handlers);
    return out;
  }

  HttpTestServer server;
  CurlHttpClient client{CurlHttpClientOptions{.allow_loopback_http = true}};
};

TEST_F(CurlHttpClientTest, DefaultClientRefusesPlainHttpWithoutConnecting) {
  CurlHttpClient https_only;
  server.route("GET", "/f", TestResponse::ok("x"));
  auto got = fetch(get("/f"), &https_only);
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().kind, HttpError::Kind::Refused);
  EXPECT_EQ(got.result.error().message,
            fmt::format("only HTTPS addresses are allowed (http://127.0.0.1:{})", server.port()));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(CurlHttpClientTest, StreamsBodyWithHeadInEveryFraming) {
  std::string body(100'000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  for (auto framing :
       {TestResponse::Framing::ContentLength, TestResponse::Framing::Chunked, TestResponse::Framing::UntilClose}) {
    auto response = TestResponse::ok(body);
    response.framing = framing;
    response.piece_size = 4096;
    response.headers.emplace_back("X-Model", "base");
    server.route("GET", "/f", response);
    auto got = fetch(get("/f"));
    ASSERT_TRUE(got.result) << got.result.error().message;
    EXPECT_EQ(got.result->status, 200);
    EXPECT_EQ(got.result->header("x-model"), "base");
    EXPECT_EQ(got.result->content_length,
              framing == TestResponse::Framing::ContentLength ? std::optional<uint64_t>(body.size()) : std::nullopt);
    EXPECT_EQ(got.body, body);
  }
}

TEST_F(CurlHttpClientTest, FollowsRedirectsAndKeepsHeadersToTheirOrigin) {
  HttpTestServer other;
  other.route("GET", "/final", TestResponse::ok("done"));
  server.route("GET", "/a", TestResponse::redirect(302, "/b"));
  server.route("GET", "/b", TestResponse::redirect(301, other.url("/final")));
  auto request = get("/a");
  request.headers.emplace_back("Authorization", "Bearer sentinel");
  auto got = fetch(request);
  ASSERT_TRUE(got.result) << got.result.error().message;
  EXPECT_EQ(got.body, "done");  // the redirect bodies are not part of it
  EXPECT_EQ(got.result->url, other.url("/final"));
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer sentinel");
  ASSERT_EQ(other.request_count(), 1u);
  EXPECT_EQ(other.requests()[0].header("Authorization"), std::nullopt);
}

TEST_F(CurlHttpClientTest, RefusesRedirectToPlainHttpAndEndlessRedirects) {
  server.route("GET", "/down", TestResponse::redirect(302, "http://example.com/file"));
  auto got = fetch(get("/down"));
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().kind, HttpError::Kind::Refused);
  EXPECT_EQ(got.result.error().message, "redirect refused: only HTTPS addresses are allowed (http://example.com:80)");

  server.route("GET", "/loop", TestResponse::redirect(307, "/loop"));
  auto request = get("/loop");
  request.max_redirects = 3;
  got = fetch(request);
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().message, "more than 3 redirects");
  EXPECT_EQ(server.request_count(), 1u + 4u);
}

TEST_F(CurlHttpClientTest, PostSendsBodyAndHeadersAndNeverFollowsRedirects) {
  server.route("POST", "/v1/chat", TestResponse::redirect(302, "/elsewhere"));
  HttpRequest request = get("/v1/chat?x=1");
  request.method = "POST";
  request.body = std::string(5000, 'b') + std::string("\0tail", 5);  // large and binary
  request.headers = {{"Content-Type", "application/json"}, {"x-api-key", "k"}};
  auto got = fetch(request);
  ASSERT_TRUE(got.result) << got.result.error().message;
  EXPECT_EQ(got.result->status, 302);
  ASSERT_EQ(server.request_count(), 1u);
  auto seen = server.requests()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/v1/chat?x=1");
  EXPECT_EQ(seen.body, *request.body);
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_EQ(seen.header("x-api-key"), "k");
}

TEST_F(CurlHttpClientTest, RefusesHeadersWithControlCharactersBeforeSending) {
  for (HttpHeader bad : {HttpHeader{"x-api-key", "k\r\nInjected: 1"}, HttpHeader{"x-api-key", std::string("k\0", 2)},
                         HttpHeader{"Bad Name", "v"}, HttpHeader{"", "v"}}) {
    auto request = get("/f");
    request.headers = {bad};
    auto got = fetch(request);
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error().kind, HttpError::Kind::Refused);
    EXPECT_EQ(got.result.error().message.find("k\r"), std::string::npos);
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(CurlHttpClientTest, StalledServerIsAbandoned) {
  auto stalled_body = TestResponse::ok(std::string(1000, 'x'));
  stalled_body.pause_at = 10;  // and never resumes
  server.route("GET", "/body", stalled_body);
  auto silent = TestResponse::ok("late");
  silent.head_delay = 60s;
  server.route("GET", "/head", silent);

  for (const char* path : {"/body", "/head"}) {
    auto request = get(path);
    request.low_speed_bytes = 100;
    auto got = fetch(request);
    ASSERT_FALSE(got.result) << path;
    EXPECT_EQ(got.result.error().kind, HttpError::Kind::Stalled) << path;
    EXPECT_EQ(got.result.error().message, "the transfer stalled: fewer than 100 bytes in 200 ms");
  }
}

TEST_F(CurlHttpClientTest, OverallTimeOutAndCancelEndTheTransfer) {
  auto paused = TestResponse::ok(std::string(1000, 'x'));
  paused.pause_at = 10;
  server.route("GET", "/f", paused);

  auto request = get("/f");
  request.low_speed_window = 0ms;
  request.timeout = 150ms;
  auto got = fetch(request);
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().kind, HttpError::Kind::TimedOut);
  EXPECT_EQ(got.result.error().message, "no complete reply within 150 ms");

  std::atomic<bool> cancel{false};
  request.timeout = 0ms;
  request.cancel = &cancel;
  std::thread canceller([&] {
    server.wait_for_requests(2);
    cancel = true;
  });
  got = fetch(request);
  canceller.join();
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().kind, HttpError::Kind::Cancelled);
}

TEST_F(CurlHttpClientTest, CutConnectionIsATransferError) {
  for (auto framing : {TestResponse::Framing::ContentLength, TestResponse::Framing::Chunked}) {
    auto cut = TestResponse::ok(std::string(1000, 'x'));
    cut.framing = framing;
    cut.cut_at = 500;
    server.route("GET", "/f", cut);
    auto got = fetch(get("/f"));
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error().kind, HttpError::Kind::Transfer) << got.result.error().message;
    EXPECT_EQ(got.body.size(), 500u);
  }
}

TEST_F(CurlHttpClientTest, HandlersCanEndTheTransfer) {
  server.route("GET", "/f", TestResponse::status_only(404, std::string(100'000, 'e')));
  std::string body;
  HttpHandlers stop_at_head{[](const HttpResponseHead& head) { return head.status == 200; },
                            [&](std::string_view chunk) {
                              body.append(chunk);
                              return true;
                            }};
  auto got = client.send(get("/f"), stop_at_head);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, HttpError::Kind::Aborted);
  EXPECT_TRUE(body.empty());

  auto collected = http_collect(client, get("/f"), 1000);
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().message, "reply body larger than 1000 bytes");
}

TEST_F(CurlHttpClientTest, ConnectionFailuresAreReported) {
  auto closed_port = server.url("/f");
  server.stop();
  HttpRequest request;
  request.url = closed_port;
  auto got = fetch(request);
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().kind, HttpError::Kind::Connect);

  // TLS against a server that does not speak it fails; nothing is accepted unverified.
  HttpTestServer plain;
  request.url = fmt::format("https://127.0.0.1:{}/f", plain.port());
  got = fetch(request);
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().kind, HttpError::Kind::Transfer) << got.result.error().message;
}

}  // namespace
}  // namespace quirn

namespace quirn {
namespace {

TEST(CurlHttpsClient, TrustsOnlyTheGivenCertificateAuthority) {
  auto cert = testing::TestCertificate::for_loopback();
  HttpTestServer server(cert);
  server.route("GET", "/hello", TestResponse::ok("hello over TLS"));
  char dir_template[] = "/tmp/quirn-ca-XXXXXX";
  std::string dir = ::mkdtemp(dir_template);
  cert.write_certificate(dir + "/ca.pem");

  CurlHttpClient trusting(CurlHttpClientOptions{.ca_file = dir + "/ca.pem"});
  auto ok = http_collect(trusting, HttpRequest{.url = server.url("/hello")});
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body, "hello over TLS");

  // The system's authorities do not know the test certificate.
  CurlHttpClient system;
  auto refused = http_collect(system, HttpRequest{.url = server.url("/hello")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Transfer);
  EXPECT_EQ(server.request_count(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quirn
