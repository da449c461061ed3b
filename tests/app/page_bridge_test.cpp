/*
 * Feeds request texts to the bridge as a page would and checks which lines come back, to which
 * window and in what order. In the fixture the command thread is a manual executor: handle_message
 * only queues, and nothing is answered until run_all, which lets a test see that no work happened
 * on the calling thread. The keyring test uses a real thread and the app runtime instead, because
 * it is about requests that overtake one another. A reply line carries the request's id with
 * either "ok" or "error"; an event line carries the event's name and payload and no id.
 */
#include "app/page_bridge.h"

#include "app/access_authority.h"

#include <gtest/gtest.h>

#include "app/extensions/event_extension.h"
#include "commands/all_commands.h"
#include "core/log.h"
#include "core/task_pool.h"
#include "dispatch/app_runtime.h"
#include "dispatch/request_line.h"
#include "support/manual_executor.h"
#include "support/numbered_replies.h"
#include "support/test_app.h"

namespace quirn {
namespace {

using testing::TestApp;

struct Delivered {
  std::string window;
  Json line;
  bool operator==(const Delivered&) const = default;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  PageBridgeTest() { register_event_extension(*app.registry); }

  // Forgets earlier lines, queues one request and runs it to the end, so the result holds only
  // what this request caused. The default origin is the one the access rules accept.
  std::vector<Delivered> send(const std::string& text, const std::string& window = "main",
                              const std::string& origin = "quirn://localhost") {
    delivered.clear();
    bridge.handle_message(text, window, origin);
    command_thread.run_all();
    return delivered;
  }

  TestApp app;
  testing::ManualExecutor command_thread;
  std::vector<Delivered> delivered;
  // Declared last because it is built from app and command_thread and its callback writes to
  // delivered. It is therefore also destroyed before them.
  PageBridge bridge{*app.registry, command_thread, check_access, [this](const std::string& window, const Json& line) {
                      delivered.push_back({window, line});
                    }};
};

TEST_F(PageBridgeTest, AnswersEachRequestToTheWindowThatSentIt) {
  auto replies = send(R"({"id": 7, "cmd": "add_vocabulary_word", "args": {"word": "Zebra"}})", "overlay");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].window, "overlay");
  EXPECT_EQ(replies[0].line["id"], 7);
  EXPECT_EQ(replies[0].line["ok"]["word"], "Zebra");

  // The id comes back in the type it was sent in, here a string. Text that is not JSON has no id
  // to give, so the answer below carries null.
  EXPECT_EQ(send(R"({"id": "a", "cmd": "no_such_command"})"),
            (std::vector<Delivered>{{"main", Json{{"id", "a"}, {"error", "Unknown command: no_such_command"}}}}));
  EXPECT_EQ(send("not json"),
            (std::vector<Delivered>{{"main", Json{{"id", nullptr}, {"error", "Invalid JSON request"}}}}));
}

TEST_F(PageBridgeTest, RefusesWhatTheAccessRulesDoNotAllow) {
  struct Case {
    std::string cmd, window, origin;
    std::optional<std::string> error;  // none: no answer at all
  };
  // A refused operation or window gets an error under its id, but a foreign origin gets no line at
  // all. The last origin begins with the accepted one and is still a different host, so comparing
  // only the beginning would let it through.
  std::vector<Case> cases = {
      {"plugin:process|exit", "main", "quirn://localhost",
       "plugin:process|exit not allowed: the operation is not granted to Quirn's pages"},
      {"plugin:opener|open_path", "overlay", "quirn://localhost",
       "plugin:opener|open_path not allowed: the operation is not granted to Quirn's pages"},
      {"get_vocabulary", "devtools", "quirn://localhost",
       "get_vocabulary not allowed: window \"devtools\" is not one of Quirn's windows"},
      {"get_vocabulary", "main", "https://example.com", std::nullopt},
      {"get_vocabulary", "main", "quirn://localhost.example.com", std::nullopt},
  };
  for (const auto& c : cases) {
    auto replies = send(Json{{"id", 1}, {"cmd", c.cmd}}.dump(), c.window, c.origin);
    if (!c.error) {
      EXPECT_TRUE(replies.empty()) << c.cmd << " from " << c.origin;
      continue;
    }
    ASSERT_EQ(replies.size(), 1u) << c.cmd;
    EXPECT_EQ(replies[0].line, (Json{{"id", 1}, {"error", *c.error}})) << c.cmd;
  }
  EXPECT_TRUE(app.call("get_vocabulary")->empty());
}

