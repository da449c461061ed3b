#include "startup/start_app.h"

#include "commands/all_commands.h"
#include "core/log.h"

namespace quirn {

std::expected<std::unique_ptr<App>, std::string> start_app(AppConfig config, Platform platform,
                                                           RuntimeOptions runtime) {
  QLOG_INFO("quirn_lib", "Starting Quirn_ I");
  std::unique_ptr<App> app(new App());
  app->runtime_ = AppRuntime::start(runtime);
  config.cue_threads = &app->runtime_->cue_threads();
  auto state = AppState::create(config, std::move(platform));
  if (!state) return std::unexpected(std::move(state.error()));
  app->state_ = std::move(*state);
  app->commands_ = std::make_unique<CommandRegistry>(*app->state_, *app->runtime_);
  register_all_commands(*app->commands_);
  app->flags_ = prepare_startup_shortcuts(*app->state_->db, *app->state_->special_key_modes);
  return app;
}

App::~App() { shutdown(); }

void App::setup() {
  if (set_up_ || shut_down_) return;
  set_up_ = true;
  start_special_key_listener(flags_, *state_->fn_key_listener);
  state_->recording->init(runtime_->dictation(*state_->platform.shell));
}

void App::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  runtime_->stop_tasks();
  if (state_) {
    state_->sound_service->stop_preview_sound();
    state_->sound_service->stop_processing_sound();
  }
  runtime_->join_cues();
}

}  // namespace quirn
