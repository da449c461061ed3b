/*
 * Runs CloudCleanup through a real curl client against a local HTTP server, so that requests are
 * checked as they arrive on the wire. A test sets a route, makes a call, then compares the
 * returned text or error and often the recorded request too. Routes must be set before the call
 * that uses them, and setting one again replaces its response. The fixture owns the log capture,
 * the server and the cleanup object, and it searches the captured log lines for the key after each
 * test.
 */
#include "services/cleanup/cloud_cleanup.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "core/log.h"
#include "platform/linux/curl_http_client.h"
#include "services/cleanup/cleanup_prompts.h"
#include "support/http_test_server.h"

namespace quirn {
namespace {

using testing::HttpTestServer;
using testing::TestGate;
using testing::TestRequest;
using testing::TestResponse;

// Must never show up in an error text or a log line.
constexpr const char* KEY = "sk-SENTINEL-7f3a9c";

// The blank and the line feed around the text are deliberate: they show that the call_ methods
// return it untrimmed, while cloud_cleanup_text trims.
const char* OPENAI_OK = R"({"choices":[{"message":{"role":"assistant","content":" Hi there.\n"}}]})";
const char* ANTHROPIC_OK = R"({"content":[{"type":"text","text":"Hi there."}],"stop_reason":"end_turn"})";
// The text sits at candidates[0].content.parts[0].text, against content[0].text for Anthropic and
// choices[0].message.content for OpenAI and OpenRouter.
const char* GOOGLE_OK = R"({"candidates":[{"content":{"parts":[{"text":"Hi there."}],"role":"model"}}]})";

class CloudCleanupTest : public ::testing::Test {
 protected:
  // The test server speaks plain HTTP, which the client refuses by default, so loopback HTTP has
  // to be allowed explicitly.
  CloudCleanupTest()
      : cloud(std::make_shared<CurlHttpClient>(CurlHttpClientOptions{.allow_loopback_http = true}), endpoints()) {}

  // Each provider gets its own path prefix, so a request built from the wrong endpoint shows up as
  // a wrong path. The values are positional: OpenAI, Anthropic, Google, OpenRouter.
  CloudEndpoints endpoints() const {
    return {server.url("/oa"), server.url("/an"), server.url("/go"), server.url("/or")};
  }

  // gtest calls this even when an ASSERT has ended the test body early, so failing paths are
  // searched as well.
  void TearDown() override {
    for (const auto& line : logs.messages()) EXPECT_EQ(line.find(KEY), std::string::npos) << line;
  }

  // Every error text goes through here: none may carry the key.
  std::string error_of(const CloudReply& reply) {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // be used in a function that returns a string.
    EXPECT_FALSE(reply) << "expected an error, got " << (reply ? *reply : "");
    // Calling error() on a reply that holds a value is undefined, so an unexpected success leaves
    // here with an empty string, after the failure above has been recorded.
    if (reply) return {};
    EXPECT_EQ(reply.error().find(KEY), std::string::npos) << reply.error();
    return reply.error();
  }

