// A relauncher that records its calls instead of replacing the process.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/relauncher.h"

namespace quirn {

class FakeRelauncher : public Relauncher {
 public:
  std::expected<void, std::string> relaunch() override {
    ++calls;
    std::lock_guard lock(mutex_);
    if (fail) return std::unexpected(*fail);
    return {};
  }

  std::atomic<int> calls{0};
  std::optional<std::string> fail;  // guarded by mutex_ while calls run

 private:
  std::mutex mutex_;
};

}  // namespace quirn
