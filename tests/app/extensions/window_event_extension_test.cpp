// The window and event operations on the fake shell, called as a page would.
#include <gtest/gtest.h>

#include "app/extensions/event_extension.h"
#include "app/extensions/window_extension.h"
#include "support/test_app.h"

namespace quirn {
namespace {

struct ExtensionTest : ::testing::Test {
  ExtensionTest() {
    register_window_extension(*app.registry);
    register_event_extension(*app.registry);
  }
  // The reply of a call from `window`.
  Reply call(const std::string& name, Json args, const std::string& window = "main") {
    // Filled in by the callback through a reference, so the handler has to answer before
    // invoke_handler returns. If it does not, the caller gets the error "no reply".
    std::optional<Reply> reply;
    app.registry->invoke_handler({name, std::move(args), window, [&](Reply r) { reply = std::move(r); }});
    return reply.value_or(std::unexpected("no reply"));
  }
  testing::TestApp app;
};

TEST_F(ExtensionTest, WindowOperationsActOnTheCallingWindowOrTheNamedOne) {
  // `window` is where the call comes from and `target` is where it must take effect; the two
  // differ only when the arguments carry a label. `recorded` is the text the fake window keeps of
  // the call.
  struct Case {
    std::string op;
    Json args;
    std::string window;
    std::string target;
    std::string recorded;
  };
  std::vector<Case> cases = {
      {"start_dragging", Json::object(), "main", "main", "start_dragging"},
      {"show", Json::object(), "overlay", "overlay", "show"},
      {"hide", {{"label", "overlay"}}, "main", "overlay", "hide"},
      {"set_position", {{"x", 10}, {"y", 20.5}}, "overlay", "overlay", "set_position(10, 20.5)"},
      {"set_size", {{"width", 300}, {"height", 90}}, "main", "main", "set_size(300, 90)"},
      {"set_always_on_top", {{"value", true}}, "main", "main", "set_always_on_top(true)"},
  };
  for (const auto& c : cases) {
    // The fake windows keep their calls from one case to the next. With both cleared, the
    // comparison below demands exactly one call on the target.
    app.shell->window("main")->clear_calls();
    app.shell->window("overlay")->clear_calls();
    EXPECT_EQ(call("plugin:window|" + c.op, c.args, c.window), Reply(Json())) << c.op;
    EXPECT_EQ(app.shell->window(c.target)->calls(), std::vector<std::string>{c.recorded}) << c.op;
  }
  EXPECT_EQ(call("plugin:window|show", {{"label", "settings"}}), Reply(std::unexpected("Window not found: settings")));
  // A coordinate given as text is refused, not converted.
  EXPECT_FALSE(call("plugin:window|set_position", {{"x", "left"}, {"y", 0}}));
  // The window's own error text becomes the reply as it stands.
  app.shell->window("main")->fail("gone");
  EXPECT_EQ(call("plugin:window|hide", Json::object()), Reply(std::unexpected("gone")));
}

TEST_F(ExtensionTest, EventsAreEmittedToTheShellAndListenersGetIds) {
  auto first = call("plugin:event|listen", {{"event", "recording-state-changed"}});
  auto second = call("plugin:event|listen", {{"event", "recording-state-changed"}}, "overlay");
  ASSERT_TRUE(first && second);
  // Two listeners for the same event, one in each window, must get different ids, since unlisten
  // names the listener by its id.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "recording-state-changed"}, {"eventId", *first}}), Reply(Json()));
  EXPECT_EQ(call("plugin:event|emit", {{"event", "bridge-test"}, {"payload", {{"n", 1}}}}), Reply(Json()));
  EXPECT_EQ(call("plugin:event|emit", {{"event", "no-payload"}}), Reply(Json()));
  auto events = app.shell->events();
  // Only the two emits are counted: listening and unlistening record nothing in the shell.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, Json>{"bridge-test", {{"n", 1}}}));
  // An emit without a payload is recorded with a null one.
  EXPECT_EQ(events[1], (std::pair<std::string, Json>{"no-payload", Json()}));
  // The space and the exclamation mark make the name invalid, and the error repeats it. For the
  // empty name below, the message simply ends after the colon and space.
  EXPECT_EQ(call("plugin:event|emit", {{"event", "bad name!"}}),
            Reply(std::unexpected("Invalid event name: bad name!")));
  EXPECT_EQ(call("plugin:event|listen", {{"event", ""}}), Reply(std::unexpected("Invalid event name: ")));
}

}  // namespace
}  // namespace quirn
