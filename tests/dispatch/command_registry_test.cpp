#include "dispatch/command_registry.h"

#include <gtest/gtest.h>

#include "core/task_pool.h"
#include "support/test_app.h"

namespace quirn {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : registry(*app.state, app.runtime) {}

  Reply call(const std::string& name, Json args) {
    std::optional<Reply> reply;
    registry.invoke_handler({name, std::move(args), "main", [&](Reply r) { reply = r; }});
    return reply.value_or(std::unexpected(std::string("no reply")));
  }

  testing::TestApp app;
  CommandRegistry registry;
};

TEST_F(RegistryTest, ConvertsEachArgumentStrictly) {
  registry.add<std::string, int64_t, std::optional<std::string>, bool, double, Byte, std::vector<float>>(
      "probe", CommandKind::Sync, {"text", "count", "maybe", "flag", "ratio", "alpha", "samples"},
      [](CommandContext&, std::string t, int64_t n, std::optional<std::string> m, bool f, double r, Byte a,
         std::vector<float> s) -> Reply {
        return Json{{"t", t}, {"n", n}, {"m", m}, {"f", f}, {"r", r}, {"a", a.value}, {"s", s.size()}};
      });
  Json good = {{"text", "x"},  {"count", 3},          {"flag", true},        {"ratio", 1},
               {"alpha", 255}, {"samples", {0, 0.5}}, {"unknown", "ignored"}};
  auto ok = call("probe", good);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->dump(), R"({"t":"x","n":3,"m":null,"f":true,"r":1.0,"a":255,"s":2})");

  struct Case {
    const char* key;
    Json value;  // null Json with drop=true removes the key
    bool drop;
    const char* fragment;
  } cases[] = {
      {"text", nullptr, true, "missing required key text"},
      {"text", 5, false, "invalid type: integer `5`, expected a string"},
      {"text", nullptr, false, "invalid type: null, expected a string"},
      {"count", 3.5, false, "expected i64"},
      {"count", "3", false, "invalid type: string \"3\", expected i64"},
      {"maybe", 7, false, "expected a string"},
      {"flag", 1, false, "expected a boolean"},
      {"alpha", 256, false, "expected u8"},
      {"alpha", -1, false, "expected u8"},
      {"samples", {1, "x"}, false, "expected f32"},
  };
  for (const auto& c : cases) {
    Json args = good;
    if (c.drop)
      args.erase(c.key);
    else
      args[c.key] = c.value;
    auto r = call("probe", args);
    ASSERT_FALSE(r) << c.key;
    EXPECT_NE(r.error().find(std::string("`") + c.key + "` for command `probe`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(c.fragment), std::string::npos) << r.error();
  }
  Json with_null = good;
  with_null["maybe"] = nullptr;
  EXPECT_TRUE(call("probe", with_null));
  with_null["maybe"] = "given";
  EXPECT_EQ((*call("probe", with_null))["m"], "given");
}

TEST_F(RegistryTest, RawJsonArgumentsPassAsSentAndOnlyAMissingKeyFails) {
  registry.add<Json>("echo", CommandKind::Sync, {"payload"}, [](CommandContext&, Json p) -> Reply { return p; });
  for (Json value : {Json(nullptr), Json(5), Json{{"a", {1, 2}}}, Json("x")})
    EXPECT_EQ(*call("echo", {{"payload", value}}), value);
  auto missing = call("echo", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing required key payload"), std::string::npos) << missing.error();
}

TEST_F(RegistryTest, NamesMatchExactly) {
  registry.add<>("get_thing", CommandKind::Sync, {}, [](CommandContext&) -> Reply { return Json(1); });
  for (const char* other : {"Get_thing", "get_thing ", "get_thin", ""}) {
    int replies = 0;
    registry.invoke_handler({other, Json::object(), "main", [&](Reply r) {
                               ++replies;
                               ASSERT_FALSE(r);
                               EXPECT_EQ(r.error(), std::string("Unknown command: ") + other);
                             }});
    EXPECT_EQ(replies, 1) << other;
  }
}

TEST_F(RegistryTest, ANameRegisteredTwiceIsRefusedAndTheFirstKept) {
  registry.add<>("get_thing", CommandKind::Sync, {}, [](CommandContext&) -> Reply { return Json(1); });
  try {
    registry.add<>("get_thing", CommandKind::Async, {}, [](CommandContext&) -> Reply { return Json(2); });
    ADD_FAILURE() << "registered twice";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Command registered twice: get_thing");
  }
  EXPECT_EQ(registry.kind_of("get_thing"), CommandKind::Sync);
  EXPECT_EQ(*call("get_thing", Json::object()), 1);
}

TEST(RegistryTable, EveryCommandIsRegisteredOnce) {
  // register_all_commands would throw on a second registration of a name.
  testing::TestApp app;
  EXPECT_GT(app.registry->size(), 0u);
  CommandRegistry again(*app.state, app.runtime);
  EXPECT_NO_THROW(register_all_commands(again));
  EXPECT_THROW(register_all_commands(again), std::logic_error);
}

TEST_F(RegistryTest, ArgumentErrorsStopTheBodyAndItsLogLine) {
  bool ran = false;
  registry.add<std::string>("needs_word", CommandKind::Sync, {"word"}, [&](CommandContext&, std::string) -> Reply {
    ran = true;
    return Json();
  });
  EXPECT_FALSE(call("needs_word", Json::object()));
  EXPECT_FALSE(call("needs_word", Json::array()));
  EXPECT_FALSE(ran);
}

TEST_F(RegistryTest, ThrowingBodiesBecomeErrorReplies) {
  registry.add<>("explodes", CommandKind::Sync, {}, [](CommandContext&) -> Reply { throw std::runtime_error("boom"); });
  auto r = call("explodes", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Internal error: boom");
}

TEST(RegistryAsync, AsyncCommandsReplyFromTheirTaskAndDoNotBlockTheCaller) {
  testing::TestApp app;
  TaskPool pool(2);
  AppRuntime runtime(pool, app.timers, pool, app.cue_threads);
  CommandRegistry registry(*app.state, runtime);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  registry.add<>("slow", CommandKind::Async, {}, [&](CommandContext&) -> Reply {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    return Json("slow done");
  });
  registry.add<>("quick", CommandKind::Async, {}, [](CommandContext&) -> Reply { return Json("quick done"); });

  std::vector<std::string> order;
  std::mutex order_mutex;
  auto record = [&](Reply r) {
    std::lock_guard lock(order_mutex);
    order.push_back(r->get<std::string>());
  };
  registry.invoke_handler({"slow", Json::object(), "main", record});
  registry.invoke_handler({"quick", Json::object(), "main", record});
  // The quick one answers while the slow one still waits.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(order_mutex);
      if (!order.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  pool.wait_idle();
  EXPECT_EQ(order, (std::vector<std::string>{"quick done", "slow done"}));
}

TEST(RegistryTable, StoreCommandsAreSynchronous) {
  testing::TestApp app;
  for (const char* name :
       {"get_vocabulary", "add_vocabulary_word", "remove_vocabulary_word", "clear_vocabulary", "add_prompt",
        "get_prompts", "update_prompt", "delete_prompt", "toggle_pin_prompt", "get_user_profile", "update_user_profile",
        "clear_user_profile", "get_usage_stats", "is_llm_model_downloaded", "get_llm_model_name", "get_llm_model_size"})
    EXPECT_EQ(app.registry->kind_of(name), CommandKind::Sync) << name;
}

}  // namespace
}  // namespace quirn

namespace quirn {
namespace {

TEST(Responder, AnswersOnceAndNeverLeavesACallUnanswered) {
  std::vector<Reply> replies;
  {
    Responder respond([&](Reply r) { replies.push_back(std::move(r)); });
    Responder copy = respond;
    copy(Json(1));
    respond(Json(2));
  }
  {
    // A delayed step dropped before it ran (the timer queue stopping).
    std::function<void()> dropped = [respond = Responder([&](Reply r) { replies.push_back(std::move(r)); })] {};
  }
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(*replies[0], Json(1));
  EXPECT_EQ(replies[1].error(), "Cancelled: the app is shutting down");
}

}  // namespace
}  // namespace quirn
