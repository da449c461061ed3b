// The cloud providers' API keys, one per provider. They live in the
// credential store only, each under the account "llm_api_key:<provider>", so
// a key is only ever found for (and sent to) the provider it was saved for.
//
// Older versions kept one key for whichever provider was chosen: in the
// credential store ("llm_api_key") or, older still, in the provider settings
// ("api_key"). That key is taken to be the stored provider's (the one it was
// last saved or used with; "local" when none is stored, so it is sent
// nowhere) and moved to that provider's account the first time keys are read,
// or before the stored provider changes. It only ever moves to that provider:
// whoever changes the stored provider first moves it (migrate_legacy_key) and
// changes nothing when that fails.
//
// Keys are kept only for the known providers ("openai", "anthropic",
// "google", "openrouter", and "local" for an older key sent nowhere); a
// provider name outside them, or a key holding a NUL character, is refused.
//
// Every call may wait on the credential store (a keyring's unlock prompt):
// call it where waiting holds back nothing else.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/thread_annotations.h"
#include "platform/credential_store.h"
#include "services/store/database_service.h"

namespace quirn {

class ApiKeyStore {
 public:
  ApiKeyStore(CredentialStore& credentials, DatabaseService& db) : credentials_(credentials), db_(db) {}

  // Fails with "Unknown provider: {}" for a name keys are not kept for.
  static std::expected<void, std::string> check_provider(std::string_view provider);
  // Fails for a key that cannot be stored as given (one holding a NUL).
  static std::expected<void, std::string> check_key(const std::string& key);

  // The key saved for `provider`, or nothing when none is (or it is empty,
  // or the name holds a NUL); an error when it cannot be read (a locked
  // keyring whose unlock was refused), or when an older single key that may
  // be this provider's cannot be moved first.
  std::expected<std::optional<std::string>, std::string> read(std::string_view provider);
  // As read, with read failures counted as not found.
  std::optional<std::string> get(std::string_view provider);
  // Saves the key of `provider`, replacing only that provider's. Error texts
  // never contain the key. Fails, saving nothing, for an unknown provider or
  // a key check_key refuses, or when an older single key cannot be moved
  // first.
  std::expected<void, std::string> set(std::string_view provider, const std::string& key);
  // As set, and returns the key it replaced (nothing when there was none),
  // for restore(); fails, saving nothing, when that key cannot be read.
  std::expected<std::optional<std::string>, std::string> replace(std::string_view provider, const std::string& key);
  // Puts back the key replace() returned (none: removes the provider's key).
  std::expected<void, std::string> restore(std::string_view provider, const std::optional<std::string>& previous);
  // Removes every provider's key, with at most one unlock of a locked
  // keyring; when it stays locked, none is removed.
  std::expected<void, std::string> remove();
  // Moves an older single key to the stored provider's account, if there is
  // one of each (a stored name keys are not kept for counts as "local": the
  // key goes nowhere). Succeeds only when no older key is left, which only
  // a real answer of the credential store shows: when the move cannot
  // finish (the credential store or the settings cannot be read or written,
  // a keyring stays locked) it fails with that error and the older key stays
  // where it was, still the stored provider's. Call it, and stop on its
  // failure, before the stored provider changes.
  std::expected<void, std::string> migrate_legacy_key();

 private:
  std::expected<std::string, std::string> stored_provider();

  CredentialStore& credentials_;
  DatabaseService& db_;
  Mutex migration_;                              // one migration at a time
  bool settled_ GUARDED_BY(migration_) = false;  // no older key is left
};

}  // namespace quirn
