#include "app/update_settings.h"

#include "app/app_context.h"

namespace quirn {

UpdaterConfig app_updater_config(std::filesystem::path program) {
  UpdaterConfig config;
  config.endpoints = {std::string(UPDATE_ENDPOINT)};
  config.public_key = std::string(UPDATE_PUBLIC_KEY);
  config.current_version = std::string(APP_VERSION);
  config.program = std::move(program);
  return config;
}

}  // namespace quirn
