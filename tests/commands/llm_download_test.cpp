/*
 * Tests the command that downloads the local language model, from the request to its reply,
 * against a local server standing in for the model hub. The fixture creates the app state first
 * and then a registry that refers to it, and it runs jobs inline so that the reply is there when
 * the invocation returns. The last test puts a hand-stepped executor in one lane to show that
 * calls made together join a single download.
 */
#include "commands/llm_download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/sleeper.h"
#include "core/timer_queue.h"
#include "dispatch/app_runtime.h"
#include "dispatch/command_registry.h"
#include "platform/fake/fake_platform.h"
#include "services/cleanup/llm_model_download.h"
#include "state/app_state.h"
#include "support/manual_executor.h"
#include "support/model_hub_fixture.h"

namespace quirn {
namespace {

class LlmDownloadCommandTest : public testing::ModelHubFixture {
 protected:
  void SetUp() override {
    shell_ptr = std::make_shared<FakeShell>();
    AppConfig config;
    config.data_dir = data_dir.path();
    config.model_hub = server.url();
    Platform platform = make_fake_platform(SystemClock::instance(), ThreadSleeper::instance());
    // Replaces the fake platform's shell and HTTP client with ones the fixture holds, so emitted
    // events can be read back and requests reach the server.
    platform.shell = shell_ptr;
    platform.http = http;
    state = std::move(*AppState::create(config, platform));
    registry = std::make_unique<CommandRegistry>(*state, runtime);
    register_llm_download_commands(*registry);
  }

  // Starts from the error "no reply", so a handler that never answers shows as a failure. The
  // callback writes to a local variable, so this works only with executors that finish the job
  // before invoke_handler returns.
  Reply call() {
    Reply reply = std::unexpected(std::string("no reply"));
    registry->invoke_handler(CommandRequest{"download_llm_model", Json::object(), "main", [&](Reply r) { reply = r; }});
    return reply;
  }

  std::shared_ptr<FakeShell> shell_ptr;
  std::unique_ptr<AppState> state;
  InlineExecutor executor;
  ManualTimerQueue timers{executor};
  AppRuntime runtime{executor, timers, executor, executor};
  // Declared last so that it is destroyed first, before the runtime and the state it was built on.
  std::unique_ptr<CommandRegistry> registry;
};

TEST_F(LlmDownloadCommandTest, PresentModelRepliesNullWithoutEvents) {
  // A file of the expected size passes for the model, so no real weights are needed.
  testing::make_file_of_size(state->models->models_dir() / LLM_MODEL.name, LLM_MODEL.size);
  log::LogCapture logs;
  auto reply = call();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(logs.messages("quirn_lib::commands::llm"), std::vector<std::string>{"Command: download_llm_model"});
  EXPECT_TRUE(logs.contains(
      fmt::format("LLM model already exists at \"{}\"", (state->models->models_dir() / LLM_MODEL.name).string())));
  EXPECT_TRUE(shell_ptr->events().empty());
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(LlmDownloadCommandTest, FailureIsTheErrorText) {
  auto reply = call();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Download failed: HTTP error: 404 Not Found");
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].target,
            "/Qwen/Qwen2.5-0.5B-Instruct-GGUF/resolve/main/qwen2.5-0.5b-instruct-q4_k_m.gguf");
}

TEST_F(LlmDownloadCommandTest, ParallelCallsShareOneDownloadWithoutHoldingWorkers) {
  testing::ManualExecutor slow;
  AppRuntime lanes(executor, slow, timers, executor, executor);
  CommandRegistry shared(*state, lanes);
  register_llm_download_commands(shared);
  std::vector<Reply> replies;
  for (int i = 0; i < 3; ++i)
    shared.invoke_handler({"download_llm_model", Json::object(), "main", [&](Reply r) { replies.push_back(r); }});
  // Each call only signs up; one download is queued for all of them.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(slow.run_next());
  EXPECT_EQ(slow.pending(), 1u);
  EXPECT_TRUE(replies.empty());

  // The fourth job is the download itself; its end answers the three waiting callers with the same
  // error.
  ASSERT_TRUE(slow.run_next());
  ASSERT_EQ(replies.size(), 3u);
  for (const auto& reply : replies)
    EXPECT_EQ(reply, Reply(std::unexpected("Download failed: HTTP error: 404 Not Found")));
  EXPECT_EQ(server.request_count(), 1u);

  // A later call starts a new download.
  shared.invoke_handler({"download_llm_model", Json::object(), "main", [&](Reply r) { replies.push_back(r); }});
  slow.run_all();
  // The earlier failure is not kept as an answer: the fourth reply costs a second request.
  EXPECT_EQ(replies.size(), 4u);
  EXPECT_EQ(server.request_count(), 2u);
}

}  // namespace
}  // namespace quirn
