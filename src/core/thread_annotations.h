// Which lock guards what, in a form clang's -Wthread-safety checks
// (scripts/thread_safety_check); under other compilers the macros expand to
// nothing. std::mutex carries no such annotations in libstdc++, so members
// guarded by a lock use Mutex with MutexLock (a lock_guard) or UniqueLock (for
// condition variables and early unlocks).
//
// A lambda is analysed as a function of its own: a condition-variable
// predicate that reads guarded members says so with REQUIRES(mutex).
#pragma once

#include <mutex>

#if defined(__clang__)
#define QUIRN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUIRN_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) QUIRN_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY QUIRN_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) QUIRN_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) QUIRN_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) QUIRN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) QUIRN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUIRN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) QUIRN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) QUIRN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS QUIRN_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace quirn {

// A std::mutex the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class UniqueLock;
  std::mutex mutex_;
};

// Holds `mutex` for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// A std::recursive_mutex the analysis knows as a lock: for an owner whose
// locking methods may call each other.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a RecursiveMutex for its scope.
class SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~RecursiveMutexLock() RELEASE() { mutex_.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& mutex_;
};

// Holds `mutex` until its scope ends or unlock(); native() is what a
// std::condition_variable waits with.
class SCOPED_CAPABILITY UniqueLock {
 public:
  explicit UniqueLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~UniqueLock() RELEASE() {}
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;

  void lock() ACQUIRE() { lock_.lock(); }
  void unlock() RELEASE() { lock_.unlock(); }
  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace quirn
