// A clipboard in memory: keeps the last text, records every write (with the
// time when given a clock) and can be told to fail.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/clipboard.h"

namespace quirn {

class FakeClipboard : public Clipboard {
 public:
  struct Write {
    int64_t at_ms;  // the clock's monotonic time, 0 without a clock
    std::string text;
  };

  explicit FakeClipboard(const Clock* clock = nullptr) : clock_(clock) {}

  std::expected<void, ClipboardError> write_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    int64_t at = 0;
    if (clock_)
      at = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->monotonic().time_since_epoch()).count();
    writes.push_back({at, std::string(text)});
    if (fail) return std::unexpected(*fail);
    content = std::string(text);
    return {};
  }

  std::optional<std::string> content;   // what a paste would give
  std::optional<ClipboardError> fail;   // every write fails with this
  std::vector<Write> writes;

 private:
  const Clock* clock_;
  std::mutex mutex_;
};

}  // namespace quirn
