#include "platform/linux/secret_service_store.h"

#include <libsecret/secret.h>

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

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return "Credential store error: " + text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretServiceStore::get(const std::string& account) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "application", APPLICATION, "account",
                                              account.c_str(), nullptr);
  if (error) return std::unexpected(take_error(error));
  if (!secret) return std::nullopt;
  std::string value(secret);
  secret_password_free(secret);
  return value;
}

std::expected<void, std::string> SecretServiceStore::set(const std::string& account, const std::string& secret) {
  GError* error = nullptr;
  std::string label = "Quirn API key (" + account + ")";
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                           &error, "application", APPLICATION, "account", account.c_str(), nullptr);
  if (!ok || error) return std::unexpected(take_error(error));
  return {};
}

std::expected<void, std::string> SecretServiceStore::remove(const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "application", APPLICATION, "account", account.c_str(),
                             nullptr);
  if (error) return std::unexpected(take_error(error));
  return {};
}

}  // namespace quirn
