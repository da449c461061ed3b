// Somewhere to run work: the task pool in the app, inline in some tests.
#pragma once

#include <functional>

namespace quirn {

class Executor {
 public:
  virtual ~Executor() = default;
  // Runs `task` later on some thread. Tasks must not throw; the pool logs and
  // drops an exception that escapes one anyway.
  virtual void post(std::function<void()> task) = 0;
};

// Runs each task at once on the posting thread.
class InlineExecutor : public Executor {
 public:
  void post(std::function<void()> task) override { task(); }
};

}  // namespace quirn
