// The self-updater's compiled-in settings: where the update manifest lives and
// the public half of the release key pair that signs every update package
// (the secret half belongs to the release process and is never in this
// repository).
#pragma once

#include <filesystem>
#include <string_view>

#include "services/update/updater.h"

namespace quirn {

inline constexpr std::string_view UPDATE_ENDPOINT = "https://updates.quirn.app/update.json";
// base64 of the minisign public-key file (comment line and key line).
inline constexpr std::string_view UPDATE_PUBLIC_KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTc2MjFFNEUwQkIwMDM2ClJXUTJBTHZnNUNGMkRnZTRrbmtjR3dPcDBwb1p3"
    "RzhpRC9QYWdxU3lIeElGdGpZY2hyTGlMZDRJCg==";

// The updater configuration of the app, replacing `program` (the running
// program file, read at start-up).
UpdaterConfig app_updater_config(std::filesystem::path program);

}  // namespace quirn
