// A value created once, on first successful use, and kept from then on.
// Callers that find it empty take the initialisation permit one at a time: the
// first runs its initialiser, the others wait for the permit and then use the
// value it stored, or, when that attempt failed, try in turn. A failure leaves
// the cell empty and goes to the caller whose attempt failed only.
#pragma once

#include <expected>
#include <memory>
#include <mutex>

namespace quirn {

template <typename T>
class OnceCell {
 public:
  // The value, or null while the cell is empty.
  std::shared_ptr<T> get() const {
    std::lock_guard lock(value_mutex_);
    return value_;
  }

  // The value, creating it with `init` (std::expected<std::shared_ptr<T>, E>)
  // when the cell is empty.
  template <typename Init>
  auto get_or_try_init(Init&& init) -> decltype(init()) {
    if (auto value = get()) return value;
    std::lock_guard permit(permit_);
    if (auto value = get()) return value;  // filled while this caller waited
    auto created = init();
    if (created) {
      std::lock_guard lock(value_mutex_);
      value_ = *created;
    }
    return created;
  }

 private:
  std::mutex permit_;               // held by the one caller initialising
  mutable std::mutex value_mutex_;
  std::shared_ptr<T> value_;        // guarded by value_mutex_
};

}  // namespace quirn
