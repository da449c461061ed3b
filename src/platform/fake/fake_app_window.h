// A window that records every call (CallLog), reports the monitors it is given and can
// be told to fail any operation.
#pragma once

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/thread_annotations.h"
#include "platform/app_window.h"
#include "platform/fake/call_log.h"

namespace quirn {

class FakeAppWindow : public AppWindow {
 public:
  explicit FakeAppWindow(std::vector<Monitor> monitors = {{1920, 1080, 1.0}}) : monitors_(std::move(monitors)) {}

  std::expected<std::vector<Monitor>, std::string> available_monitors() override {
    MutexLock lock(mutex_);
    calls_.add("available_monitors");
    if (fail_) return std::unexpected(*fail_);
    return monitors_;
  }
  std::expected<void, std::string> set_position(double x, double y) override {
    MutexLock lock(mutex_);
    calls_.add(fmt::format("set_position({}, {})", x, y));
    if (fail_) return std::unexpected(*fail_);
    return {};
  }
  std::expected<void, std::string> show() override {
    MutexLock lock(mutex_);
    calls_.add("show");
    if (fail_) return std::unexpected(*fail_);
    visible_ = true;
    return {};
  }
  std::expected<void, std::string> hide() override {
    MutexLock lock(mutex_);
    calls_.add("hide");
    if (fail_) return std::unexpected(*fail_);
    visible_ = false;
    return {};
  }

  // Every later call fails with `text` (none: calls succeed again).
  void fail(std::optional<std::string> text) {
    MutexLock lock(mutex_);
    fail_ = std::move(text);
  }
  std::vector<std::string> calls() const { return calls_.calls(); }
  void clear_calls() { calls_.clear(); }
  bool visible() const {
    MutexLock lock(mutex_);
    return visible_;
  }

 private:
  mutable Mutex mutex_;
  std::vector<Monitor> monitors_ GUARDED_BY(mutex_);
  std::optional<std::string> fail_ GUARDED_BY(mutex_);
  bool visible_ GUARDED_BY(mutex_) = false;
  CallLog calls_;
};

}  // namespace quirn
