// A desktop of made-up windows: answers queries from `active`, records every
// call (with the time when given a clock) and can be told to fail.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/fake/call_log.h"
#include "platform/window_system.h"

namespace quirn {

class FakeWindowSystem : public WindowSystem {
 public:
  explicit FakeWindowSystem(const Clock* clock = nullptr) : calls(clock) {}

  std::expected<std::optional<ActiveWindow>, std::string> active_window() override {
    std::lock_guard lock(mutex_);
    calls.add("query");
    if (fail_query) return std::unexpected(*fail_query);
    return active;
  }

  std::expected<void, std::string> activate_window(uint64_t id) override {
    std::lock_guard lock(mutex_);
    calls.add("activate " + std::to_string(id));
    if (fail_activate) return std::unexpected(*fail_activate);
    for (const auto& w : windows)
      if (w.id == id) active = w;
    return {};
  }

  std::expected<void, std::string> send_paste(PasteKeys keys) override {
    std::lock_guard lock(mutex_);
    calls.add("paste " + std::string(paste_keys_name(keys)));
    if (fail_paste) return std::unexpected(*fail_paste);
    return {};
  }

  // The focused window; nothing = no window has the focus.
  std::optional<ActiveWindow> active;
  // Windows that `activate_window` can bring to the front (by id).
  std::vector<ActiveWindow> windows;
  std::optional<std::string> fail_query;
  std::optional<std::string> fail_activate;
  std::optional<std::string> fail_paste;
  // "query", "activate 7", "paste Ctrl+V", with the clock's time.
  CallLog calls;

 private:
  mutable std::mutex mutex_;
};

}  // namespace quirn
