// Credential store over the freedesktop Secret Service (libsecret): GNOME
// Keyring, KWallet and others. Items carry the attributes
// application="com.quirn.quirn1" and account=<name>. A locked keyring is
// asked to unlock (its prompt); when it stays locked, reads and removals fail
// rather than answer "absent" or "removed". Names and secrets holding a NUL
// character are refused.
#pragma once

#include "platform/credential_store.h"

namespace quirn {

class SecretServiceStore : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& account) override;
  std::expected<void, std::string> set(const std::string& account, const std::string& secret) override;
  std::expected<void, std::string> remove(const std::string& account) override;
  std::expected<void, std::string> remove_all(const std::vector<std::string>& accounts) override;
};

}  // namespace quirn
