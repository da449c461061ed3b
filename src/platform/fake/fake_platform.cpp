#include "platform/fake/fake_platform.h"

#include "platform/fake/fake_audio_input.h"
#include "platform/fake/fake_audio_output.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_global_hotkeys.h"
#include "platform/fake/fake_key_grab_probe.h"
#include "platform/fake/fake_program_launcher.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_window_system.h"
#include "platform/fake/memory_credential_store.h"

namespace quirn {

Platform make_fake_platform(const Clock& clock, Sleeper& sleeper) {
  Platform platform;
  platform.credentials = std::make_shared<MemoryCredentialStore>();
  platform.shell = std::make_shared<FakeShell>();
  platform.hotkeys = std::make_shared<FakeGlobalHotkeys>();
  platform.special_keys = std::make_shared<FakeGlobalHotkeys>();
  platform.audio_input = std::make_shared<FakeAudioInput>();
  platform.window_system = std::make_shared<FakeWindowSystem>(&clock);
  platform.clipboard = std::make_shared<FakeClipboard>(&clock);
  platform.audio_output = std::make_shared<FakeAudioOutput>(clock, sleeper);
  platform.launcher = std::make_shared<FakeProgramLauncher>();
  platform.key_probe = std::make_shared<FakeKeyGrabProbe>();
  return platform;
}

}  // namespace quirn
