// The cloud provider a cleanup goes to, as the user stored it: the provider
// name and model in the store's provider settings, the key in the credential
// store (through ApiKeyStore).
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace quirn {

class ApiKeyStore;
class DatabaseService;

// The key never appears in a log line or an error text.
struct CloudProvider {
  std::string provider;  // "openai", "anthropic", "gemini", "openrouter"
  std::string api_key;
  std::string model;
};

// The provider to clean up with; none: the local model; an error: the
// stored provider's key could not be read, so neither can clean up as asked.
using StoredCloud = std::expected<std::optional<CloudProvider>, std::string>;

// The stored provider when provider, key and model are all present, the
// provider is not "local" and the key is not empty; otherwise none, and the
// local model does the cleanup. Reads provider, key and model in that order;
// a failed read of the settings counts as absent, a failed read of the key
// (a locked keyring whose unlock was refused) is the error.
StoredCloud stored_cloud_provider(DatabaseService& db, ApiKeyStore& api_keys);

}  // namespace quirn
