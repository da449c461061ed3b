// The cloud provider's API key. It lives in the credential store only; a key
// that older files kept in the provider settings ("api_key") is still read,
// and removed whenever a key is set or removed.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/credential_store.h"
#include "services/store/database_service.h"

namespace quirn {

class ApiKeyStore {
 public:
  ApiKeyStore(CredentialStore& credentials, DatabaseService& db) : credentials_(credentials), db_(db) {}

  // The key, or nothing when neither place holds a non-empty one. Read
  // failures count as not found.
  std::optional<std::string> get();
  // Error texts never contain the key.
  std::expected<void, std::string> set(const std::string& key);
  std::expected<void, std::string> remove();

 private:
  CredentialStore& credentials_;
  DatabaseService& db_;
};

}  // namespace quirn