  log::LogCapture logs;
  // Must stay ahead of cloud: members are built in declaration order, and cloud's initialiser
  // calls endpoints(), which asks the server for its URLs.
  HttpTestServer server;
  CloudCleanup cloud;
};

// Compares method, path, headers and body for each provider. The bodies are compared as strings,
// so the order of the JSON keys counts; it is alphabetical at every level.
TEST_F(CloudCleanupTest, EachProviderSendsItsExactRequest) {
  using Call = CloudReply (CloudCleanup::*)(std::string_view, std::string_view, std::string_view, std::string_view,
                                            const CloudCallLimits&) const;
  struct Case {
    const char* provider;
    Call call;
    const char* path;
    const char* reply;
    std::vector<std::pair<std::string, std::string>> headers;
    // In these raw strings \n is a backslash and an n, the JSON escape for the line feed in the
    // user text, while the é is expected unescaped. Anthropic's system text is a top-level field
    // and no temperature is sent; Google's model name is only in the path.
    std::string body;
    const char* text;
  } cases[] = {
      {"openai",
       &CloudCleanup::call_openai,
       "/oa/v1/chat/completions",
       OPENAI_OK,
       {{"Authorization", std::string("Bearer ") + KEY}, {"content-type", "application/json"}},
       R"({"max_tokens":1024,"messages":[{"content":"SYS \"q\"","role":"system"},{"content":"café\nok","role":"user"}],"model":"gpt-4o-mini","temperature":0.3})",
       " Hi there.\n"},
      {"anthropic",
       &CloudCleanup::call_anthropic,
       "/an/v1/messages",
       ANTHROPIC_OK,
       {{"x-api-key", KEY}, {"anthropic-version", "2023-06-01"}, {"content-type", "application/json"}},
       R"({"max_tokens":1024,"messages":[{"content":"café\nok","role":"user"}],"model":"gpt-4o-mini","system":"SYS \"q\""})",
       "Hi there."},
      {"google",
       &CloudCleanup::call_google,
       "/go/v1beta/models/gpt-4o-mini:generateContent",
       GOOGLE_OK,
       {{"x-goog-api-key", KEY}, {"content-type", "application/json"}},
       R"({"contents":[{"parts":[{"text":"café\nok"}]}],"generationConfig":{"maxOutputTokens":1024,"temperature":0.3},"systemInstruction":{"parts":[{"text":"SYS \"q\""}]}})",
       "Hi there."},
      {"openrouter",
       &CloudCleanup::call_openrouter,
       "/or/api/v1/chat/completions",
       OPENAI_OK,
       {{"Authorization", std::string("Bearer ") + KEY},
        {"content-type", "application/json"},
        {"HTTP-Referer", "https://quirn.app"},
        {"X-Title", "Quirn"}},
       R"({"max_tokens":1024,"messages":[{"content":"SYS \"q\"","role":"system"},{"content":"café\nok","role":"user"}],"model":"gpt-4o-mini","temperature":0.3})",
       " Hi there.\n"},
  };
  for (const auto& c : cases) {
    server.route("POST", c.path, TestResponse::ok(c.reply, "application/json"));
    // The server's list of requests grows over the whole loop, so each round is measured from its
    // own starting count.
    const size_t before = server.request_count();
    // Default arguments are not part of a member pointer's type, so the limits have to be passed
    // explicitly here.
    CloudReply reply = (cloud.*c.call)("SYS \"q\"", "caf\u00e9\nok", KEY, "gpt-4o-mini", CloudCallLimits{});
    // The message is built only on failure, so error() is not called on a successful reply.
    ASSERT_TRUE(reply) << c.provider << ": " << reply.error();
    EXPECT_EQ(*reply, c.text) << c.provider;  // untrimmed

    // Fatal, because the lines below take the last recorded request to be the one this call made.
    ASSERT_EQ(server.request_count(), before + 1);
    TestRequest r = server.requests().back();
    EXPECT_EQ(r.method, "POST") << c.provider;
    EXPECT_EQ(r.target, c.path) << c.provider;  // no query: the key never rides in the address
    EXPECT_EQ(r.body, c.body) << c.provider;
    for (const auto& [name, value] : c.headers) EXPECT_EQ(r.header(name), value) << c.provider << " " << name;
    // A lookup by name cannot reveal a repeated header, so the whole list is counted. Header names
    // are case-insensitive, hence strcasecmp. The key is searched for as a substring because
    // OpenAI and OpenRouter put "Bearer " in front of it.
    int content_types = 0, key_headers = 0;
    for (const auto& [name, value] : r.headers) {
      if (strcasecmp(name.c_str(), "content-type") == 0) ++content_types;
      if (value.find(KEY) != std::string::npos) ++key_headers;
    }
    EXPECT_EQ(content_types, 1) << c.provider;
    EXPECT_EQ(key_headers, 1) << c.provider;
  }
}

// Unescaped, the slash would start a new path segment, the question mark a query and the hash a
// fragment. "a/b c?d#e" must therefore arrive as "a%2Fb%20c%3Fd%23e".
TEST_F(CloudCleanupTest, GoogleModelNameIsOnePathSegment) {
  server.route("POST", "/go/v1beta/models/a%2Fb%20c%3Fd%23e:generateContent", TestResponse::ok(GOOGLE_OK));
  server.route("POST", "/go/v1beta/models/:generateContent", TestResponse::ok(GOOGLE_OK));
  EXPECT_TRUE(cloud.call_google("s", "u", KEY, "a/b c?d#e"));
  EXPECT_TRUE(cloud.call_google("s", "u", KEY, ""));  // empty name: empty segment, sent anyway
  EXPECT_EQ(server.requests().at(0).target, "/go/v1beta/models/a%2Fb%20c%3Fd%23e:generateContent");
}

