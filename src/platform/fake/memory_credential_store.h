// An in-memory credential store that can be told to fail, or to hold every
// call (as a keyring waits while its unlock prompt is shown); records calls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "platform/credential_store.h"
#include "platform/fake/call_log.h"

namespace quirn {

class MemoryCredentialStore : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& account) override {
    std::unique_lock lock(mutex_);
    calls.add("get " + account);
    wait_while_held(lock);
    if (fail_reads) return std::unexpected(std::string("credential store unavailable"));
    auto it = secrets.find(account);
    if (it == secrets.end()) return std::nullopt;
    return it->second;
  }
  std::expected<void, std::string> set(const std::string& account, const std::string& secret) override {
    std::unique_lock lock(mutex_);
    calls.add("set " + account);
    wait_while_held(lock);
    if (fail_writes) return std::unexpected(std::string("credential store unavailable"));
    secrets[account] = secret;
    return {};
  }
  std::expected<void, std::string> remove(const std::string& account) override {
    std::unique_lock lock(mutex_);
    calls.add("remove " + account);
    wait_while_held(lock);
    if (fail_writes) return std::unexpected(std::string("credential store unavailable"));
    secrets.erase(account);
    return {};
  }

  // From hold() until release(), every call waits.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until a call waits on the hold; false after `bound` without one.
  bool wait_for_held_call(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return held_calls_ > 0; });
  }

  std::map<std::string, std::string> secrets;
  CallLog calls;
  bool fail_reads = false;
  bool fail_writes = false;

 private:
  void wait_while_held(std::unique_lock<std::mutex>& lock) {
    if (!held_) return;
    ++held_calls_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    --held_calls_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;   // guarded by mutex_
  int held_calls_ = 0;  // calls waiting on the hold; guarded by mutex_
};

}  // namespace quirn