TEST_F(PageBridgeTest, RequestsRunInArrivalOrderOnTheCommandThread) {
  bridge.handle_message(R"({"id": 1, "cmd": "add_vocabulary_word", "args": {"word": "One"}})", "main",
                        "quirn://localhost");
  bridge.handle_message(R"({"id": 2, "cmd": "get_vocabulary"})", "main", "quirn://localhost");
  EXPECT_TRUE(delivered.empty());  // nothing ran on the calling thread
  command_thread.run_all();
  ASSERT_EQ(delivered.size(), 2u);
  // The word can be in the second reply only if the add ran before the read.
  EXPECT_EQ(delivered[1].line["ok"][0]["word"], "One");
}

TEST_F(PageBridgeTest, UnreadableRequestsAreReadOffTheCallingThreadAndAnsweredUnderTheirId) {
  // The word alone is as long as the limit, so the JSON around it takes the request over. The
  // limit of 67108864 bytes is 64 * 1024 * 1024.
  std::string too_large =
      R"({"id":8,"cmd":"add_vocabulary_word","args":{"word":")" + std::string(MAX_REQUEST_BYTES, 'a') + "\"}}";
  bridge.handle_message(R"({"id":7,"cmd":"add_vocabulary_word","args":{"word":"lone\ud800x"}})", "main",
                        "quirn://localhost");
  bridge.handle_message(std::move(too_large), "main", "quirn://localhost");
  EXPECT_TRUE(delivered.empty());  // not even read on the calling thread
  command_thread.run_all();
  EXPECT_EQ(delivered, (std::vector<Delivered>{
                           {"main", Json{{"id", 7}, {"error", "Invalid JSON request"}}},
                           {"main", Json{{"id", 8}, {"error", "Request too large: the limit is 67108864 bytes"}}},
                       }));
}

