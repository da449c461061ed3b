// Runs every task on a new detached thread: for work that must not wait for a
// pool worker and that nobody joins (sound cues). A task must only use what it
// owns or what lives until the process ends.
#pragma once

#include "core/executor.h"

namespace quirn {

class DetachedThreadExecutor : public Executor {
 public:
  // Never throws: a thread that cannot be started is logged and the task dropped.
  void post(std::function<void()> task) override;
  // The process-wide instance; never destroyed.
  static DetachedThreadExecutor& instance();
};

}  // namespace quirn
