// A value made once, on first successful use, and kept for the process.
//
// One initialiser runs at a time: callers that arrive meanwhile wait, then use
// the value, or try themselves when the first attempt failed (a failure leaves
// the cell empty and goes to the caller that tried).
#pragma once

#include <expected>
#include <memory>

#include "core/thread_annotations.h"

namespace quirn {

template <typename T>
class OnceCell {
 public:
  // The value, or nothing while empty.
  std::shared_ptr<T> get() const { return std::atomic_load(&value_); }

  template <typename E, typename Init>
  std::expected<std::shared_ptr<T>, E> get_or_try_init(Init&& init) {
    if (auto value = get()) return value;
    MutexLock permit(init_mutex_);
    if (auto value = get()) return value;  // filled while we waited
    std::expected<std::shared_ptr<T>, E> made = init();
    if (made) std::atomic_store(&value_, *made);
    return made;
  }

 private:
  Mutex init_mutex_;          // the initialisation permit
  std::shared_ptr<T> value_;  // read and written atomically
};

}  // namespace quirn