TEST_F(PageBridgeTest, ARefusedCommandOfAnyLengthMakesAShortLogLine) {
  log::LogCapture logs;
  // The name has 9 + 100,000 characters. The shown form keeps the first 100, which are the 9 of
  // "plugin:x|" and 91 times n, and adds three dots.
  std::string name = "plugin:x|" + std::string(100'000, 'n');
  auto replies = send(Json{{"id", 1}, {"cmd", name}}.dump());
  ASSERT_EQ(replies.size(), 1u);
  const std::string shown_name = "plugin:x|" + std::string(91, 'n') + "...";
  EXPECT_EQ(replies[0].line["error"], shown_name + " not allowed: the operation is not granted to Quirn's pages");
  // The name occurs twice in the log line, once for the request and once inside the reason, and
  // must be cut in both places.
  EXPECT_EQ(logs.messages("quirn_lib::bridge"),
            std::vector<std::string>{"Request " + shown_name + " from window main refused: " + shown_name +
                                     " not allowed: the operation is not granted to Quirn's pages"});
}

TEST_F(PageBridgeTest, EventsGoToBothWindows) {
  auto replies = send(R"({"id": 3, "cmd": "plugin:event|emit", "args": {"event": "x-y", "payload": {"n": 1}}})");
  // The emit request itself brings only its own reply.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].line, (Json{{"id", 3}, {"ok", nullptr}}));
  // The test app's shell records the emit; the bridge sends it to every window.
  bridge.emit("x-y", Json{{"n", 1}});
  Json line = {{"event", "x-y"}, {"payload", {{"n", 1}}}};
  // The lines arrive for main first and overlay second, after the reply already in the list.
  EXPECT_EQ(delivered.back(), (Delivered{"overlay", line}));
  EXPECT_EQ(delivered[delivered.size() - 2], (Delivered{"main", line}));
  EXPECT_EQ(app.shell->events().back().first, "x-y");
}

// The app's bridge as start-up builds it: one command thread handing requests
// to the dispatcher over the app's own lanes, with a keyring that waits as on
// its unlock prompt.
TEST(PageBridgeKeyring, AKeyringWaitingOnItsPromptHoldsBackNoOtherRequest) {
  TestApp app;
  testing::NumberedReplies replies;
  auto runtime = AppRuntime::start({.workers = 2, .slow_workers = 2, .cue_threads = 1});
  CommandRegistry registry(*app.state, *runtime);
  register_all_commands(registry);
  // A single thread, so requests are handed on in the order they were sent.
  TaskPool command_thread(1);
  // Turns each line back into a Reply filed under its id, so the test can wait for one request
  // regardless of the order in which answers arrive.
  PageBridge bridge{registry, command_thread, check_access, [&](const std::string&, const Json& line) {
                      replies.add(line["id"].get<int>(),
                                  line.contains("ok") ? Reply(line["ok"])
                                                      : Reply(std::unexpected(line["error"].get<std::string>())));
                    }};
  // Whatever happens, the keyring answers before the command thread is joined.
  struct ReleaseAtEnd {
    MemoryCredentialStore& keyring;
    // Locals are destroyed in reverse order, so this runs before command_thread's destructor, also
    // when a failed ASSERT leaves the test early. Without it a held keyring call could keep that
    // destructor waiting.
    ~ReleaseAtEnd() { keyring.release(); }
  } release_at_end{*app.credentials};
  auto send = [&](int id, const char* cmd, Json args, const char* window) {
    bridge.handle_message(Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump(), window,
                          std::string(PAGE_ORIGIN));
  };

  app.credentials->hold();
  send(1, "set_llm_provider", {{"provider", "openai"}, {"apiKey", "sk-new"}, {"model", "gpt"}}, "main");
  // Waits until request 1 is really stuck in the keyring. Otherwise the later requests could be
  // answered before the keyring was busy, and the test would prove nothing.
  ASSERT_TRUE(app.credentials->wait_for_held_call(std::chrono::seconds(30)));
  send(2, "get_llm_provider_config", Json::object(), "main");
  send(3, "get_vocabulary", Json::object(), "main");
  send(4, "add_vocabulary_word", {{"word", "Zebra"}}, "main");
  send(5, "get_audio_level", Json::object(), "overlay");
  // Both windows are answered while the keyring still waits.
  for (int id : {3, 4, 5}) {
    auto reply = replies.wait(id, std::chrono::seconds(30));
    ASSERT_TRUE(reply) << "request " << id << " waited for the keyring";
    EXPECT_TRUE(*reply) << reply->error();
  }
  // The save and the read of the provider settings must both still be waiting, although request 2
  // was sent before the three already answered.
  EXPECT_FALSE(replies.has(1));
  EXPECT_FALSE(replies.has(2));

  // Once the keyring answers, the provider settings come in the order sent:
  // the read sees what was saved before it.
  app.credentials->release();
  auto set = replies.wait(1, std::chrono::seconds(30));
  ASSERT_TRUE(set && *set) << (set ? set->error() : "no reply");
  auto config = replies.wait(2, std::chrono::seconds(30));
  ASSERT_TRUE(config && *config);
  // Compares the dumped text, so the order of the fields counts too. The saved key appears only as
  // has_key, not as its value.
  EXPECT_EQ(config->value().dump(), R"({"provider":"openai","model":"gpt","has_key":true})");
  // The command thread hands work to the runtime, so it has to be idle before the runtime's tasks
  // are stopped.
  command_thread.wait_idle();
  runtime->stop_tasks();
}

}  // namespace
}  // namespace quirn
