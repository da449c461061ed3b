// The operating-system services one process uses, chosen once at start-up:
// the real Linux ones in the app, fakes in tests and in the headless host.
// Every part but `http` must be given: AppState::create refuses a platform
// with a part missing.
#pragma once

#include <memory>

#include "platform/audio_input.h"
#include "platform/audio_output.h"
#include "platform/clipboard.h"
#include "platform/credential_store.h"
#include "platform/global_hotkeys.h"
#include "platform/http_client.h"
#include "platform/key_grab_probe.h"
#include "platform/program_launcher.h"
#include "platform/shell.h"
#include "platform/window_system.h"

namespace quirn {

struct Platform {
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Shell> shell;
  // Model downloads and cloud providers; AppState puts in the real HTTPS
  // client when none is given.
  std::shared_ptr<HttpClient> http;
  // Global shortcuts; and a second key service of its own for the special-key
  // listener's "§" key.
  std::shared_ptr<GlobalHotkeys> hotkeys;
  std::shared_ptr<GlobalHotkeys> special_keys;
  // Microphone input (an input with no devices where there is none).
  std::shared_ptr<AudioInput> audio_input;
  std::shared_ptr<WindowSystem> window_system;  // focused window, activation, paste keystroke
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<AudioOutput> audio_output;  // sound cues
  std::shared_ptr<ProgramLauncher> launcher;  // desktop programs: sound settings, the browser
  std::shared_ptr<KeyGrabProbe> key_probe;    // whether keys can be taken from the desktop
};

}  // namespace quirn
