/*
 * Turns the stored settings and credential into one of three outcomes, a complete provider, none
 * or an error, leaving at the first value that settles it.
 */
#include "services/cleanup/cloud_provider.h"

#include "services/cleanup/api_key_store.h"
#include "services/store/database_service.h"

namespace quirn {

StoredCloud stored_cloud_provider(DatabaseService& db, ApiKeyStore& api_keys) {
  auto read = [&db](const char* key) -> std::optional<std::string> {
    auto value = db.get_llm_config(key);
    return value ? *value : std::nullopt;
  };
  auto provider = read("provider");
  if (!provider || *provider == "local") return std::nullopt;
  auto key = api_keys.read(*provider);
  // Returned before the model is read, so a key failure is reported even when no model is stored.
  if (!key) return std::unexpected(std::move(key.error()));
  auto model = read("model");
  if (!*key || !model) return std::nullopt;
  return CloudProvider{std::move(*provider), std::move(**key), std::move(*model)};
}

}  // namespace quirn
