// A clipboard in memory: keeps the last text, records every write and read
// (with the time when given a clock), can be told to fail, and to keep what
// it held in spite of a write (a tool that never took the selection).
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
  explicit FakeClipboard(const Clock* clock = nullptr) : writes(clock), primary_writes(clock), reads(clock) {}

  std::expected<void, ClipboardError> write_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    writes.add(std::string(text));
    if (fail) return std::unexpected(*fail);
    if (takes) content = std::string(text);
    return {};
  }

  std::expected<void, ClipboardError> write_primary(std::string_view text) override {
    std::lock_guard lock(mutex_);
    primary_writes.add(std::string(text));
    if (fail_primary) return std::unexpected(*fail_primary);
    if (takes_primary) primary = std::string(text);
    return {};
  }

  std::expected<std::string, ClipboardError> read_text() override {
    std::lock_guard lock(mutex_);
    reads.add("clipboard");
    return held(content);
  }

  std::expected<std::string, ClipboardError> read_primary() override {
    std::lock_guard lock(mutex_);
    reads.add("primary");
    return held(primary);
  }

  std::optional<std::string> content;          // what a paste would give
  std::optional<ClipboardError> fail;          // every write fails with this
  bool takes = true;                           // false: a write succeeds, `content` stays
  CallLog writes;                              // each write's text, with the clock's time
  std::optional<std::string> primary;          // what Shift+Insert would give
  std::optional<ClipboardError> fail_primary;  // every PRIMARY write fails with this
  bool takes_primary = true;                   // false: a PRIMARY write succeeds, `primary` stays
  CallLog primary_writes;
  CallLog reads;  // "clipboard" or "primary", one per read

 private:
  // What a read gives: the text, or xclip's answer when nothing is held.
  static std::expected<std::string, ClipboardError> held(const std::optional<std::string>& text) {
    if (!text)
      return std::unexpected(ClipboardError{ClipboardError::Kind::Finish,
                                            "exited with status 1: Error: target UTF8_STRING not available"});
    return *text;
  }

  std::mutex mutex_;
};

}  // namespace quirn
