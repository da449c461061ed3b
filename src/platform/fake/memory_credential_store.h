// An in-memory credential store that can be told to fail; records calls.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/credential_store.h"
#include "platform/fake/call_log.h"

namespace quirn {

class MemoryCredentialStore : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& account) override {
    std::lock_guard lock(mutex_);
    calls.add("get " + account);
    if (fail_reads) return std::unexpected(std::string("credential store unavailable"));
    auto it = secrets.find(account);
    if (it == secrets.end()) return std::nullopt;
    return it->second;
  }
  std::expected<void, std::string> set(const std::string& account, const std::string& secret) override {
    std::lock_guard lock(mutex_);
    calls.add("set " + account);
    if (fail_writes) return std::unexpected(std::string("credential store unavailable"));
    secrets[account] = secret;
    return {};
  }
  std::expected<void, std::string> remove(const std::string& account) override {
    std::lock_guard lock(mutex_);
    calls.add("remove " + account);
    if (fail_writes) return std::unexpected(std::string("credential store unavailable"));
    secrets.erase(account);
    return {};
  }

  std::map<std::string, std::string> secrets;
  CallLog calls;
  bool fail_reads = false;
  bool fail_writes = false;

 private:
  std::mutex mutex_;
};

}  // namespace quirn
