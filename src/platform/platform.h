// The operating-system services one process uses, chosen once at start-up:
// the real Linux ones in the app, fakes in tests and in the headless host.
#pragma once

#include <memory>

#include "platform/audio_input.h"
#include "platform/credential_store.h"
#include "platform/shell.h"

namespace quirn {

struct Platform {
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Shell> shell;
  // Microphone input; AppState::create gives a missing one no devices.
  std::shared_ptr<AudioInput> audio_input;
};

}  // namespace quirn
