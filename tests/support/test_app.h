// An AppState on a temporary data folder with fake platform services, and a
// dispatcher whose asynchronous commands run inline, for command tests. The
// runtime's delayed tasks wait for `timers.advance`.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "commands/all_commands.h"
#include "core/clock.h"
#include "core/sleeper.h"
#include "core/timer_queue.h"
#include "dispatch/app_runtime.h"
#include "dispatch/command_registry.h"
#include "platform/fake/fake_audio_input.h"
#include "platform/fake/fake_audio_output.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_global_hotkeys.h"
#include "platform/fake/fake_key_grab_probe.h"
#include "platform/fake/fake_program_launcher.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_window_system.h"
#include "platform/fake/memory_credential_store.h"
#include "state/app_state.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"

namespace quirn::testing {

class TestApp {
 public:
  TestApp() : TestApp([](AppConfig&) {}) {}
  // `configure` adjusts the configuration before AppState is built.
  explicit TestApp(const std::function<void(AppConfig&)>& configure) {
    platform.credentials = credentials;
    platform.shell = shell;
    platform.hotkeys = hotkeys;
    platform.special_keys = special_keys;
    platform.audio_input = audio_input;
    platform.window_system = windows;
    platform.clipboard = clipboard;
    platform.audio_output = audio;
    platform.launcher = launcher;
    platform.key_probe = key_probe;
    AppConfig config;
    config.data_dir = dir.path();
    config.clock = &clock;
    // Pauses pass in virtual time and cues wait in a queue until a test runs
    // them, so no command test sleeps or plays for real.
    config.sleeper = &sleeper;
    config.cue_threads = &cue_threads;
    configure(config);
    auto created = AppState::create(config, platform);
    if (!created) ADD_FAILURE() << created.error();
    state = std::move(*created);
    registry = std::make_unique<CommandRegistry>(*state, runtime);
    register_all_commands(*registry);
  }

  // Calls a command and returns its reply ("Unknown command: ..." for a name
  // not registered).
  Reply call(const std::string& name, Json args = Json::object()) {
    auto reply = std::make_shared<std::optional<Reply>>();
    registry->invoke_handler({name, std::move(args), "main", [reply](Reply r) { *reply = std::move(r); }});
    if (!*reply) return std::unexpected("no reply: " + name);
    return **reply;
  }

  TempDir dir;
  ManualClock clock;
  ManualSleeper sleeper{clock};
  ManualExecutor cue_threads;
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<FakeGlobalHotkeys> hotkeys = std::make_shared<FakeGlobalHotkeys>();
  std::shared_ptr<FakeGlobalHotkeys> special_keys = std::make_shared<FakeGlobalHotkeys>();
  // No devices until a test scripts some.
  std::shared_ptr<FakeAudioInput> audio_input = std::make_shared<FakeAudioInput>();
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>(&clock);
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>(&clock);
  std::shared_ptr<FakeAudioOutput> audio = std::make_shared<FakeAudioOutput>(clock, sleeper);
  std::shared_ptr<FakeProgramLauncher> launcher = std::make_shared<FakeProgramLauncher>();
  std::shared_ptr<FakeKeyGrabProbe> key_probe = std::make_shared<FakeKeyGrabProbe>();
  Platform platform;
  InlineExecutor executor;
  ManualTimerQueue timers{executor, &clock};
  AppRuntime runtime{executor, timers, executor, cue_threads};
  std::unique_ptr<AppState> state;
  std::unique_ptr<CommandRegistry> registry;
};

}  // namespace quirn::testing
