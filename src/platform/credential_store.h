// The user's secret store (Secret Service on Linux). Holds one text secret
// per account name.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quirn {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret, nothing when there is none, or an error text: nothing
  // means absent, never "could not be read" (a locked store whose unlock was
  // refused is an error).
  virtual std::expected<std::optional<std::string>, std::string> get(const std::string& account) = 0;
  // Writes or replaces the secret.
  virtual std::expected<void, std::string> set(const std::string& account, const std::string& secret) = 0;
  // Removes the secret; an absent one is no error. Succeeds only when the
  // secret is gone.
  virtual std::expected<void, std::string> remove(const std::string& account) = 0;
  // Removes the secrets of all `accounts` (absent ones are no error) with at
  // most one unlock of a locked store: when it stays locked, none is removed.
  // Succeeds only when they are all gone.
  virtual std::expected<void, std::string> remove_all(const std::vector<std::string>& accounts) = 0;
};

}  // namespace quirn
