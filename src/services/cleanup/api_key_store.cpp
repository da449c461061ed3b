#include "services/cleanup/api_key_store.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/try.h"

namespace quirn {
namespace {

constexpr std::string_view ACCOUNT_PREFIX = "llm_api_key:";
constexpr const char* LEGACY_ACCOUNT = "llm_api_key";
constexpr const char* LEGACY_ROW = "api_key";
// The providers a key may be saved for, besides whatever provider is stored
// ("local" holds an older key saved while no cloud provider was chosen).
constexpr std::array<std::string_view, 5> PROVIDERS = {"openai", "anthropic", "google", "openrouter", "local"};

std::string account(std::string_view provider) { return std::string(ACCOUNT_PREFIX) + std::string(provider); }

bool is_known(std::string_view provider) {
  return std::find(PROVIDERS.begin(), PROVIDERS.end(), provider) != PROVIDERS.end();
}

}  // namespace

std::expected<void, std::string> ApiKeyStore::check_provider(std::string_view provider) {
  if (is_known(provider)) return {};
  return std::unexpected("Unknown provider: " + std::string(provider));
}

std::expected<void, std::string> ApiKeyStore::check_key(const std::string& key) {
  if (key.find('\0') == std::string::npos) return {};
  return std::unexpected(std::string("An API key cannot hold a NUL character"));
}

std::expected<std::string, std::string> ApiKeyStore::stored_provider() {
  auto provider = db_.get_llm_config("provider");
  if (!provider) return std::unexpected(provider.error().display());
  return *provider && !(*provider)->empty() ? **provider : std::string("local");
}

std::expected<void, std::string> ApiKeyStore::migrate_legacy_key() {
  MutexLock lock(migration_);
  if (settled_) return {};
  // Whatever cannot be read now is tried again later: an unread older key is
  // never taken for an absent one.
  QUIRN_TRY(auto in_credentials, credentials_.get(LEGACY_ACCOUNT));
  std::optional<std::string> legacy;
  if (in_credentials && !in_credentials->empty()) {
    legacy = std::move(*in_credentials);
  } else {
    auto row = db_.get_llm_config(LEGACY_ROW);
    if (!row) return std::unexpected(row.error().display());
    if (*row && !(*row)->empty()) legacy = std::move(**row);
  }
  if (!legacy) {
    settled_ = true;
    return {};
  }
  QUIRN_TRY(auto stored, stored_provider());
  // A name keys are not kept for never had the key sent anywhere.
  std::string provider = is_known(stored) ? stored : std::string("local");
  QUIRN_TRY(auto current, credentials_.get(account(provider)));
  // A key the provider already has wins over the older one.
  const bool copied = !current || current->empty();
  if (copied) QUIRN_CHECK(credentials_.set(account(provider), *legacy));
  if (auto removed = credentials_.remove(LEGACY_ACCOUNT); !removed) {
    // The older key stays the only copy, as it was.
    if (copied) (void)credentials_.remove(account(provider));
    return std::unexpected(removed.error());
  }
  // The older key has reached its provider; a row left behind only names it
  // again, and is removed by the next try.
  if (auto deleted = db_.delete_llm_config(LEGACY_ROW); !deleted) return std::unexpected(deleted.error().display());
  settled_ = true;
  return {};
}

std::expected<std::optional<std::string>, std::string> ApiKeyStore::read(std::string_view provider) {
  // A NUL would end the account name early, at another provider's.
  if (provider.find('\0') != std::string_view::npos) return std::nullopt;
  // An older key not moved yet may be this provider's: without the move,
  // "none" would not be known.
  QUIRN_CHECK(migrate_legacy_key());
  QUIRN_TRY(auto stored, credentials_.get(account(provider)));
  if (stored && stored->empty()) return std::nullopt;
  return stored;
}

std::optional<std::string> ApiKeyStore::get(std::string_view provider) {
  auto key = read(provider);
  return key ? *key : std::nullopt;
}

std::expected<void, std::string> ApiKeyStore::set(std::string_view provider, const std::string& key) {
  QUIRN_CHECK(check_provider(provider));
  QUIRN_CHECK(check_key(key));
  QUIRN_CHECK(migrate_legacy_key());
  return credentials_.set(account(provider), key);
}

std::expected<std::optional<std::string>, std::string> ApiKeyStore::replace(std::string_view provider,
                                                                            const std::string& key) {
  QUIRN_CHECK(check_provider(provider));
  QUIRN_CHECK(check_key(key));
  QUIRN_CHECK(migrate_legacy_key());
  QUIRN_TRY(auto previous, credentials_.get(account(provider)));
  QUIRN_CHECK(credentials_.set(account(provider), key));
  return previous;
}

std::expected<void, std::string> ApiKeyStore::restore(std::string_view provider,
                                                      const std::optional<std::string>& previous) {
  if (previous) return credentials_.set(account(provider), *previous);
  return credentials_.remove(account(provider));
}

std::expected<void, std::string> ApiKeyStore::remove() {
  MutexLock lock(migration_);
  std::vector<std::string> accounts;
  for (auto provider : PROVIDERS) accounts.push_back(account(provider));
  // A key saved by an earlier version under a provider name it did not check
  // (one holding a NUL never reached an account of its own).
  if (auto provider = stored_provider(); provider && !is_known(*provider) && provider->find('\0') == std::string::npos)
    accounts.push_back(account(*provider));
  accounts.push_back(LEGACY_ACCOUNT);
  // All at once: one unlock prompt for the lot, and none removed while the
  // keyring stays locked.
  QUIRN_CHECK(credentials_.remove_all(accounts));
  if (auto r = db_.delete_llm_config(LEGACY_ROW); !r) return std::unexpected(r.error().display());
  return {};
}

}  // namespace quirn
