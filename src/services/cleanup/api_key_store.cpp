#include "services/cleanup/api_key_store.h"

namespace quirn {
namespace {
constexpr const char* ACCOUNT = "llm_api_key";
constexpr const char* LEGACY_ROW = "api_key";
}  // namespace

std::optional<std::string> ApiKeyStore::get() {
  if (auto stored = credentials_.get(ACCOUNT); stored && *stored && !(*stored)->empty()) return **stored;
  if (auto legacy = db_.get_llm_config(LEGACY_ROW); legacy && *legacy && !(*legacy)->empty()) return **legacy;
  return std::nullopt;
}

std::expected<void, std::string> ApiKeyStore::set(const std::string& key) {
  if (auto r = credentials_.set(ACCOUNT, key); !r) return std::unexpected(r.error());
  if (auto r = db_.delete_llm_config(LEGACY_ROW); !r) return std::unexpected(r.error().display());
  return {};
}

std::expected<void, std::string> ApiKeyStore::remove() {
  if (auto r = credentials_.remove(ACCOUNT); !r) return std::unexpected(r.error());
  if (auto r = db_.delete_llm_config(LEGACY_ROW); !r) return std::unexpected(r.error().display());
  return {};
}

}  // namespace quirn
