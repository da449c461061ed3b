#include "services/cleanup/api_key_store.h"

#include <algorithm>
#include <array>

namespace quirn {
namespace {

constexpr std::string_view ACCOUNT_PREFIX = "llm_api_key:";
constexpr const char* LEGACY_ACCOUNT = "llm_api_key";
constexpr const char* LEGACY_ROW = "api_key";
// The providers a key may be saved for, besides whatever provider is stored
// ("local" holds an older key saved while no cloud provider was chosen).
constexpr std::array<std::string_view, 5> PROVIDERS = {"openai", "anthropic", "google", "openrouter", "local"};

std::string account(std::string_view provider) { return std::string(ACCOUNT_PREFIX) + std::string(provider); }

}  // namespace

std::optional<std::string> ApiKeyStore::stored_provider() {
  auto provider = db_.get_llm_config("provider");
  if (!provider) return std::nullopt;  // unreadable: decided later
  return *provider && !(*provider)->empty() ? **provider : std::string("local");
}

void ApiKeyStore::migrate_legacy_key() {
  std::lock_guard lock(migration_);
  if (settled_) return;
  auto in_credentials = credentials_.get(LEGACY_ACCOUNT);
  if (!in_credentials) return;  // unreadable now: tried again later
  std::optional<std::string> legacy;
  if (*in_credentials && !(*in_credentials)->empty())
    legacy = **in_credentials;
  else if (auto row = db_.get_llm_config(LEGACY_ROW); row && *row && !(*row)->empty())
    legacy = **row;
  if (!legacy) {
    settled_ = true;
    return;
  }
  auto provider = stored_provider();
  if (!provider) return;
  auto current = credentials_.get(account(*provider));
  if (!current) return;
  // A key the provider already has wins over the older one.
  if ((!*current || (*current)->empty()) && !credentials_.set(account(*provider), *legacy)) return;
  if (!credentials_.remove(LEGACY_ACCOUNT)) return;
  if (db_.delete_llm_config(LEGACY_ROW)) settled_ = true;
}

std::optional<std::string> ApiKeyStore::get(std::string_view provider) {
  migrate_legacy_key();
  if (auto stored = credentials_.get(account(provider)); stored && *stored && !(*stored)->empty()) return **stored;
  return std::nullopt;
}

std::expected<void, std::string> ApiKeyStore::set(std::string_view provider, const std::string& key) {
  migrate_legacy_key();
  return credentials_.set(account(provider), key);
}

std::expected<void, std::string> ApiKeyStore::remove() {
  std::lock_guard lock(migration_);
  std::optional<std::string> failed;
  auto remove_account = [&](const std::string& name) {
    if (auto r = credentials_.remove(name); !r && !failed) failed = r.error();
  };
  for (auto provider : PROVIDERS) remove_account(account(provider));
  if (auto provider = stored_provider();
      provider && std::find(PROVIDERS.begin(), PROVIDERS.end(), *provider) == PROVIDERS.end())
    remove_account(account(*provider));
  remove_account(LEGACY_ACCOUNT);
  if (failed) return std::unexpected(*failed);
  if (auto r = db_.delete_llm_config(LEGACY_ROW); !r) return std::unexpected(r.error().display());
  return {};
}

}  // namespace quirn
