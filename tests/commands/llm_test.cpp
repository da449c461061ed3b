/*
 * Tests the commands that clean up transcribed text, try a cloud connection and store the provider
 * settings. Cloud requests go to a loopback HTTP server and local runs to a fake model runner, so
 * a test can tell the path taken from the request count, the runner's calls or the error text. The
 * stored settings choose that path: a provider other than local, a key and a model lead to the
 * cloud, and a setting that is absent leads to the local model. Keys sit in a fake credential
 * store with one account for each provider, and the provider tests check that a failed change
 * leaves keys and settings as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/detached_executor.h"
#include "core/log.h"
#include "core/task_pool.h"
#include "core/timer_queue.h"
#include "dispatch/app_runtime.h"
#include "headless/headless_host.h"
#include "platform/linux/curl_http_client.h"
#include "services/cleanup/cleanup_prompts.h"
#include "support/fake_local_model_runner.h"
#include "support/cloud_routes.h"
#include "support/http_test_server.h"
#include "support/store_faults.h"
#include "support/test_app.h"

namespace quirn {
namespace {

using testing::FakeLocalModelRunner;
using testing::HttpTestServer;
using testing::TestApp;
using testing::TestResponse;

// TearDown searches the log lines for this value, so it has to be a string that nothing else would
// produce by chance.
constexpr const char* KEY = "sk-SENTINEL-c0ffee";

// The app's commands with their time limits kept in real time: a timer thread
// and cleanup workers of their own (TestApp's time only moves when told).
struct RealTimeCommands {
  explicit RealTimeCommands(TestApp& app)
      : runtime(app.executor, timers, DetachedThreadExecutor::instance(), app.cue_threads),
        registry(*app.state, runtime) {
    register_all_commands(registry);
  }
  // Turns a missing reply into an error that names the command, so it cannot be mistaken for an
  // empty result.
  Reply call(const std::string& name, Json args) {
    std::optional<Reply> reply;
    registry.invoke_handler({name, std::move(args), "main", [&](Reply r) { reply = std::move(r); }});
    return reply ? *reply : std::unexpected("no reply: " + name);
  }

  // The order of these members matters: timers is built on timer_tasks, runtime on timers and
  // registry on runtime, and they are torn down in reverse.
  TaskPool timer_tasks{1};
  ThreadTimerQueue timers{timer_tasks};
  AppRuntime runtime;
  CommandRegistry registry;
};
constexpr const char* TARGET = "quirn_lib::commands::llm";
// The newline after OK tells the two commands apart: a cleanup replies with the trimmed "OK", the
// connection test with "OK\n" as received.
const char* OPENAI_OK = R"({"choices":[{"message":{"content":"OK\n"}}]})";

class LlmCommandsTest : public ::testing::Test {
 protected:
  LlmCommandsTest()
      : app([this](AppConfig& config) {
          config.llm_runner = runner;
          config.cloud_endpoints = testing::cloud_endpoints(server);
          // Short enough that the tests which wait for the limit stay quick; the expected "within
          // 200 ms" in their error texts comes from this value.
          config.cleanup_command_limit = std::chrono::milliseconds(200);
        }) {
    // Plain HTTP to the loopback server, for these tests only.
    app.state->cloud = std::make_unique<CloudCleanup>(
        std::make_shared<CurlHttpClient>(CurlHttpClientOptions{.allow_loopback_http = true}),
        testing::cloud_endpoints(server));
  }

  void TearDown() override {
    // Runs after each test of this fixture, so a test added here gets the key check without asking
    // for it.
    for (const auto& line : logs.messages()) EXPECT_EQ(line.find(KEY), std::string::npos) << line;
  }

  // Writes just the settings given and leaves the others as stored, so later calls build on
  // earlier ones. A key without a provider goes to the "openai" account, yet no provider is chosen
  // by that. The values go straight to the stores, past set_llm_provider. A failed ASSERT_TRUE
  // leaves this helper only; the calling test runs on.
  void store(const std::optional<std::string>& provider, const std::optional<std::string>& key,
             const std::optional<std::string>& model) {
    if (provider) ASSERT_TRUE(app.state->db->set_llm_config("provider", *provider));
    if (key) ASSERT_TRUE(app.state->api_keys->set(provider.value_or("openai"), *key));
    if (model) ASSERT_TRUE(app.state->db->set_llm_config("model", *model));
  }
  // A few bytes will do here, because the cleanup goes on to the runner with this file. The
  // command that reports the model's presence also looks at the size and would call this one
  // absent.
  void install_model() {
    std::filesystem::create_directories(app.state->llm->models_dir());
    std::ofstream(app.state->llm->model_path()) << "weights";
  }
  Reply cleanup(const std::string& text, const std::string& preset = "general", const std::string& locale = "us") {
    return app.call("cleanup_transcription", {{"text", text}, {"preset", preset}, {"locale", locale}});
  }

  log::LogCapture logs;
  HttpTestServer server;
  std::shared_ptr<FakeLocalModelRunner> runner = std::make_shared<FakeLocalModelRunner>();
  // Declared after server and runner because the callback passed to its constructor reads both,
  // and they must exist by then.
  TestApp app;
};

TEST_F(LlmCommandsTest, BothCommandsAreAsynchronous) {
  EXPECT_EQ(app.registry->kind_of("cleanup_transcription"), CommandKind::Async);
  EXPECT_EQ(app.registry->kind_of("test_llm_connection"), CommandKind::Async);
}

TEST_F(LlmCommandsTest, BlankTextComesBackOnEitherPath) {
  // Neither a provider nor a model file is set up, so a reply without an error shows that blank
  // text returns before the model is looked for.
  EXPECT_EQ(*cleanup("   "), "   ");
  store("openai", KEY, "gpt");
  EXPECT_EQ(*cleanup("   ", "email", "uk"), "   ");
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(runner->calls.empty());
  // The cloud line appears although no request was sent: the path is chosen and logged before the
  // blank text is handed back.
  EXPECT_EQ(logs.messages(TARGET),
            (std::vector<std::string>{"Command: cleanup_transcription (preset: general, locale: us)",
                                      "Command: cleanup_transcription (preset: email, locale: uk)",
                                      "Using cloud provider: openai (model: gpt)"}));
}

TEST_F(LlmCommandsTest, PathChoiceFollowsTheStoredSettings) {
  server.route("POST", "/oa/v1/chat/completions", TestResponse::ok(OPENAI_OK));
  // Each row lists what is stored and whether the cloud path must follow. In the fourth row the
  // key is saved for OpenAI, but with no provider chosen the cleanup stays local.
  struct Case {
    std::optional<std::string> provider, key, model;
    bool cloud;
  } cases[] = {
      {"local", KEY, "gpt", false},
      {"openai", std::nullopt, "gpt", false},
      {"openai", KEY, std::nullopt, false},
      {std::nullopt, KEY, "gpt", false},
      {"openai", KEY, "", true},  // an empty model name still counts
      {"openai", KEY, "gpt", true},
  };
  for (const auto& c : cases) {
    // Each row gets a new app, since settings stored for one would carry over to the next. The
    // server is shared by the rows, which is why its request count is compared with the one taken
    // just before the call.
    TestApp fresh([&](AppConfig& config) { config.llm_runner = runner; });
    fresh.state->cloud = std::make_unique<CloudCleanup>(
        std::make_shared<CurlHttpClient>(CurlHttpClientOptions{.allow_loopback_http = true}),
        testing::cloud_endpoints(server));
    if (c.provider) ASSERT_TRUE(fresh.state->db->set_llm_config("provider", *c.provider));
    if (c.key) ASSERT_TRUE(fresh.state->api_keys->set(c.provider.value_or("openai"), *c.key));
    if (c.model) ASSERT_TRUE(fresh.state->db->set_llm_config("model", *c.model));
    const size_t requests = server.request_count();
    auto reply = fresh.call("cleanup_transcription", {{"text", "hello"}, {"preset", "general"}, {"locale", "us"}});
    if (c.cloud) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(*reply, "OK");
      ASSERT_EQ(server.request_count(), requests + 1);
      // The model name goes out as stored, so the row with an empty name expects an empty "model"
      // in the request.
      EXPECT_EQ(nlohmann::json::parse(server.requests().back().body)["model"], *c.model);
    } else {
      // The local path, with no model file here.
      EXPECT_EQ(reply.error(), "Model not found. Please download the LLM model first.");
      EXPECT_EQ(server.request_count(), requests);
    }
  }
}

TEST_F(LlmCommandsTest, CloudPathLogsProviderAndModelAndPassesErrorsOn) {
  // A provider name an earlier version stored unchecked, with its key.
  store("OpenAI", std::nullopt, "gpt");
  // Provider names are compared with their capitals: "OpenAI" is not taken for "openai". With a
  // key and a model in place the cleanup is on the cloud path, so it fails with the name and does
  // not turn to the local model.
  app.credentials->secrets["llm_api_key:OpenAI"] = KEY;
  EXPECT_EQ(cleanup("hello").error(), "Unknown provider: OpenAI");
  EXPECT_TRUE(logs.contains("Using cloud provider: OpenAI (model: gpt)"));

  // The model is still "gpt" from the call above, because store leaves an absent setting alone;
  // without it this cleanup would go local.
  store("anthropic", KEY, std::nullopt);
  server.route("POST", "/an/v1/messages", TestResponse::status_only(401, R"({"error":"invalid x-api-key"})"));
  EXPECT_EQ(cleanup("hello").error(), R"(Anthropic API error (401 Unauthorized): {"error":"invalid x-api-key"})");
  EXPECT_EQ(server.requests().back().header("x-api-key"), KEY);
}

TEST_F(LlmCommandsTest, LocalPathUsesTheStoredProfileOnlyWhenNotEmpty) {
  install_model();
  runner->reply = std::string(" Cleaned. ");
  ASSERT_TRUE(app.state->db->save_user_profile("", 0));
  // The text is tidied on both sides of the model: the prompt checked below has lost its "um, ",
  // and the runner's " Cleaned. " comes back without the outer spaces.
  EXPECT_EQ(*cleanup("um, hello there", "code", "uk"), "Cleaned.");
  EXPECT_FALSE(logs.contains("Using user profile for cleanup context"));
  // An empty profile must give the very prompt that no profile gives, hence the nullopt in the
  // expected one.
  EXPECT_EQ(runner->calls.at(0).prompt,
            cleanup_prompts::chat_prompt(cleanup_prompts::build_system_prompt("code", "uk", std::nullopt),
                                         "hello there"));

  ASSERT_TRUE(app.state->db->save_user_profile("Short.", 5));
  EXPECT_EQ(*cleanup("hello there"), "Cleaned.");
  EXPECT_TRUE(logs.contains("Using user profile for cleanup context"));
  EXPECT_EQ(runner->calls.at(1).prompt,
            cleanup_prompts::chat_prompt(cleanup_prompts::build_system_prompt("general", "us", std::string("Short.")),
                                         "hello there"));

  // The kind of error supplies "Failed to load model: " and the runner's own detail follows it
  // unchanged.
  runner->reply = std::unexpected(LlmError::model_load_failed("BackendAlreadyInitialized"));
  EXPECT_EQ(cleanup("hello").error(), "Failed to load model: BackendAlreadyInitialized");
}

TEST_F(LlmCommandsTest, ConnectionTestPicksTheKeyBeforeTheProvider) {
  auto test = [&](const char* provider, Json key) {
    return app.call("test_llm_connection", {{"provider", provider}, {"apiKey", key}, {"model", "gpt"}});
  };
  // The same provider gives two errors depending on the key: "local" without a key is told that
  // the key is missing, and its name is judged only once a key is given, as in the third check.
  EXPECT_EQ(test("local", nullptr).error(), "No API key configured");
  EXPECT_EQ(test("openai", "").error(), "No API key configured");
  EXPECT_EQ(test("local", "given").error(), "Unknown provider: local");

  server.route("POST", "/oa/v1/chat/completions", TestResponse::ok(OPENAI_OK));
  // Saves the key under "openai" without choosing a provider, so the calls below find it by the
  // provider named in their arguments and not by the stored choice.
  store(std::nullopt, KEY, std::nullopt);
  for (Json key : {Json(nullptr), Json("")}) {
    EXPECT_EQ(*test("openai", key), "OK\n");  // the reply unchanged
    EXPECT_EQ(server.requests().back().header("Authorization"), std::string("Bearer ") + KEY);
    EXPECT_EQ(nlohmann::json::parse(server.requests().back().body)["messages"][0]["content"], "Reply with exactly: OK");
  }
  // A key given in the call wins over the stored one, which allows a key to be tried before it is
  // saved.
  EXPECT_EQ(*test("openai", "other-key"), "OK\n");
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer other-key");
  EXPECT_TRUE(logs.contains("Command: test_llm_connection (provider: openai, model: gpt)"));
  EXPECT_TRUE(app.call("test_llm_connection", {{"provider", "openai"}, {"model", "gpt"}}));  // apiKey absent
}

TEST_F(LlmCommandsTest, AKeyIsSentOnlyToTheProviderItWasSavedFor) {
  // The last two fields say how a provider receives its key: OpenAI and OpenRouter take it in
  // Authorization after "Bearer ", the other two bare in a header of their own. The keys all
  // differ, so a mix-up between providers shows in the comparison at the end.
  struct Provider {
    std::string name, key, route, response, key_header, key_prefix;
  } providers[] = {
      {"openai", "sk-SENTINEL-openai", "/oa/v1/chat/completions", OPENAI_OK, "Authorization", "Bearer "},
      {"anthropic", "sk-SENTINEL-anthropic", "/an/v1/messages", R"({"content":[{"type":"text","text":"OK"}]})",
       "x-api-key", ""},
      {"google", "sk-SENTINEL-google", "/go/v1beta/models/m:generateContent",
       R"({"candidates":[{"content":{"parts":[{"text":"OK"}]}}]})", "x-goog-api-key", ""},
      {"openrouter", "sk-SENTINEL-openrouter", "/or/api/v1/chat/completions", OPENAI_OK, "Authorization", "Bearer "},
  };
  for (const auto& p : providers) server.route("POST", p.route, TestResponse::ok(p.response));
  auto provider_config = [&] { return *app.call("get_llm_provider_config"); };

  // The outer app lives through the whole loop and gathers keys; in the last round it holds four,
  // and each may still go out for its own provider alone.
  for (const auto& saved : providers) {
    ASSERT_TRUE(app.call("set_llm_provider", {{"provider", saved.name}, {"apiKey", saved.key}, {"model", "m"}}));
    (void)app.call("test_llm_connection", {{"provider", saved.name}, {"apiKey", nullptr}, {"model", "m"}});
    (void)cleanup("hello");  // reaches the provider; its reply does not matter here
    // The fresh apps made in this loop must send nothing. The total of 8 requests checked below
    // leaves no room for them: four providers with two calls each, one connection test and one
    // cleanup.
    for (const auto& other : providers) {
      if (other.name == saved.name) continue;
      // Each other provider, chosen without a key of its own, has none.
      TestApp fresh([&](AppConfig& config) { config.llm_runner = runner; });
      fresh.state->cloud = std::make_unique<CloudCleanup>(
          std::make_shared<CurlHttpClient>(CurlHttpClientOptions{.allow_loopback_http = true}),
          testing::cloud_endpoints(server));
      // This key stays stored for the first provider while the next line switches to another one
      // with a null key, which is the moment when a shared key would be handed over.
      ASSERT_TRUE(fresh.call("set_llm_provider", {{"provider", saved.name}, {"apiKey", saved.key}, {"model", "m"}}));
      ASSERT_TRUE(fresh.call("set_llm_provider", {{"provider", other.name}, {"apiKey", nullptr}, {"model", "m"}}));
      EXPECT_EQ((*fresh.call("get_llm_provider_config"))["has_key"], false);
      EXPECT_EQ(
          fresh.call("test_llm_connection", {{"provider", other.name}, {"apiKey", nullptr}, {"model", "m"}}).error(),
          "No API key configured");
      // The cleanup takes the local path (no model file here).
      EXPECT_EQ(
          fresh.call("cleanup_transcription", {{"text", "hello"}, {"preset", "general"}, {"locale", "us"}}).error(),
          "Model not found. Please download the LLM model first.");
    }
    EXPECT_EQ(provider_config()["has_key"], true);
  }
  // Every key went to its own provider's address, and nowhere else.
  ASSERT_EQ(server.request_count(), 8u);
  for (const auto& request : server.requests()) {
    size_t matching = 0;
    for (const auto& p : providers) {
      matching += request.path == p.route;
      // Tests both directions: the key must be present on its own route and absent on the others.
      // OpenAI and OpenRouter use the same header, so there the differing keys decide.
      bool carries = request.header(p.key_header) == p.key_prefix + p.key;
      EXPECT_EQ(carries, request.path == p.route) << p.name << "'s key at " << request.path;
    }
    // A request to a path outside the table would match no route and carry no key that the inner
    // loop notices, so the match itself is counted.
    EXPECT_EQ(matching, 1u) << request.path;
  }
}

// A provider that quotes the key in its error, as OpenAI's 401 does: the
// reply carries the provider's words without the key, and so does every log
// line (checked at TearDown).
TEST_F(LlmCommandsTest, AKeyTheProviderEchoesStaysOutOfRepliesAndLogs) {
  const auto& providers = testing::CLOUD_ROUTES;
  const std::string echo = std::string(R"({"error":{"message":"Incorrect API key provided: )") + KEY +
                           R"(. You can find your API key at https://example.invalid/keys."}})";
  // The provider's message is expected back whole, with "[redacted]" in place of the key and the
  // wording around it untouched.
  const std::string shown = R"({"error":{"message":"Incorrect API key provided: [redacted]. You can find your API )"
                            R"(key at https://example.invalid/keys."}})";
  for (const auto& p : providers) {
    SCOPED_TRACE(p.name);
    server.route("POST", p.route, TestResponse::status_only(401, echo));
    store(p.name, KEY, "m");
    const std::string expected = fmt::format("{} API error (401 Unauthorized): {}", p.word, shown);
    EXPECT_EQ(cleanup("hello").error(), expected);
    EXPECT_EQ(app.call("test_llm_connection", {{"provider", p.name}, {"apiKey", nullptr}, {"model", "m"}}).error(),
              expected);
    // Here the key comes with the call and not from the store; it has to be masked in both cases.
    EXPECT_EQ(app.call("test_llm_connection", {{"provider", p.name}, {"apiKey", KEY}, {"model", "m"}}).error(),
              expected);
  }
  // Three calls for each of the four routes; a lower count would mean that a call had failed
  // before reaching the server.
  EXPECT_EQ(server.request_count(), 12u);
}

TEST_F(LlmCommandsTest, BothCommandsGiveUpAtTheirLimit) {
  TestResponse silent = TestResponse::ok(OPENAI_OK);
  // With the reply an hour away, nothing but the limit can end these calls within the test.
  silent.head_delay = std::chrono::hours(1);
  server.route("POST", "/oa/v1/chat/completions", silent);
  EXPECT_EQ(app.call("test_llm_connection", {{"provider", "openai"}, {"apiKey", KEY}, {"model", "m"}}).error(),
            "Request failed: no complete reply within 200 ms");
  store("openai", KEY, "m");
  // The cleanup's limit needs a timer that really runs, whereas the connection test above came
  // back at its limit through the app's ordinary registry.
  RealTimeCommands real_time(app);
  EXPECT_EQ(
      real_time.call("cleanup_transcription", {{"text", "hello"}, {"preset", "general"}, {"locale", "us"}}).error(),
      "Request failed: no complete reply within 200 ms");
}

// A local run that lasts until it is told to stop.
class StallingRunner : public LocalModelRunner {
 public:
  // Returns on a stop request and on nothing else, so a command that answered at its limit without
  // stopping the run would leave a thread polling here every 5 ms.
  std::expected<std::string, LlmError> generate(const std::filesystem::path&,
                                                const std::vector<cleanup_prompts::PromptSegment>&,
                                                std::stop_token stop) override {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // This text must not reach the caller, who is told "no result within 0.2 seconds" instead.
    return std::unexpected(LlmError::inference_failed("cancelled"));
  }
};

TEST(LlmCommandsLimit, LocalRunIsStoppedAtTheLimit) {
  TestApp app([](AppConfig& config) {
    config.llm_runner = std::make_shared<StallingRunner>();
    config.cleanup_command_limit = std::chrono::milliseconds(200);
  });
  // Without a file at this path the command would fail with "Model not found" and never start the
  // runner.
  std::filesystem::create_directories(app.state->llm->models_dir());
  std::ofstream(app.state->llm->model_path()) << "weights";
  RealTimeCommands real_time(app);
  EXPECT_EQ(
      real_time.call("cleanup_transcription", {{"text", "hello"}, {"preset", "general"}, {"locale", "us"}}).error(),
      "Inference failed: no result within 0.2 seconds");
}

TEST(LlmModelCommands, PresenceMeansTheFullVerifiedFile) {
  TestApp app;
  std::filesystem::create_directories(app.state->llm->models_dir());
  { std::ofstream(app.state->llm->model_path()); }
  // One byte short of the full size must count as absent, as a download that broke off would; the
  // second resize adds the missing byte.
  std::filesystem::resize_file(app.state->llm->model_path(), 491'400'031);
  EXPECT_EQ(*app.call("is_llm_model_downloaded"), false);
  std::filesystem::resize_file(app.state->llm->model_path(), 491'400'032);
  EXPECT_EQ(*app.call("is_llm_model_downloaded"), true);
}

TEST(LlmModelCommands, HeadlessHostUsesTheGivenModelFile) {
  testing::TempDir dir;
  // Runs the whole host over a script of two requests and returns what it printed, one JSON reply
  // for each, matched by id. The exit code has to be 0 even if a command replies with an error, as
  // the second does when the model file is absent.
  auto run = [&](const std::filesystem::path& model) {
    HeadlessOptions options;
    options.data_dir = dir.path();
    options.llm_model = model;
    std::istringstream in(
        R"({"id": 1, "cmd": "is_llm_model_downloaded"})"
        "\n"
        R"({"id": 2, "cmd": "cleanup_transcription", "args": {"text": "hi", "preset": "general", "locale": "us"}})"
        "\n");
    std::ostringstream out, err;
    EXPECT_EQ(run_headless(options, in, out, err), 0) << err.str();
    return out.str();
  };
  auto absent = run(dir / "absent.gguf");
  EXPECT_NE(absent.find(R"({"id":1,"ok":false})"), std::string::npos) << absent;
  EXPECT_NE(absent.find(R"({"id":2,"error":"Model not found. Please download the LLM model first."})"),
            std::string::npos)
      << absent;
  // A file named in the options counts as present with a single byte, unlike the app's own model,
  // which must have its full size.
  std::ofstream(dir / "given.gguf") << "x";
  EXPECT_NE(run(dir / "given.gguf").find(R"({"id":1,"ok":true})"), std::string::npos);
}

TEST(ProviderCommands, KeyLivesOnlyInTheCredentialStoreOnePerProvider) {
  TestApp app;
  // With nothing saved, the settings read as the local provider with an empty model; clearing at
  // the end of the test leads back to this same reply.
  EXPECT_EQ(app.call("get_llm_provider_config")->dump(), R"({"provider":"local","model":"","has_key":false})");

  const std::string key = "sk-SENTINEL-123";
  log::LogCapture log;
  ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "openai"}, {"apiKey", key}, {"model", "gpt-4.1-mini"}}));
  EXPECT_TRUE(log.contains("Command: set_llm_provider (provider: openai, model: gpt-4.1-mini)"));
  EXPECT_FALSE(log.contains_substring(key));
  // Compares the whole map, so a second copy of the key under some other account would fail too.
  EXPECT_EQ(app.credentials->secrets, (std::map<std::string, std::string>{{"llm_api_key:openai", key}}));
  // The settings table has an "api_key" row in which an older key may lie; a key saved now must
  // not end up there.
  EXPECT_EQ(*app.state->db->get_llm_config("api_key"), std::nullopt);
  auto config = *app.call("get_llm_provider_config");
  EXPECT_EQ(config.dump(), R"({"provider":"openai","model":"gpt-4.1-mini","has_key":true})");
  EXPECT_EQ(config.dump().find(key), std::string::npos);

  // Another provider without a new key has none: the key stays the one
  // saved for OpenAI, and comes back with it.
  for (Json api_key : {Json(nullptr), Json("")}) {
    // Null and an empty string both mean that no new key is given. Neither is stored as
    // Anthropic's key, and neither removes OpenAI's.
    ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "anthropic"}, {"apiKey", api_key}, {"model", "m"}}));
    EXPECT_EQ((*app.call("get_llm_provider_config"))["has_key"], false);
  }
  ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "google"}, {"apiKey", "g-key"}, {"model", "g"}}));
  EXPECT_EQ((*app.call("get_llm_provider_config"))["has_key"], true);
  // Leaving apiKey out keeps what is saved for the provider, so switching back to OpenAI finds its
  // first key again.
  ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "openai"}, {"model", "gpt"}}));
  EXPECT_EQ((*app.call("get_llm_provider_config"))["has_key"], true);
  EXPECT_EQ(app.credentials->secrets,
            (std::map<std::string, std::string>{{"llm_api_key:google", "g-key"}, {"llm_api_key:openai", key}}));
  EXPECT_FALSE(app.call("set_llm_provider", {{"provider", "google"}}));  // model is required

  ASSERT_TRUE(app.call("clear_llm_provider"));
  EXPECT_EQ(app.call("get_llm_provider_config")->dump(), R"({"provider":"local","model":"","has_key":false})");
  // Google's key goes as well, although OpenAI was the provider chosen at the time of the clear.
  EXPECT_TRUE(app.credentials->secrets.empty());
}

TEST(ProviderCommands, AnOlderSingleKeyBelongsToTheProviderStoredWithIt) {
  struct Case {
    const char* name;
    std::string account_or_row;  // where the older key is: a credential account or "row"
    std::optional<std::string> provider;
  } cases[] = {
      {"in the credential store", "llm_api_key", "anthropic"},
      {"in the provider settings", "row", "google"},
      {"with no provider (kept for the local model: sent nowhere)", "llm_api_key", std::nullopt},
  };
  for (const auto& c : cases) {
    TestApp app;
    if (c.account_or_row == "row")
      ASSERT_TRUE(app.state->db->set_llm_config("api_key", "sk-old"));
    else
      app.credentials->secrets[c.account_or_row] = "sk-old";
    if (c.provider) ASSERT_TRUE(app.state->db->set_llm_config("provider", *c.provider));
    // The older key already counts for the provider stored with it, before any switch has taken
    // place.
    EXPECT_EQ((*app.call("get_llm_provider_config"))["has_key"], true) << c.name;
    // Switching to another provider without a key does not take it along.
    ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "openrouter"}, {"apiKey", nullptr}, {"model", "m"}}));
    EXPECT_EQ((*app.call("get_llm_provider_config"))["has_key"], false) << c.name;
    // The key now sits in an account named after its provider: the second case ends with
    // "llm_api_key:google" holding it, and the case without a provider with "llm_api_key:local".
    // Since the whole map is compared, the old account without a suffix must be gone.
    EXPECT_EQ(app.credentials->secrets,
              (std::map<std::string, std::string>{{"llm_api_key:" + c.provider.value_or("local"), "sk-old"}}))
        << c.name;
    EXPECT_EQ(*app.state->db->get_llm_config("api_key"), std::nullopt) << c.name;
  }
}

// A keyring that fails while the provider changes (locked, or its prompt
// dismissed): the change is refused with the keyring's error and nothing
// stored moves, least of all the older single key, which reaches only the
// provider it was saved with once the keyring works again.
TEST(ProviderCommands, AFailingCredentialStoreChangesNothing) {
  const std::string legacy = "SK-LEGACY-OPENAI";
  // Each row picks which side of the store fails and whether the switch brings a new key. A null
  // key still has to fail, because the older key must first be dealt with before the provider may
  // change.
  struct Case {
    const char* name;
    bool fail_reads, fail_writes;
    Json api_key;
  } cases[] = {
      {"unreadable", true, false, nullptr},
      {"unwritable", false, true, nullptr},
      {"unwritable, a new key given", false, true, "sk-new"},
      {"unreadable and unwritable, a new key given", true, true, "sk-new"},
  };
  for (const auto& c : cases) {
    TestApp app;
    app.credentials->secrets = {{"llm_api_key", legacy}};  // saved while OpenAI was chosen
    ASSERT_TRUE(app.state->db->set_llm_config("provider", "openai"));
    ASSERT_TRUE(app.state->db->set_llm_config("model", "gpt"));
    const auto before = app.credentials->secrets;
    // The faults are switched on after the setup and after the snapshot, so they hit the provider
    // change and not the preparation.
    app.credentials->fail_reads = c.fail_reads;
    app.credentials->fail_writes = c.fail_writes;

    auto failed = app.call("set_llm_provider", {{"provider", "anthropic"}, {"apiKey", c.api_key}, {"model", "claude"}});
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error(), "credential store unavailable") << c.name;
    // Where reads alone fail, the clear would go through and remove the very keys and settings
    // compared below, so that row leaves it out.
    if (c.fail_writes) {  // removing keys reads none
      auto cleared = app.call("clear_llm_provider");
      ASSERT_FALSE(cleared) << c.name;
      EXPECT_EQ(cleared.error(), "credential store unavailable") << c.name;
    }
    EXPECT_EQ(*app.state->db->get_llm_config("provider"), "openai") << c.name;
    EXPECT_EQ(*app.state->db->get_llm_config("model"), "gpt") << c.name;
    EXPECT_EQ(app.credentials->secrets, before) << c.name;

    // From here the store works again. The older key must still read as OpenAI's, and the repeated
    // switch must leave it in OpenAI's account while Anthropic ends up with has_key false.
    app.credentials->fail_reads = app.credentials->fail_writes = false;
    EXPECT_EQ(app.call("get_llm_provider_config")->dump(), R"({"provider":"openai","model":"gpt","has_key":true})")
        << c.name;
    ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "anthropic"}, {"apiKey", nullptr}, {"model", "claude"}}));
    EXPECT_EQ(app.call("get_llm_provider_config")->dump(),
              R"({"provider":"anthropic","model":"claude","has_key":false})")
        << c.name;
    EXPECT_EQ(app.credentials->secrets, (std::map<std::string, std::string>{{"llm_api_key:openai", legacy}})) << c.name;
  }
}

// A locked keyring whose unlock was refused is not "no key": the settings
// say why the key cannot be read, and a cleanup fails with it rather than
// going to the local model as if no provider were chosen.
TEST(ProviderCommands, ALockedKeyringIsNamedNotTakenForNoKey) {
  const std::string locked = "Credential store error: the keyring is locked";
  TestApp app;
  ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "openai"}, {"apiKey", "sk-oa"}, {"model", "gpt"}}));
  app.credentials->fail_reads = true;
  app.credentials->failure = locked;

  // Provider and model come from the settings and are reported as usual; just the key is
  // unreadable, and key_error carries the store's own words.
  EXPECT_EQ(app.call("get_llm_provider_config")->dump(),
            R"({"provider":"openai","model":"gpt","has_key":false,"key_error":")" + locked + R"("})");
  EXPECT_EQ(app.call("cleanup_transcription", {{"text", "hello"}, {"preset", "general"}, {"locale", "us"}}).error(),
            locked);
  EXPECT_EQ(app.call("test_llm_connection", {{"provider", "openai"}, {"apiKey", nullptr}, {"model", "gpt"}}).error(),
            locked);

  // The reply is compared as a whole, so key_error has to vanish once the key can be read again.
  app.credentials->fail_reads = false;
  EXPECT_EQ(app.call("get_llm_provider_config")->dump(), R"({"provider":"openai","model":"gpt","has_key":true})");
}

// Clearing the provider on a locked keyring asks the credential store once
// for every key together: its refusal removes none of them, and the settings
// stay; once it answers, all go.
TEST(ProviderCommands, ClearingOnALockedKeyringIsOneRequestAllOrNothing) {
  TestApp app;
  // Three saves in a row leave three keys and make Google, the last one, the chosen provider.
  for (const char* provider : {"openai", "anthropic", "google"})
    ASSERT_TRUE(app.call("set_llm_provider",
                         {{"provider", provider}, {"apiKey", std::string("sk-") + provider}, {"model", "m"}}));
  const auto keys = app.credentials->secrets;
  ASSERT_EQ(keys.size(), 3u);
  // Forgets the calls made by the setup, so the list compared below starts with the clear.
  app.credentials->calls.clear();
  app.credentials->fail_writes = true;
  app.credentials->failure = "Credential store error: the keyring is locked";

  EXPECT_EQ(app.call("clear_llm_provider").error(), "Credential store error: the keyring is locked");
  // The one call names six accounts, among them those that hold nothing and the older one without
  // a suffix. The command need not find out first which exist, and with a single request a refusal
  // cannot leave some keys removed and others not.
  EXPECT_EQ(app.credentials->calls.calls(),
            (std::vector<std::string>{"remove_all llm_api_key:openai llm_api_key:anthropic llm_api_key:google "
                                      "llm_api_key:openrouter llm_api_key:local llm_api_key"}));
  EXPECT_EQ(app.credentials->secrets, keys);
  EXPECT_EQ(*app.state->db->get_llm_config("provider"), "google");

  app.credentials->fail_writes = false;
  ASSERT_TRUE(app.call("clear_llm_provider"));
  EXPECT_TRUE(app.credentials->secrets.empty());
  EXPECT_EQ(app.call("get_llm_provider_config")->dump(), R"({"provider":"local","model":"","has_key":false})");
}

// A provider name outside the known ones, or a key that would not be stored
// whole, is refused before anything changes: "anthropic\0x" would otherwise
// replace Anthropic's key, and "SECRET\0TAIL" be stored as "SECRET".
TEST(ProviderCommands, UnknownProvidersAndKeysHoldingNulAreRefused) {
  using namespace std::string_literals;
  struct Case {
    // The s suffix on the literals below keeps what follows the NUL. A plain literal would end at
    // "anthropic", which is a valid name, and the row would no longer test a refusal.
    std::string provider;
    Json api_key;
    std::string error;
  } cases[] = {
      {"anthropic\0x"s, "sk-other", "Unknown provider: anthropic\0x"s},
      {"anthropic\0x"s, nullptr, "Unknown provider: anthropic\0x"s},
      {"Claude", "sk-other", "Unknown provider: Claude"},
      {"anthropic", "SECRET\0TAIL"s, "An API key cannot hold a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TestApp app;
    // Gives Anthropic a key and a model first, so that a name or key cut off at the NUL would
    // visibly replace something.
    ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "anthropic"}, {"apiKey", "sk-an"}, {"model", "claude"}}));
    const auto before = app.credentials->secrets;
    auto refused = app.call("set_llm_provider", {{"provider", c.provider}, {"apiKey", c.api_key}, {"model", "m"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
    // The request also carried the model "m"; that the settings still say "claude" shows that no
    // part of it was saved.
    EXPECT_EQ(app.credentials->secrets, before);
    EXPECT_EQ(app.call("get_llm_provider_config")->dump(),
              R"({"provider":"anthropic","model":"claude","has_key":true})");
  }
  TestApp app;
  // The counterpart to the refusals: the five known names are accepted, "local" with a key among
  // them.
  for (const char* provider : {"openai", "anthropic", "google", "openrouter", "local"})
    EXPECT_TRUE(app.call("set_llm_provider", {{"provider", provider}, {"apiKey", "k"}, {"model", "m"}})) << provider;
}

// The settings fail to save after the key was: the key saved before (or none)
// is put back, and the provider stays as it was.
TEST(ProviderCommands, AFailedSaveOfTheSettingsPutsTheKeyBack) {
  // Without an earlier key, putting things back means removing the new one again, since the store
  // must equal the empty map taken before the call.
  for (const bool had_key : {true, false}) {
    TestApp app;
    if (had_key)
      ASSERT_TRUE(app.call("set_llm_provider", {{"provider", "openai"}, {"apiKey", "sk-old"}, {"model", "gpt"}}));
    const auto before = app.credentials->secrets;
    // The model's row alone cannot be written: the provider's row is written first.
    for (const char* operation : {"INSERT", "UPDATE"})
      testing::run_store_sql(app.state->db->path(),
                             std::string("CREATE TRIGGER fail_model_") + operation + " BEFORE " + operation +
                                 " ON llm_config WHEN NEW.key = 'model' BEGIN SELECT RAISE(ABORT, 'disk full'); END;");

    auto failed = app.call("set_llm_provider", {{"provider", "openai"}, {"apiKey", "sk-new"}, {"model", "gpt-5"}});
    ASSERT_FALSE(failed) << had_key;
    EXPECT_EQ(failed.error(), "Database error: disk full") << had_key;
    EXPECT_EQ(app.credentials->secrets, before) << had_key;
    // The case without an earlier key shows the provider's row being undone too: it was written
    // before the model's row failed, yet the settings must read "local" again.
    EXPECT_EQ(app.call("get_llm_provider_config")->dump(), had_key
                                                               ? R"({"provider":"openai","model":"gpt","has_key":true})"
                                                               : R"({"provider":"local","model":"","has_key":false})")
        << had_key;
  }
}

TEST(LocalModelCommands, ConstantsAndPresence) {
  TestApp app;
  // An argument the command does not know is ignored and does not make the call fail.
  EXPECT_EQ(*app.call("get_llm_model_name", {{"extra", 1}}), "Qwen2.5-0.5B-Instruct");
  EXPECT_EQ(*app.call("get_llm_model_size"), "~491MB");
  EXPECT_EQ(*app.call("is_llm_model_downloaded"), false);
}

}  // namespace
}  // namespace quirn
