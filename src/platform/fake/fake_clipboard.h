// A clipboard in memory: keeps the last text, records every write (with the
// time when given a clock) and can be told to fail.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/clipboard.h"
#include "platform/fake/call_log.h"

namespace quirn {

class FakeClipboard : public Clipboard {
 public:
  explicit FakeClipboard(const Clock* clock = nullptr) : writes(clock), primary_writes(clock) {}

  std::expected<void, ClipboardError> write_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    writes.add(std::string(text));
    if (fail) return std::unexpected(*fail);
    content = std::string(text);
    return {};
  }

  std::expected<void, ClipboardError> write_primary(std::string_view text) override {
    std::lock_guard lock(mutex_);
    primary_writes.add(std::string(text));
    if (fail_primary) return std::unexpected(*fail_primary);
    primary = std::string(text);
    return {};
  }

  std::optional<std::string> content;          // what a paste would give
  std::optional<ClipboardError> fail;          // every write fails with this
  CallLog writes;                              // each write's text, with the clock's time
  std::optional<std::string> primary;          // what Shift+Insert would give
  std::optional<ClipboardError> fail_primary;  // every PRIMARY write fails with this
  CallLog primary_writes;

 private:
  std::mutex mutex_;
};

}  // namespace quirn
