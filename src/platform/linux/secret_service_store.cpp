#include "platform/linux/secret_service_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <string_view>
#include <vector>

namespace quirn {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"com.quirn.quirn1.ApiKey",
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, {}}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

constexpr const char* APPLICATION = "com.quirn.quirn1";
constexpr const char* ERROR_PREFIX = "Credential store error: ";

std::string failure(std::string_view text) { return std::string(ERROR_PREFIX) + std::string(text); }

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return failure(text);
}

// libsecret takes C strings: a NUL would end the name or the secret early,
// and "a\0b" would reach the item of "a".
std::expected<void, std::string> check_no_nul(std::string_view what, const std::string& text) {
  if (text.find('\0') == std::string::npos) return {};
  return std::unexpected(failure(std::string(what) + " holds a NUL character"));
}

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Service = std::unique_ptr<SecretService, GObjectUnref>;

struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
// The items a search found (SecretItem*); empty when none.
using Items = std::unique_ptr<GList, ItemListFree>;

std::expected<Service, std::string> connect() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return std::unexpected(take_error(error));
  if (error) g_error_free(error);
  return Service(service);
}

std::expected<Items, std::string> search(SecretService* service, const std::string& account, int flags) {
  GHashTable* attributes =
      secret_attributes_build(schema(), "application", APPLICATION, "account", account.c_str(), nullptr);
  GError* error = nullptr;
  GList* found = secret_service_search_sync(service, schema(), attributes,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), nullptr, &error);
  g_hash_table_unref(attributes);
  Items items(found);
  if (error) return std::unexpected(take_error(error));
  return items;
}

// The items of `account`, with a locked keyring first asked to unlock them
// (its unlock prompt). The Secret Service lists locked items too, so an
// empty answer means there is no such item; an item still locked afterwards
// (the prompt dismissed, or no prompt could be shown) fails: its secret is
// unknown, not absent.
std::expected<Items, std::string> unlocked_items(SecretService* service, const std::string& account, int flags) {
  auto items = search(service, account, SECRET_SEARCH_UNLOCK | flags);
  if (!items) return items;
  for (GList* i = items->get(); i; i = i->next)
    if (secret_item_get_locked(SECRET_ITEM(i->data))) return std::unexpected(failure("the keyring is locked"));
  return items;
}

// The items of each of `accounts`, locked or not; nothing is unlocked.
std::expected<std::vector<Items>, std::string> search_all(SecretService* service,
                                                          const std::vector<std::string>& accounts) {
  std::vector<Items> all;
  for (const auto& account : accounts) {
    auto items = search(service, account, 0);
    if (!items) return std::unexpected(items.error());
    all.push_back(std::move(*items));
  }
  return all;
}

struct ListFree {
  void operator()(GList* list) const { g_list_free(list); }
};
// Items still owned by the lists they were found in.
using ItemRefs = std::unique_ptr<GList, ListFree>;

// The locked ones among `items`; empty when none is.
ItemRefs locked_items(const std::vector<Items>& items) {
  GList* locked = nullptr;
  for (const auto& found : items)
    for (GList* i = found.get(); i; i = i->next)
      if (secret_item_get_locked(SECRET_ITEM(i->data))) locked = g_list_prepend(locked, i->data);
  return ItemRefs(locked);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretServiceStore::get(const std::string& account) {
  if (auto checked = check_no_nul("the account name", account); !checked) return std::unexpected(checked.error());
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  auto items = unlocked_items(service->get(), account, SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return std::unexpected(items.error());
  if (!*items) return std::nullopt;
  SecretValue* value = secret_item_get_secret(SECRET_ITEM(items->get()->data));
  if (!value) return std::unexpected(failure("the secret could not be read"));
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  std::string secret(data ? data : "", data ? length : 0);
  secret_value_unref(value);
  return secret;
}

std::expected<void, std::string> SecretServiceStore::set(const std::string& account, const std::string& secret) {
  if (auto checked = check_no_nul("the account name", account); !checked) return std::unexpected(checked.error());
  if (auto checked = check_no_nul("the secret", secret); !checked) return std::unexpected(checked.error());
  GError* error = nullptr;
  std::string label = "Quirn API key (" + account + ")";
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                           &error, "application", APPLICATION, "account", account.c_str(), nullptr);
  if (!ok || error) return std::unexpected(take_error(error));
  return {};
}

std::expected<void, std::string> SecretServiceStore::remove(const std::string& account) {
  return remove_all({account});
}

std::expected<void, std::string> SecretServiceStore::remove_all(const std::vector<std::string>& accounts) {
  for (const auto& account : accounts)
    if (auto checked = check_no_nul("the account name", account); !checked) return std::unexpected(checked.error());
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  // A locked item is not deleted, and libsecret's clear answers that with no
  // error: the items are unlocked first, all in one request (one prompt for
  // the lot), and none is deleted while any stays locked.
  auto items = search_all(service->get(), accounts);
  if (!items) return std::unexpected(items.error());
  if (auto locked = locked_items(*items)) {
    GError* error = nullptr;
    secret_service_unlock_sync(service->get(), locked.get(), nullptr, nullptr, &error);
    if (error) return std::unexpected(take_error(error));
    // Found afresh: the items found before keep the state they were found in.
    items = search_all(service->get(), accounts);
    if (!items) return std::unexpected(items.error());
    if (locked_items(*items)) return std::unexpected(failure("the keyring is locked"));
  }
  for (const auto& found : *items) {
    for (GList* i = found.get(); i; i = i->next) {
      GError* error = nullptr;
      if (!secret_item_delete_sync(SECRET_ITEM(i->data), nullptr, &error) || error)
        return std::unexpected(take_error(error));
    }
  }
  auto left = search_all(service->get(), accounts);
  if (!left) return std::unexpected(left.error());
  for (const auto& found : *left)
    if (found) return std::unexpected(failure("the key is still in the keyring"));
  return {};
}

}  // namespace quirn
