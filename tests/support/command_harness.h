// The backend as commands see it, on fakes and virtual time (TestApp), with
// a call that tells a reply from none (an asynchronous command whose task
// has not run).
#pragma once

#include <optional>

#include "support/test_app.h"

namespace quirn::testing {

class CommandHarness : public TestApp {
 public:
  // The reply of one call; nothing when none came.
  std::optional<Reply> call(const std::string& name, Json args = Json::object()) {
    std::optional<Reply> reply;
    registry->invoke_handler({name, std::move(args), "main", [&](Reply r) { reply = std::move(r); }});
    return reply;
  }

  std::optional<CommandKind> kind_of(const std::string& name) const { return registry->kind_of(name); }
};

}  // namespace quirn::testing