// Follows one text all the way. Stripping removes "um," and "you know" but leaves the commas
// around the latter, so "send it, , today" is what gets sent and logged. The reply loses its
// surrounding blanks and line feed before it is returned and logged.
TEST_F(CloudCleanupTest, CleanupStripsFillersSendsThePromptAndTrimsTheReply) {
  server.route("POST", "/an/v1/messages",
               TestResponse::ok(R"({"content":[{"type":"text","text":"\n Send it today.  "}]})"));
  auto cleaned = cloud.cloud_cleanup_text("um, send it, you know, today", "formal", "uk", "anthropic", KEY, "claude",
                                          std::string("Brief."));
  ASSERT_TRUE(cleaned) << cleaned.error();
  EXPECT_EQ(*cleaned, "Send it today.");
  // Parsed rather than compared as text, since the exact layout is pinned elsewhere and only two
  // fields matter here.
  auto body = nlohmann::json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["system"], cleanup_prompts::build_system_prompt("formal", "uk", std::string("Brief.")));
  EXPECT_EQ(body["messages"][0]["content"], "send it, , today");
  EXPECT_EQ(logs.messages("quirn_lib::services::cloud_cleanup"),
            (std::vector<std::string>{"Cloud cleanup via anthropic (model: claude)", "Input text: send it, , today",
                                      "Cloud cleaned text: Send it today."}));

  // A reply that is blank after trimming is a success with empty text, not an error. It also shows
  // that the "type" field is not required.
  server.route("POST", "/an/v1/messages", TestResponse::ok(R"({"content":[{"text":" \n "}]})"));
  auto empty = cloud.cloud_cleanup_text("hello", "general", "us", "anthropic", KEY, "claude", std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

// Two early exits that differ in their result: blank input comes back as it was, three blanks
// included, while text made only of fillers becomes empty. Both happen before anything is logged.
TEST_F(CloudCleanupTest, BlankOrFillerOnlyTextNeedsNoRequest) {
  EXPECT_EQ(*cloud.cloud_cleanup_text("   ", "general", "us", "openai", KEY, "m", std::nullopt), "   ");
  EXPECT_EQ(*cloud.cloud_cleanup_text("um uh", "general", "us", "openai", KEY, "m", std::nullopt), "");
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(CloudCleanupTest, UnknownProviderNamesAreExact) {
  for (const char* name : {"OpenAI", "local", " openai", ""}) {
    // The count of two below is for one call, so lines from the previous round have to go first.
    logs.clear();
    EXPECT_EQ(error_of(cloud.cloud_cleanup_text("hello", "general", "us", name, KEY, "m", std::nullopt)),
              std::string("Unknown provider: ") + name);
    // A third line, with the cleaned text, would follow only a successful reply.
    EXPECT_EQ(logs.messages().size(), 2u);  // the INFO and DEBUG lines came first
    EXPECT_EQ(error_of(cloud.test_connection(name, KEY, "m")), std::string("Unknown provider: ") + name);
  }
  EXPECT_EQ(server.request_count(), 0u);
}

// The error is the provider's name, the code with its reason phrase, then the body as received.
// 599 has no standard phrase and gets a placeholder; with an empty body the text simply ends after
// the colon and blank.
TEST_F(CloudCleanupTest, StatusOutside2xxIsTheProvidersErrorWithTheBody) {
  const std::string body = R"({"error":{"message":"Incorrect API key provided"}})";
  server.route("POST", "/oa/v1/chat/completions", TestResponse::status_only(401, body));
  EXPECT_EQ(error_of(cloud.call_openai("s", "u", KEY, "m")), "OpenAI API error (401 Unauthorized): " + body);
  server.route("POST", "/an/v1/messages", TestResponse::status_only(429, "slow down"));
  EXPECT_EQ(error_of(cloud.call_anthropic("s", "u", KEY, "m")),
            "Anthropic API error (429 Too Many Requests): slow down");
  server.route("POST", "/go/v1beta/models/m:generateContent", TestResponse::status_only(599, ""));
  EXPECT_EQ(error_of(cloud.call_google("s", "u", KEY, "m")), "Google API error (599 <unknown status code>): ");
  // A redirect is not followed: it is the reply.
  server.route("POST", "/or/api/v1/chat/completions", TestResponse::redirect(307, server.url("/elsewhere")));
  EXPECT_EQ(error_of(cloud.call_openrouter("s", "u", KEY, "m")),
            "OpenRouter API error (307 Temporary Redirect): redirecting");
  // Four calls, four requests: following the redirect would have made a fifth.
  EXPECT_EQ(server.request_count(), 4u);

  auto created = TestResponse::ok(OPENAI_OK);
  // 201 instead of 200 shows that success is not limited to the one code.
  created.status = 201;
  server.route("POST", "/oa/v1/chat/completions", created);
  EXPECT_EQ(*cloud.call_openai("s", "u", KEY, "m"), " Hi there.\n");
}

// Whatever a provider sends back, the key in it, as sent or as a JSON string
// writes it, comes back as "[redacted]"; a masked form is not the key and
// stays as it was.
TEST_F(CloudCleanupTest, TheKeyAProviderSendsBackIsRedacted) {
  // The quotes make the two written forms differ: JSON puts a backslash before each of them. KEY
  // has no such character and could not tell the forms apart.
  const std::string key = R"(sk-"quoted"-7f3a)";
  const std::string in_json = R"(sk-\"quoted\"-7f3a)";
  struct Case {
    TestResponse response;
    // Holding a whole CloudReply lets one column state both successes and errors. The fourth row
    // is a success: parsing turns the escaped form back into the plain key, which is then
    // redacted. In the last row the raw body is quoted in the error, so the escaped form has to be
    // found.
    CloudReply expected;
  } cases[] = {
      {TestResponse::status_only(401, "Incorrect API key provided: " + key + "; " + key),
       std::unexpected("OpenAI API error (401 Unauthorized): Incorrect API key provided: [redacted]; [redacted]")},
      {TestResponse::status_only(401, R"({"error":{"message":"Incorrect API key provided: )" + in_json + R"("}})"),
       std::unexpected(
           R"(OpenAI API error (401 Unauthorized): {"error":{"message":"Incorrect API key provided: [redacted]"}})")},
      {TestResponse::status_only(401, "Incorrect API key provided: sk-\"q****3a"),
       std::unexpected("OpenAI API error (401 Unauthorized): Incorrect API key provided: sk-\"q****3a")},
      {TestResponse::ok(R"({"choices":[{"message":{"content":"Your key is )" + in_json + R"("}}]})"),
       "Your key is [redacted]"},
      {TestResponse::ok(R"({"choices":[{"message":{"content":7}}], "echo":")" + in_json + R"("})"),
       std::unexpected(R"(Unexpected response format: {"choices":[{"message":{"content":7}}], "echo":"[redacted]"})")},
  };
  for (const auto& c : cases) {
    server.route("POST", "/oa/v1/chat/completions", c.response);
    // Compared directly because error_of searches for KEY, not for the key used here.
    EXPECT_EQ(cloud.call_openai("s", "u", key, "m"), c.expected) << c.response.body;
  }
}

// Separates bodies that are not JSON from JSON of the wrong shape. The shape must match exactly:
// choices as an object does not pass for an array, a null or a number is not text, and Anthropic's
// first content element decides even when a later one holds text.
TEST_F(CloudCleanupTest, MalformedRepliesNameTheFault) {
  struct Case {
    const char* provider;
    const char* body;
    const char* error_start;
  } cases[] = {
      {"openai", "<html>oops</html>", "Invalid JSON: "},
      {"openai", "", "Invalid JSON: "},
      {"openai", R"({"choices":[]})", "Unexpected response format: {\"choices\":[]}"},
      {"openai", R"({"choices":[{"message":{"content":null}}]})", "Unexpected response format: "},
      {"openrouter", R"({"choices":{"0":1}})", "Unexpected response format: "},
      {"anthropic", R"({"content":[{"type":"tool_use"},{"type":"text","text":"later"}]})",
       "Unexpected response format: "},
      {"anthropic", R"([1,2])", "Unexpected response format: [1,2]"},
      {"google", R"({"promptFeedback":{"blockReason":"SAFETY"}})", "Unexpected response format: "},
      {"google", R"({"candidates":[{"content":{"parts":[{"text":7}]}}]})", "Unexpected response format: "},
  };
  server.route("POST", "/oa/v1/chat/completions", TestResponse::ok(""));
  for (const auto& c : cases) {
    // Converted to std::string because == between two const char* compares addresses.
    const std::string path = std::string(c.provider) == "openai"       ? "/oa/v1/chat/completions"
                             : std::string(c.provider) == "openrouter" ? "/or/api/v1/chat/completions"
                             : std::string(c.provider) == "anthropic"  ? "/an/v1/messages"
                                                                       : "/go/v1beta/models/m:generateContent";
    server.route("POST", path, TestResponse::ok(c.body));
    auto text = error_of(cloud.test_connection(c.provider, KEY, "m"));
    EXPECT_TRUE(text.starts_with(c.error_start)) << c.body << " -> " << text;
    // Only shape errors quote the body at their end; after "Invalid JSON: " comes a description of
    // the parse failure, which is not pinned.
    if (std::string(c.error_start).starts_with("Unexpected")) EXPECT_TRUE(text.ends_with(c.body)) << text;
  }
}

// 0xE9 is é in ISO-8859-1 but an incomplete sequence in UTF-8, so the body has to be converted
// before it is parsed as JSON. In the second reply no charset is declared, and the undecodable
// byte becomes U+FFFD instead of failing the call.
TEST_F(CloudCleanupTest, BodyIsReadInItsDeclaredCharset) {
  server.route("POST", "/an/v1/messages",
               TestResponse::ok("{\"content\":[{\"text\":\"caf\xE9\"}]}", "application/json; charset=ISO-8859-1"));
  EXPECT_EQ(*cloud.call_anthropic("s", "u", KEY, "m"), "caf\u00e9");
  server.route("POST", "/an/v1/messages", TestResponse::status_only(500, "bad \xFF byte"));
  EXPECT_EQ(error_of(cloud.call_anthropic("s", "u", KEY, "m")),
            "Anthropic API error (500 Internal Server Error): bad \uFFFD byte");
}

// A carriage return and line feed inside a header value would end that header and start another,
// here X-Injected. The call has to fail before a connection is used, and the error must not quote
// the key.
TEST_F(CloudCleanupTest, KeyThatIsNotAHeaderValueIsRefusedBeforeSending) {
  const std::string bad_key = std::string(KEY) + "\r\nX-Injected: 1";
  for (const char* provider : {"openai", "anthropic", "google", "openrouter"}) {
    auto reply = cloud.test_connection(provider, bad_key, "m");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("Request failed: ")) << reply.error();
    EXPECT_EQ(reply.error().find(KEY), std::string::npos);
  }
  EXPECT_EQ(server.request_count(), 0u);
}

// Same endpoints as the fixture, but a client with default options. The zero request count shows
// that the refusal comes before sending.
TEST_F(CloudCleanupTest, PlainHttpIsRefusedByTheRealClient) {
  CloudCleanup production(std::make_shared<CurlHttpClient>(), endpoints());
  auto text = error_of(production.call_openai("s", "u", KEY, "m"));
  EXPECT_TRUE(text.starts_with("Request failed: only HTTPS addresses are allowed")) << text;
  EXPECT_EQ(server.request_count(), 0u);
}

// The error prefix tells how far a call got: "Request failed" until the reply's head has arrived,
// "Failed to read response" once the body is being read.
TEST_F(CloudCleanupTest, AbandonedRequestsEnd) {
  // A provider that never answers: the time-out ends the wait for the head.
  TestResponse silent = TestResponse::ok(OPENAI_OK);
  // Far longer than the time-out, so the server cannot answer first.
  silent.head_delay = std::chrono::hours(1);
  server.route("POST", "/oa/v1/chat/completions", silent);
  EXPECT_EQ(error_of(cloud.call_openai("s", "u", KEY, "m", {.timeout = std::chrono::milliseconds(200)})),
            "Request failed: no complete reply within 200 ms");

  // One that stalls in the middle of its body.
  TestResponse stalled = TestResponse::ok(OPENAI_OK);
  stalled.pause_at = 10;
  server.route("POST", "/an/v1/messages", stalled);
  EXPECT_EQ(error_of(cloud.call_anthropic("s", "u", KEY, "m", {.timeout = std::chrono::milliseconds(200)})),
            "Failed to read response: no complete reply within 200 ms");

  // A stop request ends a call with no time-out of its own.
  std::stop_source stop;
  server.route("POST", "/go/v1beta/models/m:generateContent", silent);
  // The two calls above made requests one and two, so waiting for the third cancels the Google
  // call while it is under way. A call added earlier in this test would have to raise the number.
  std::thread canceller([&] {
    server.wait_for_requests(3);
    stop.request_stop();
  });
  // A time-out of zero means no limit, which leaves the stop token as the only way out.
  EXPECT_EQ(error_of(cloud.call_google("s", "u", KEY, "m",
                                       {.timeout = std::chrono::milliseconds(0), .stop = stop.get_token()})),
            "Request failed: the request was cancelled");
  // Destroying a std::thread that is still joinable terminates the program, so the check above
  // must not be a fatal one that would skip this.
  canceller.join();

  // A cut connection, and nobody listening.
  TestResponse cut = TestResponse::ok(GOOGLE_OK);
  cut.cut_at = 5;
  server.route("POST", "/go/v1beta/models/m:generateContent", cut);
  EXPECT_TRUE(error_of(cloud.call_google("s", "u", KEY, "m")).starts_with("Failed to read response: "));
  // Last on purpose, since no later call could be answered. Only the prefix is checked, as the
  // rest depends on the connection failure.
  server.stop();
  EXPECT_TRUE(error_of(cloud.call_openrouter("s", "u", KEY, "m")).starts_with("Request failed: "));
}

}  // namespace
}  // namespace quirn
