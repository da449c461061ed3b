// The backend as commands see it, on fakes and virtual time (TestApp), with
// a call that tells a reply from none (an asynchronous command whose task
// has not run).
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "support/test_app.h"

namespace quirn::testing {

class CommandHarness : public TestApp {
 public:
  // The reply of one call; nothing when none came.
  std::optional<Reply> call(const std::string& name, Json args = Json::object()) {
    auto reply = std::make_shared<std::optional<Reply>>();
    registry->invoke_handler({name, std::move(args), "main", [reply](Reply r) { *reply = std::move(r); }});
    return *reply;
  }

  // A call whose reply waits on the timer queue: none may come before
  // `pause` has passed; the reply then.
  std::optional<Reply> call_after(std::chrono::milliseconds pause, const std::string& name,
                                  Json args = Json::object()) {
    auto reply = std::make_shared<std::optional<Reply>>();
    registry->invoke_handler({name, std::move(args), "main", [reply](Reply r) { *reply = std::move(r); }});
    if (*reply) return *reply;  // answered at once (an argument error)
    timers.advance(pause - std::chrono::milliseconds(1));
    EXPECT_FALSE(*reply) << name << " answered before its pause was over";
    timers.advance(std::chrono::milliseconds(1));
    return *reply;
  }

  std::optional<CommandKind> kind_of(const std::string& name) const { return registry->kind_of(name); }
};

}  // namespace quirn::testing
