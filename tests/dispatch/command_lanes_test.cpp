#include <gtest/gtest.h>

#include <thread>

#include "commands/all_commands.h"
#include "core/task_pool.h"
#include "dispatch/app_runtime.h"
#include "dispatch/command_registry.h"
#include "platform/linux/curl_http_client.h"
#include "support/http_test_server.h"
#include "support/numbered_replies.h"
#include "support/test_app.h"

namespace quirn {
namespace {

using testing::HttpTestServer;
using Replies = testing::NumberedReplies;
using testing::TestGate;
using testing::TestResponse;

TEST(CommandLanes, CallsWaitingOnTheNetworkNeverHoldBackQuickCommands) {
  HttpTestServer server;
  auto gate = std::make_shared<TestGate>();
  TestResponse stalled = TestResponse::ok(R"({"choices":[{"message":{"content":"OK"}}]})");
  stalled.pause_at = 0;
  stalled.resume = gate;
  server.route("POST", "/oa/v1/chat/completions", stalled);
  CloudEndpoints endpoints{server.url("/oa"), server.url("/an"), server.url("/go"), server.url("/or")};
  testing::TestApp app([&](AppConfig& config) { config.cleanup_command_limit = std::chrono::seconds(60); });
  app.state->cloud = std::make_unique<CloudCleanup>(std::make_shared<CurlHttpClient>(
                                                        CurlHttpClientOptions{.allow_loopback_http = true}),
                                                    endpoints);

  TaskPool quick(2), slow(2), delivery(1);
  AppRuntime runtime(quick, slow, delivery, app.timers, quick, app.cue_threads);
  CommandRegistry registry(*app.state, runtime);
  register_all_commands(registry);
  Replies replies;
  // More stalled provider calls than both pools have workers together.
  constexpr int STALLED = 6;
  Json args = {{"provider", "openai"}, {"apiKey", "sk-test"}, {"model", "m"}};
  for (int i = 0; i < STALLED; ++i) registry.invoke_handler({"test_llm_connection", args, "main", replies.slot(i)});
  ASSERT_TRUE(server.wait_for_requests(2));

  int n = 100;
  for (const char* name : {"get_audio_level", "get_recording_state", "is_recording", "toggle_recording",
                           "get_transcription_history", "get_shortcuts"}) {
    registry.invoke_handler({name, Json::object(), "main", replies.slot(n)});
    EXPECT_TRUE(replies.wait(n)) << name << " waited behind the stalled calls";
    ++n;
  }
  // A delivery has a lane of its own.
  for (const char* name : {"inject_text", "inject_text_via_clipboard"}) {
    registry.invoke_handler({name, {{"text", "typed"}}, "main", replies.slot(n)});
    // The pause that lets the focus settle, once the delivery lane has scheduled it.
    for (int i = 0; i < 1000 && app.timers.pending() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app.timers.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(replies.wait(n)) << name << " waited behind the stalled calls";
    ++n;
  }
  EXPECT_FALSE(replies.wait(0, std::chrono::seconds(0))) << "the provider calls are still waiting";

  gate->open();
  for (int i = 0; i < STALLED; ++i) {
    auto r = replies.wait(i, std::chrono::seconds(30));
    ASSERT_TRUE(r) << "call " << i;
    EXPECT_TRUE(*r) << r->error();
  }
  quick.wait_idle();
  slow.wait_idle();
}

TEST(CommandLanes, SlowCommandsAreThoseThatWaitOnTheNetworkAModelOrAChildProcess) {
  testing::TestApp app;
  for (const char* name :
       {"download_model", "download_llm_model", "test_llm_connection", "cleanup_transcription", "transcribe_audio"})
    EXPECT_EQ(app.registry->lane_of(name), Lane::Slow) << name;
  for (const char* name : {"inject_text", "inject_text_via_clipboard"})
    EXPECT_EQ(app.registry->lane_of(name), Lane::Delivery) << name;
  for (const char* name : {"get_audio_level", "get_recording_state", "toggle_recording", "start_recording",
                           "stop_recording", "capture_focus", "get_transcription_history"})
    EXPECT_EQ(app.registry->lane_of(name), Lane::Quick) << name;
  // The commands that read or write the credential store, in the order sent.
  for (const char* name : {"set_llm_provider", "clear_llm_provider", "get_llm_provider_config"}) {
    EXPECT_EQ(app.registry->kind_of(name), CommandKind::Async) << name;
    EXPECT_EQ(app.registry->lane_of(name), Lane::Keyring) << name;
  }
}

}  // namespace
}  // namespace quirn
