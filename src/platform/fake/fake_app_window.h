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

  std::expected<bool, std::string> is_visible() override {
    MutexLock lock(mutex_);
    calls_.add("is_visible");
    if (fail_) return std::unexpected(*fail_);
    return visible_;
  }
  std::expected<void, std::string> set_focus() override { return record("set_focus"); }
  std::expected<void, std::string> minimize() override { return record("minimize"); }
  std::expected<void, std::string> set_size(double w, double h) override {
    return record(fmt::format("set_size({}, {})", w, h));
  }
  std::expected<void, std::string> set_always_on_top(bool on_top) override {
    return record(fmt::format("set_always_on_top({})", on_top));
  }
  std::expected<void, std::string> start_dragging() override { return record("start_dragging"); }
  std::expected<void, std::string> set_alpha(double alpha) override {
    return record(fmt::format("set_alpha({})", alpha));
  }
  std::expected<void, std::string> set_background_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override {
    return record(fmt::format("set_background_color({},{},{},{})", r, g, b, a));
  }
  std::expected<void, std::string> make_click_through_panel() override { return record("make_click_through_panel"); }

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
  std::expected<void, std::string> record(std::string call) {
    MutexLock lock(mutex_);
    calls_.add(std::move(call));
    if (fail_) return std::unexpected(*fail_);
    return {};
  }

  mutable Mutex mutex_;
  std::vector<Monitor> monitors_ GUARDED_BY(mutex_);
  std::optional<std::string> fail_ GUARDED_BY(mutex_);
  bool visible_ GUARDED_BY(mutex_) = false;
  CallLog calls_;
};

}  // namespace quirn
