// A value that is only reached with its mutex held:
//
//   Guarded<AudioCapture> audio(input);
//   auto capture = audio.lock();   // blocks until the mutex is free
//   capture->start_recording();    // the lock is released with `capture`
#pragma once

#include "core/thread_annotations.h"

#include <mutex>
#include <utility>

namespace quirn {

template <typename T>
class Guarded {
 public:
  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Access to the value while this object lives; holds the mutex.
  class Locked {
   public:
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

   private:
    friend class Guarded;
    Locked(Mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<Mutex> lock_;
    T* value_;
  };

  // The lock travels with the returned object, which the analysis cannot follow.
  Locked lock() NO_THREAD_SAFETY_ANALYSIS { return Locked(mutex_, value_); }

 private:
  Mutex mutex_;
  T value_ GUARDED_BY(mutex_);
};

}  // namespace quirn
