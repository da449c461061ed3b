// A shell that records every event it is asked to emit.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace quirn {

class FakeShell : public Shell {
 public:
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
  }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;  // guarded by mutex_
};

}  // namespace quirn
