/*
 * Reads an update manifest from JSON and picks the package entry for one platform. It also builds
 * and compares the trusted comment that ties a signed package to a version and platform, both
 * taken as exact text.
 */
#include "services/update/update_manifest.h"

namespace quirn {
namespace {

// A missing field and one of another type count the same, so "notes": null reads as no notes.
std::optional<std::string> text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string update_trusted_comment(std::string_view version, std::string_view platform) {
  return "quirn " + std::string(version) + " " + std::string(platform);
}

bool names_build(std::string_view comment, std::string_view version, std::string_view platform) {
  return comment == update_trusted_comment(version, platform);
}

std::string_view update_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text, std::string_view platform) {
  // The false turns exceptions off: malformed text gives a discarded value, tested on the next
  // line.
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::unexpected(std::string("not a JSON object"));
  UpdateManifest m;
  auto version = text_field(json, "version");
  if (!version) return std::unexpected(std::string("no version"));
  auto parsed = SemanticVersion::parse(*version);
  if (!parsed) return std::unexpected("the version \"" + version->substr(0, 40) + "\" is not a semantic version");
  m.version = *parsed;
  m.version_text = *version;
  m.notes = text_field(json, "notes");
  m.pub_date = text_field(json, "pub_date");

  const Json* package = &json;
  // Once "platforms" is present, only its entry counts; a "url" at the top level is no fallback.
  if (auto platforms = json.find("platforms"); platforms != json.end()) {
    if (!platforms->is_object()) return std::unexpected(std::string("\"platforms\" is not an object"));
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object())
      return std::unexpected("no package for " + std::string(platform));
    package = &*entry;
  }
  auto url = text_field(*package, "url");
  if (!url || url->empty()) return std::unexpected("no package address for " + std::string(platform));
  m.url = *url;
  // A missing signature is no error here; Updater::fetch_package refuses the empty text.
  m.signature = text_field(*package, "signature").value_or("");
  // This comes last because package points into json, which is emptied by the move.
  m.raw = std::move(json);
  return m;
}

}  // namespace quirn
