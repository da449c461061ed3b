// Quirn's start-up and shutdown, the same for every host (the desktop app and
// the headless host). A host makes its platform, then:
//
//   auto app = start_app(config, std::move(platform));  // logs "Starting Quirn_ I",
//       // builds AppState, the runtime and every command, makes sure a
//       // shortcut is stored and notes which special keys the stored ones use
//   if (!app) { report app.error(); exit non-zero; }
//   (*app)->commands().add(...);   // the host's own commands, if any
//   ... the host creates its windows ...
//   (*app)->setup();               // special-key listener, recording controller
//   ... requests go to (*app)->commands().invoke_handler(...) ...
//   (*app)->shutdown();            // or let the App go out of scope
//
// Nothing is started before setup(): no key is listened to and a shortcut
// press does nothing, so a host with windows calls it once they exist.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "dispatch/app_runtime.h"
#include "dispatch/command_registry.h"
#include "platform/platform.h"
#include "startup/startup_shortcuts.h"
#include "state/app_state.h"

namespace quirn {

class App {
 public:
  // shutdown().
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppState& state() { return *state_; }
  AppRuntime& runtime() { return *runtime_; }
  CommandRegistry& commands() { return *commands_; }
  // Which special keys the stored shortcuts use, as found at start-up.
  const SpecialShortcutFlags& startup_flags() const { return flags_; }

  // Starts the special-key listener when a Fn/Globe or "§" shortcut is
  // stored (enabling the kinds found), then hands the platform's shell and
  // the runtime to the recording controller. Runs once; later calls do
  // nothing.
  void setup();

  // The ordered end: a dictation or command still running finishes, nothing
  // delayed starts any more, looping sounds stop and every started cue ends.
  // Commands must no longer be invoked. Safe to call more than once.
  void shutdown();

 private:
  friend std::expected<std::unique_ptr<App>, std::string> start_app(AppConfig config, Platform platform,
                                                                    RuntimeOptions runtime);
  App() = default;

  // Declared in the order they are built; destroyed in reverse.
  std::unique_ptr<AppRuntime> runtime_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<CommandRegistry> commands_;
  SpecialShortcutFlags flags_;
  bool set_up_ = false;
  bool shut_down_ = false;
};

// Logs "Starting Quirn_ I", starts the runtime (whose cue threads replace
// `config.cue_threads`), builds AppState on `platform` and registers every
// command; then makes sure a shortcut is stored and reads the special-key
// flags (prepare_startup_shortcuts). The error is AppState::create's.
std::expected<std::unique_ptr<App>, std::string> start_app(AppConfig config, Platform platform,
                                                           RuntimeOptions runtime = {});

}  // namespace quirn
