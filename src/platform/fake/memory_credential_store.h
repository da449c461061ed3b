// An in-memory credential store that can be told to fail, or to hold every
// call (as a keyring waits while its unlock prompt is shown); records calls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <vector>

#include "core/thread_annotations.h"
#include "platform/credential_store.h"
#include "platform/fake/call_log.h"

namespace quirn {

class MemoryCredentialStore : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& account) override {
    UniqueLock lock(mutex_);
    calls.add("get " + account);
    wait_while_held(lock);
    if (fail_reads) return std::unexpected(failure);
    auto it = secrets.find(account);
    if (it == secrets.end()) return std::nullopt;
    return it->second;
  }
  std::expected<void, std::string> set(const std::string& account, const std::string& secret) override {
    UniqueLock lock(mutex_);
    calls.add("set " + account);
    wait_while_held(lock);
    if (fail_writes) return std::unexpected(failure);
    secrets[account] = secret;
    return {};
  }
  std::expected<void, std::string> remove(const std::string& account) override {
    UniqueLock lock(mutex_);
    calls.add("remove " + account);
    wait_while_held(lock);
    if (fail_writes) return std::unexpected(failure);
    secrets.erase(account);
    return {};
  }
  // One call, as one unlock: when it fails, nothing is removed.
  std::expected<void, std::string> remove_all(const std::vector<std::string>& accounts) override {
    UniqueLock lock(mutex_);
    std::string call = "remove_all";
    for (const auto& account : accounts) call += " " + account;
    calls.add(call);
    wait_while_held(lock);
    if (fail_writes) return std::unexpected(failure);
    for (const auto& account : accounts) secrets.erase(account);
    return {};
  }

  // From hold() until release(), every call waits.
  void hold() {
    MutexLock lock(mutex_);
    held_ = true;
  }
  void release() {
    MutexLock lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until a call waits on the hold; false after `bound` without one.
  bool wait_for_held_call(std::chrono::milliseconds bound) {
    UniqueLock lock(mutex_);
    return changed_.wait_for(lock.native(), bound, [this]() REQUIRES(mutex_) { return held_calls_ > 0; });
  }

  std::map<std::string, std::string> secrets;
  CallLog calls;
  bool fail_reads = false;
  bool fail_writes = false;
  std::string failure = "credential store unavailable";  // the error text of a failing call

 private:
  void wait_while_held(UniqueLock& lock) REQUIRES(mutex_) {
    if (!held_) return;
    ++held_calls_;
    changed_.notify_all();
    changed_.wait(lock.native(), [this]() REQUIRES(mutex_) { return !held_; });
    --held_calls_;
  }

  Mutex mutex_;
  std::condition_variable changed_;
  bool held_ GUARDED_BY(mutex_) = false;
  int held_calls_ GUARDED_BY(mutex_) = 0;  // calls waiting on the hold
};

}  // namespace quirn
