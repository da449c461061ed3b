// The cloud provider a cleanup goes to, as the user stored it: the provider
// name and model in the store's provider settings, the key in the credential
// store (through ApiKeyStore).
#pragma once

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

// The stored provider when provider, key and model are all present, the
// provider is not "local" and the key is not empty; otherwise none, and the
// local model does the cleanup. Reads provider, key and model in that order;
// a failed read counts as absent.
std::optional<CloudProvider> stored_cloud_provider(DatabaseService& db, ApiKeyStore& api_keys);

}  // namespace quirn
