// A relauncher that records its calls instead of replacing the process.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "core/thread_annotations.h"
#include "platform/relauncher.h"

namespace quirn {

class FakeRelauncher : public Relauncher {
 public:
  std::expected<void, std::string> relaunch() override {
    ++calls;
    MutexLock lock(mutex_);
    if (fail_) return std::unexpected(*fail_);
    return {};
  }

  // Every later relaunch() fails with `text` (none: they succeed again).
  void fail(std::optional<std::string> text) {
    MutexLock lock(mutex_);
    fail_ = std::move(text);
  }

  std::atomic<int> calls{0};

 private:
  Mutex mutex_;
  std::optional<std::string> fail_ GUARDED_BY(mutex_);
};

}  // namespace quirn
