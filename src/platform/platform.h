// The operating-system services one process uses, chosen once at start-up:
// the real Linux ones in the app, fakes in tests and in the headless host.
#pragma once

#include <memory>

#include "platform/credential_store.h"
#include "platform/shell.h"

namespace quirn {

struct Platform {
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Shell> shell;
};

}  // namespace quirn
