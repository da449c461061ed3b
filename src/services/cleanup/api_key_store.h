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
// Every call may wait on the credential store (a keyring's unlock prompt):
// call it where waiting holds back nothing else.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "services/store/database_service.h"

namespace quirn {

class ApiKeyStore {
 public:
  ApiKeyStore(CredentialStore& credentials, DatabaseService& db) : credentials_(credentials), db_(db) {}

  // The key saved for `provider`, or nothing when none is (or it is empty).
  // Read failures count as not found.
  std::optional<std::string> get(std::string_view provider);
  // Saves the key of `provider`, replacing only that provider's. Error texts
  // never contain the key. Fails, saving nothing, when an older single key
  // cannot be moved first.
  std::expected<void, std::string> set(std::string_view provider, const std::string& key);
  // As set, and returns the key it replaced (nothing when there was none),
  // for restore(); fails, saving nothing, when that key cannot be read.
  std::expected<std::optional<std::string>, std::string> replace(std::string_view provider, const std::string& key);
  // Puts back the key replace() returned (none: removes the provider's key).
  std::expected<void, std::string> restore(std::string_view provider, const std::optional<std::string>& previous);
  // Removes every provider's key.
  std::expected<void, std::string> remove();
  // Moves an older single key to the stored provider's account, if there is
  // one of each. Succeeds only when no older key is left; when the move
  // cannot finish (the credential store or the settings cannot be read or
  // written) it fails with that error and the older key stays where it was,
  // still the stored provider's. Call it, and stop on its failure, before the
  // stored provider changes.
  std::expected<void, std::string> migrate_legacy_key();

 private:
  std::expected<std::string, std::string> stored_provider();

  CredentialStore& credentials_;
  DatabaseService& db_;
  std::mutex migration_;  // one migration at a time
  bool settled_ = false;  // no older key is left; guarded by migration_
};

}  // namespace quirn
