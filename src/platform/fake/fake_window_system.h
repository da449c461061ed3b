// A desktop of made-up windows: answers queries from `active`, records every
// call (with the time when given a clock) and can be told to fail.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/window_system.h"

namespace quirn {

class FakeWindowSystem : public WindowSystem {
 public:
  struct Call {
    int64_t at_ms;     // the clock's monotonic time, 0 without a clock
    std::string what;  // "query", "activate 7", "paste Ctrl+V"
  };

  explicit FakeWindowSystem(const Clock* clock = nullptr) : clock_(clock) {}

  std::expected<std::optional<ActiveWindow>, std::string> active_window() override {
    std::lock_guard lock(mutex_);
    record("query");
    if (fail_query) return std::unexpected(*fail_query);
    return active;
  }

  std::expected<void, std::string> activate_window(uint64_t id) override {
    std::lock_guard lock(mutex_);
    record("activate " + std::to_string(id));
    if (fail_activate) return std::unexpected(*fail_activate);
    for (const auto& w : windows)
      if (w.id == id) active = w;
    return {};
  }

  std::expected<void, std::string> send_paste(PasteKeys keys) override {
    std::lock_guard lock(mutex_);
    record("paste " + std::string(paste_keys_name(keys)));
    if (fail_paste) return std::unexpected(*fail_paste);
    return {};
  }

  std::vector<Call> calls_snapshot() const {
    std::lock_guard lock(mutex_);
    return calls;
  }

  // The focused window; nothing = no window has the focus.
  std::optional<ActiveWindow> active;
  // Windows that `activate_window` can bring to the front (by id).
  std::vector<ActiveWindow> windows;
  std::optional<std::string> fail_query;
  std::optional<std::string> fail_activate;
  std::optional<std::string> fail_paste;
  std::vector<Call> calls;

 private:
  void record(std::string what) {
    int64_t at = 0;
    if (clock_)
      at = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->monotonic().time_since_epoch()).count();
    calls.push_back({at, std::move(what)});
  }

  const Clock* clock_;
  mutable std::mutex mutex_;
};

}  // namespace quirn
