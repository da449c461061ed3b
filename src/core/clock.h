// Time sources. Services take a Clock so tests can fix "now".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quirn {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time in Unix milliseconds.
  virtual int64_t now_unix_ms() const = 0;
  // Monotonic time, for measuring durations.
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

class SystemClock : public Clock {
 public:
  int64_t now_unix_ms() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
  // The process-wide instance start-up hands to services.
  static const SystemClock& instance();
};

// A clock that moves only when told to.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t unix_ms = 1'700'000'000'000) : unix_ms_(unix_ms) {}
  int64_t now_unix_ms() const override { return unix_ms_.load(); }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(mono_ms_.load()));
  }
  void set_unix_ms(int64_t ms) { unix_ms_ = ms; }
  void advance(std::chrono::milliseconds by) {
    unix_ms_ += by.count();
    mono_ms_ += by.count();
  }

 private:
  std::atomic<int64_t> unix_ms_;
  std::atomic<int64_t> mono_ms_{0};
};

}  // namespace quirn
