#include "headless/headless_host.h"

#include <unistd.h>

#include <istream>
#include <mutex>
#include <ostream>

#include "core/clock.h"
#include "core/paths.h"
#include "core/sleeper.h"
#include "core/thread_annotations.h"
#include "dispatch/request_line.h"
#include "headless/headless_desktop.h"
#include "platform/fake/fake_audio_output.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_window_system.h"
#include "platform/linux/instance_lock.h"
#include "platform/wav_file_input.h"
#include "startup/start_app.h"

namespace quirn {
namespace {

// Serialises whole lines from the reply and event threads.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write(const Json& line) {
    auto text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    MutexLock lock(mutex_);
    out_ << text << '\n';
    out_.flush();
  }

 private:
  Mutex mutex_;
  std::ostream& out_ GUARDED_BY(mutex_);
};

class HeadlessShell : public Shell {
 public:
  explicit HeadlessShell(LineWriter& writer) : writer_(writer) {}
  void emit(const std::string& event, const Json& payload) override { writer_.write(event_line(event, payload)); }
  // The app's tray icon and windows exist here too, without a desktop.
  std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) override { return id == "main-tray" ? tray_ : nullptr; }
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
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return std::nullopt;
    }
    if (arg == "--version") {
      options.version = true;
      return std::nullopt;
    }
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

std::string headless_usage() {
  return R"(Usage: quirn-headless [OPTION]...
Quirn's backend without a desktop: one JSON request a line on standard input,
e.g. {"id": 1, "cmd": "get_usage_stats"}; the replies ({"id": 1, "ok": ...} or
{"id": 1, "error": "..."}) and the events go to standard output, the log to
standard error. It ends when its input ends.

Options:
  --data-dir DIR       keep the data in DIR instead of $XDG_DATA_HOME/quirn
                       (normally ~/.local/share/quirn)
  --audio-file FILE    play this WAV file as the one microphone (without it
                       there is no input device)
  --window LABEL       the window the requests come from (default: main)
  --speech-model FILE  recognise speech with this model file, on one thread
  --llm-model FILE     clean text up with this model file
  -h, --help           print this help and exit
  --version            print the version and exit
)";
}

int run_headless(const HeadlessOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
  LineWriter writer(out);
  // No desktop: fakes in memory for every platform part, but for the shell
  // (every event becomes an output line) and a made-up focused window.
  Platform platform = make_fake_platform(SystemClock::instance(), ThreadSleeper::instance());
  platform.shell = std::make_shared<HeadlessShell>(writer);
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
  }
  auto windows = std::make_shared<FakeWindowSystem>();
  windows->active = ActiveWindow{
      1, "quirn-headless", "Headless target", static_cast<uint64_t>(::getpid()), "quirn-headless", "quirn-headless"};
  windows->windows = {*windows->active};
  platform.window_system = windows;
  // Sound cues are silent but take as long as real playback.
  auto sound = std::make_shared<FakeAudioOutput>(SystemClock::instance(), ThreadSleeper::instance());
  sound->clip_duration = std::chrono::milliseconds(300);
  platform.audio_output = sound;

  AppConfig config;
  config.data_dir = options.data_dir ? options.data_dir : resolve_data_dir();
  // One process per data folder, as for the app, held until the host
  // returns. This host has no window to show, so a later start is refused,
  // never handed over; and it asks a running Quirn nothing but whether it
  // runs. Without a data folder there is nothing to hold (start_app says so).
  std::unique_ptr<InstanceLock> held;
  if (config.data_dir) {
    auto refused = [&](const std::string& reason) {
      err << "Quirn cannot start on this data folder: " << reason << std::endl;
      return 1;
    };
    auto folder = InstanceLock::folder(*config.data_dir);
    if (!folder) return refused(folder.error());
    InstanceLockOptions lock_options;
    lock_options.request = InstanceLock::PING_REQUEST;
    auto lock = InstanceLock::acquire(*folder, nullptr, lock_options);
    const std::string end_it = "; end it first, or give another folder with --data-dir";
    if (!lock && lock.error().kind == InstanceLockError::Kind::Unchecked) return refused(lock.error().message);
    if (!lock && lock.error().kind == InstanceLockError::Kind::NoAnswer) return refused(lock.error().message + end_it);
    if (!lock || !*lock) return refused("another Quirn is running on " + folder->string() + end_it);
    held = std::move(*lock);
    config.data_dir = *folder;
  }
  config.speech_model_override = options.speech_model;
  // A model given on the command line is a generated one for a test or a
  // benchmark: one decoding thread keeps it from spinning the machine's cores.
  if (options.speech_model) config.whisper_threads = 1;
  config.llm_model_override = options.llm_model;
  auto app = start_app(config, std::move(platform));
  if (!app) {
    err << app.error() << std::endl;
    return 1;
  }
  // The headless shell's windows exist from the start.
  (*app)->setup();

  std::string line;
  while (read_request_text(in, line)) {
    if (is_blank_request(line)) continue;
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
    (*app)->commands().invoke_handler(std::move(call));
  }
  // Every pending reply is written before the host returns.
  (*app)->shutdown();
  return 0;
}

}  // namespace quirn
