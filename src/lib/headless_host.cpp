#include "lib/headless_host.h"

#include <unistd.h>

#include <algorithm>
#include <istream>
#include <mutex>
#include <ostream>
#include <thread>

#include "core/clock.h"
#include "core/paths.h"
#include "core/sleeper.h"
#include "core/task_pool.h"
#include "core/timer_queue.h"
#include "lib/command_registry.h"
#include "lib/commands.h"
#include "lib/headless_desktop.h"
#include "lib/request_line.h"
#include "lib/startup_shortcuts.h"
#include "platform/fake/fake_audio_input.h"
#include "platform/fake/fake_audio_output.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_global_hotkeys.h"
#include "platform/fake/fake_window_system.h"
#include "platform/fake/memory_credential_store.h"
#include "platform/wav_file_input.h"
#include "state/app_state.h"

namespace quirn {
namespace {

// Serialises whole lines from the reply and event threads.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write(const Json& line) {
    auto text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    out_ << text << '\n';
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;  // guarded by mutex_
};

class HeadlessShell : public Shell {
 public:
  explicit HeadlessShell(LineWriter& writer) : writer_(writer) {}
  void emit(const std::string& event, const Json& payload) override {
    writer_.write(event_line(event, payload));
  }
  // The app's tray icon and windows exist here too, without a desktop.
  std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) override {
    return id == "main-tray" ? tray_ : nullptr;
  }
  std::shared_ptr<AppWindow> window_by_label(std::string_view label) override {
    if (label == "main") return main_;
    if (label == "overlay") return overlay_;
    return nullptr;
  }

 private:
  LineWriter& writer_;
  std::shared_ptr<TrayIcon> tray_ = std::make_shared<HeadlessTrayIcon>("main-tray");
  std::shared_ptr<AppWindow> main_ = std::make_shared<HeadlessWindow>("main");
  std::shared_ptr<AppWindow> overlay_ = std::make_shared<HeadlessWindow>("overlay");
};

}  // namespace

std::optional<std::string> parse_headless_args(int argc, char** argv, HeadlessOptions& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--data-dir" || arg == "--audio-file" || arg == "--window" || arg == "--speech-model" ||
        arg == "--llm-model") {
      v = value();
      if (!v) return "option " + arg + " needs a value";
    } else {
      return "unknown option: " + arg;
    }
    if (arg == "--data-dir") options.data_dir = *v;
    if (arg == "--audio-file") options.audio_file = *v;
    if (arg == "--window") options.window = *v;
    if (arg == "--speech-model") options.speech_model = *v;
    if (arg == "--llm-model") options.llm_model = *v;
  }
  return std::nullopt;
}

int run_headless(const HeadlessOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
  LineWriter writer(out);
  Platform platform;
  platform.credentials = std::make_shared<MemoryCredentialStore>();
  platform.shell = std::make_shared<HeadlessShell>(writer);
  platform.hotkeys = std::make_shared<FakeGlobalHotkeys>();
  platform.special_keys = std::make_shared<FakeGlobalHotkeys>();
  // The microphone is the --audio-file WAV, played in real time from the
  // start of the file at every recording; without one there is no input
  // device at all, so capture reports "No input device available".
  if (options.audio_file) {
    auto wav = WavFileInput::open(*options.audio_file, WavPacing::RealTime);
    if (!wav) {
      err << "Cannot use the audio file: " << wav.error() << std::endl;
      return 1;
    }
    platform.audio_input = std::move(*wav);
  } else {
    platform.audio_input = std::make_shared<FakeAudioInput>();
  }
  // No desktop: one made-up focused window, a clipboard in memory and a
  // silent sound output that takes as long as real playback.
  auto windows = std::make_shared<FakeWindowSystem>();
  windows->active = ActiveWindow{1, "quirn-headless", "Headless target", static_cast<uint64_t>(::getpid()),
                                 "quirn-headless", "quirn-headless"};
  windows->windows = {*windows->active};
  platform.window_system = windows;
  platform.clipboard = std::make_shared<FakeClipboard>();
  auto sound = std::make_shared<FakeAudioOutput>(SystemClock::instance(), ThreadSleeper::instance());
  sound->clip_duration = std::chrono::milliseconds(300);
  platform.audio_output = sound;
  // Cues play on threads the host joins before it returns.
  TaskPool cue_threads(4);

  AppConfig config;
  config.data_dir = options.data_dir ? options.data_dir : resolve_data_dir();
  config.speech_model_override = options.speech_model;
  // A model given on the command line is a generated one for a test or a
  // benchmark: one decoding thread keeps it from spinning the machine's cores.
  if (options.speech_model) config.whisper_threads = 1;
  config.llm_model_override = options.llm_model;
  config.cue_threads = &cue_threads;
  auto state = AppState::create(config, std::move(platform));
  if (!state) {
    err << state.error() << std::endl;
    return 1;
  }
  auto special_shortcuts = prepare_startup_shortcuts(*(*state)->db, *(*state)->special_key_modes);
  start_special_key_listener(special_shortcuts, *(*state)->fn_key_listener);

  TaskPool pool(std::max(2u, std::thread::hardware_concurrency()));
  // Calls that wait on the network, a download, a model or a child process.
  TaskPool slow_lane(std::max(4u, std::thread::hardware_concurrency()));
  ThreadTimerQueue timers(pool);
  // Cleanup workers the dictation stops waiting for are never joined.
  (*state)->recording->init({*(*state)->platform.shell, pool, DetachedThreadExecutor::instance(), timers});
  CommandRegistry registry(**state, pool, slow_lane);
  register_all_commands(registry);

  std::string line;
  while (read_request_text(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = read_request_line(line);
    if (!request) {
      writer.write(error_line(request.error().id, request.error().text));
      continue;
    }
    CommandRequest call;
    call.name = request->cmd;
    call.args = std::move(request->args);
    call.window = options.window;
    call.respond = [&writer, id = request->id](Reply reply) { writer.write(reply_line(id, reply)); };
    if (!registry.invoke_handler(std::move(call)))
      writer.write(error_line(request->id, "Unknown command: " + request->cmd));
  }
  // A dictation still running finishes; nothing delayed starts any more.
  slow_lane.wait_idle();
  pool.wait_idle();
  timers.stop();
  pool.wait_idle();
  slow_lane.wait_idle();
  SoundService::stop_preview_sound();
  SoundService::stop_processing_sound();
  cue_threads.wait_idle();
  return 0;
}

}  // namespace quirn
