// The backend as commands see it, on fakes and virtual time: an AppState in a
// temporary data folder with a fake desktop, every command registered, and
// asynchronous commands run inline. Sound cue threads are queued in
// `cue_threads` and run only when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/executor.h"
#include "core/sleeper.h"
#include "lib/command_registry.h"
#include "lib/commands.h"
#include "platform/fake/fake_audio_output.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_window_system.h"
#include "platform/fake/memory_credential_store.h"
#include "state/app_state.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"

namespace quirn::testing {

class CommandHarness {
 public:
  CommandHarness() {
    Platform platform;
    platform.credentials = std::make_shared<MemoryCredentialStore>();
    platform.shell = shell;
    platform.window_system = windows;
    platform.clipboard = clipboard;
    platform.audio_output = audio;
    AppConfig config;
    config.data_dir = dir.path();
    config.clock = &clock;
    config.sleeper = &sleeper;
    config.cue_threads = &cue_threads;
    auto created = AppState::create(config, std::move(platform));
    if (!created) ADD_FAILURE() << created.error();
    state = std::move(*created);
    registry = std::make_unique<CommandRegistry>(*state, inline_executor);
    register_all_commands(*registry);
  }

  // The reply of one call; nothing when the command is unknown.
  std::optional<Reply> call(const std::string& name, Json args = Json::object()) {
    std::optional<Reply> reply;
    CommandRequest request;
    request.name = name;
    request.args = std::move(args);
    request.respond = [&](Reply r) { reply = std::move(r); };
    registry->invoke_handler(std::move(request));
    return reply;
  }

  std::optional<CommandKind> kind_of(const std::string& name) const { return registry->kind_of(name); }

  TempDir dir;
  ManualClock clock;
  ManualSleeper sleeper{clock};
  ManualExecutor cue_threads;
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>(&clock);
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>(&clock);
  std::shared_ptr<FakeAudioOutput> audio = std::make_shared<FakeAudioOutput>(clock, sleeper);
  std::unique_ptr<AppState> state;

 private:
  InlineExecutor inline_executor;
  std::unique_ptr<CommandRegistry> registry;
};

}  // namespace quirn::testing
