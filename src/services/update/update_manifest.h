// The update manifest ("/update.json"): the newest version, its notes and
// date, and for this system the package's address and minisign signature.
//
//   {"version": "1.0.4", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../quirn", "signature": "<base64 of a .minisig file>"}}}
//
// A manifest with "url" and "signature" at the top level (one package for
// every system) is read too.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "services/update/semantic_version.h"

namespace quirn {

struct UpdateManifest {
  SemanticVersion version;
  std::string version_text;  // as written
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // empty when the manifest gives none
  Json raw;
};

// The key of this system in "platforms": "linux-x86_64", "linux-aarch64", ...
std::string_view update_platform_key();

// The trusted comment the release process signs a package with, naming the
// build: "quirn <version> <platform>" ("quirn 1.0.4 linux-x86_64"). A package
// is installed only when its signed comment names the offered version and
// this platform, so a validly signed older or foreign build cannot be passed
// off as the offered one.
std::string update_trusted_comment(std::string_view version, std::string_view platform = update_platform_key());

// Whether `comment` names the build `version` for `platform`: exactly the
// text of update_trusted_comment, the version as the manifest writes it (so
// "quirn v1.0.4 ..." or "quirn 1.0.4+other.build ..." names another build
// than "1.0.4").
bool names_build(std::string_view comment, std::string_view version, std::string_view platform);

// Reads a manifest for `platform`; the error says what is wrong.
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text,
                                                                 std::string_view platform = update_platform_key());

}  // namespace quirn
