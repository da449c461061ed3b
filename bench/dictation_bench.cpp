// Our own time in a dictation: from the release of the shortcut to the text on
// the clipboard, less the speech recognition, with the fixed pauses (200 ms
// before delivery, 50 ms before the paste keystroke) skipped. Everything else
// is the app's: the controller and its task pool, stopping the capture and
// resampling 3 s recorded at 48 kHz, the vocabulary read, the hallucination
// filter, focus restore, the clipboard write and the paste, the success cue,
// the history insert into SQLite on disk and the profile rule. The speech
// model is a generated one whose recognition time is measured around each
// call and taken off; the reference printed beside our time is that
// recognition time in the same run.
//
//   build/dictation_bench [dictations]    (default 20; prints medians)
//
// Target: a median of our own time under 20 ms.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/task_pool.h"
#include "core/timer_queue.h"
#include "fixtures/whisper_model_file.h"
#include "platform/fake/fake_audio_input.h"
#include "platform/fake/fake_audio_output.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/fake_window_system.h"
#include "platform/fake/memory_credential_store.h"
#include "services/dictation/dictation_adapters.h"
#include "state/app_state.h"

namespace {

using namespace quirn;
using SteadyClock = std::chrono::steady_clock;

double ms_between(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Pauses are recorded and skipped.
class SkippedPauses : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override { total_ms += duration.count(); }
  std::atomic<int64_t> total_ms{0};
};

// A clipboard that notes when it received the text.
class TimedClipboard : public Clipboard {
 public:
  std::expected<void, ClipboardError> write_text(std::string_view text) override {
    std::lock_guard lock(mutex);
    written_at = SteadyClock::now();
    content = std::string(text);
    return {};
  }
  std::expected<void, ClipboardError> write_primary(std::string_view) override { return {}; }
  std::mutex mutex;
  std::optional<SteadyClock::time_point> written_at;  // guarded by mutex
  std::string content;                                // guarded by mutex
};

// The shell, noting when a dictation ended.
class TimedShell : public FakeShell {
 public:
  void emit(const std::string& event, const Json& payload) override {
    auto state = payload["state"].get<std::string>();
    if (state == "success" || state == "error" || state == "idle") {
      std::lock_guard lock(mutex);
      ended = state;
      ended_at = SteadyClock::now();
      changed.notify_all();
    }
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> ended;  // guarded by mutex
  SteadyClock::time_point ended_at;  // guarded by mutex
};

// The real engines, with each recognition's time added up.
class TimedSpeech : public SpeechEngines {
 public:
  explicit TimedSpeech(SpeechEngines& engines) : engines_(engines) {}
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> english() override {
    return wrap(engines_.english());
  }
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> multilingual() override {
    return wrap(engines_.multilingual());
  }
  std::atomic<int64_t> recognition_us{0};

 private:
  class Timed : public SpeechRecognizer {
   public:
    Timed(std::shared_ptr<const SpeechRecognizer> inner, std::atomic<int64_t>& total)
        : inner_(std::move(inner)), total_(total) {}
    std::expected<std::string, std::string> transcribe(std::span<const float> samples,
                                                       std::optional<std::string_view> prompt,
                                                       std::optional<std::string_view> language) const override {
      auto begin = SteadyClock::now();
      auto text = inner_->transcribe(samples, prompt, language);
      total_ += std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - begin).count();
      return text;
    }

   private:
    std::shared_ptr<const SpeechRecognizer> inner_;
    std::atomic<int64_t>& total_;
  };
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> wrap(
      std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> engine) {
    if (!engine) return engine;
    return std::make_shared<Timed>(std::move(*engine), recognition_us);
  }
  SpeechEngines& engines_;
};

// 3 s of a chirp at 48 kHz in 10 ms chunks, as a microphone delivers it.
std::vector<FakeAudioInput::Samples> speech_chunks() {
  constexpr size_t RATE = 48000, CHUNK = 480;
  std::vector<FakeAudioInput::Samples> chunks;
  for (size_t c = 0; c < 3 * RATE / CHUNK; ++c) {
    std::vector<float> chunk(CHUNK);
    for (size_t i = 0; i < CHUNK; ++i) {
      double t = double(c * CHUNK + i) / RATE;
      chunk[i] = float(0.4 * std::sin(2 * M_PI * (300 + 200 * t) * t));
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

}  // namespace

int main(int argc, char** argv) {
  const int dictations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  auto dir = std::filesystem::temp_directory_path() / fmt::format("quirn-dictation-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  auto model = dir / "speech-model.bin";
  testing::write_scripted_whisper_model(model, {.words = {"Quirn", "hears", "you."}});

  SkippedPauses pauses;      // the run's 200 ms before delivery
  SkippedPauses app_pauses;  // the injector's 50 ms before the paste, and cue playback
  TaskPool cue_threads(2);
  auto input = std::make_shared<FakeAudioInput>(std::vector<FakeAudioInput::Device>{
      {"Bench Mic", true, InputConfig{48000, 1, SampleFormat::F32}, speech_chunks()}});
  auto windows = std::make_shared<FakeWindowSystem>();
  windows->active = ActiveWindow{1, "editor", "Notes", 4242, "editor", "Editor"};
  windows->windows = {*windows->active};
  auto clipboard = std::make_shared<TimedClipboard>();
  auto shell = std::make_shared<TimedShell>();

  Platform platform = make_fake_platform(SystemClock::instance(), app_pauses);
  platform.shell = shell;
  platform.audio_input = input;
  platform.window_system = windows;
  platform.clipboard = clipboard;
  AppConfig config;
  config.data_dir = dir / "data";
  config.speech_model_override = model;
  config.whisper_threads = 1;
  config.sleeper = &app_pauses;
  config.cue_threads = &cue_threads;
  auto created = AppState::create(config, platform);
  if (!created) {
    std::fprintf(stderr, "dictation_bench: %s\n", created.error().c_str());
    return 1;
  }
  AppState& state = **created;
  (void)state.db->add_vocabulary_word("Quirn");

  // AppState's services wired as the app wires them, but for the timed
  // recogniser and the skipped pauses.
  CaptureMicrophone microphone(state.audio);
  TrackerFocus focus(*state.focus);
  SoundCues cues(*state.sound_service);
  InjectorDelivery delivery(*state.injector);
  WhisperSpeechEngines engines(*state.speech);
  TimedSpeech speech(engines);
  auto cleaner = std::make_shared<ServiceCleaner>(state.llm, state.cloud);
  RecordingController controller(DictationServices{microphone, focus, cues, delivery, speech, cleaner, *state.db,
                                                   *state.api_keys, state.clock, pauses});
  TaskPool tasks(2);
  TaskPool blocking(1);
  TaskPool keyring(1);
  ThreadTimerQueue timers(tasks);
  controller.init({*shell, tasks, blocking, keyring, timers});
  RecordingConfig options;
  options.use_llm_cleanup = false;
  controller.configure(options);
  if (!state.speech->ensure_english_ready()) {  // loaded once, as after the first dictation
    std::fprintf(stderr, "dictation_bench: the speech model did not load\n");
    return 1;
  }

  std::vector<double> own_ms, recognition_ms, to_clipboard_ms, to_event_ms;
  for (int run = 0; run < dictations; ++run) {
    {
      std::lock_guard lock(shell->mutex);
      shell->ended.reset();
    }
    controller.on_hotkey_down("transcribe");
    if (!input->wait_for_running_stream()) {
      std::fprintf(stderr, "dictation_bench: the capture did not start\n");
      return 1;
    }
    int64_t recognition_before = speech.recognition_us;
    auto released = SteadyClock::now();
    controller.on_hotkey_up();
    std::unique_lock lock(shell->mutex);
    if (!shell->changed.wait_for(lock, std::chrono::seconds(60), [&] { return shell->ended.has_value(); }) ||
        *shell->ended != "success") {
      std::fprintf(stderr, "dictation_bench: dictation %d ended in %s\n", run,
                   shell->ended.value_or("time-out").c_str());
      return 1;
    }
    auto ended_at = shell->ended_at;
    lock.unlock();
    std::lock_guard clip(clipboard->mutex);
    double recognition = double(speech.recognition_us - recognition_before) / 1000.0;
    double to_clipboard = ms_between(released, *clipboard->written_at);
    recognition_ms.push_back(recognition);
    to_clipboard_ms.push_back(to_clipboard);
    to_event_ms.push_back(ms_between(released, ended_at));
    own_ms.push_back(to_clipboard - recognition);
  }
  tasks.wait_idle();
  timers.stop();
  tasks.wait_idle();

  double own = median(own_ms);
  fmt::print("dictation_bench: {} dictations of 3 s at 48 kHz; pauses skipped ({} ms before delivery in all)\n",
             dictations, pauses.total_ms.load());
  fmt::print("  release -> text on the clipboard   median {:8.2f} ms\n", median(to_clipboard_ms));
  fmt::print("  of which speech recognition        median {:8.2f} ms  (reference)\n", median(recognition_ms));
  fmt::print("  our own time                       median {:8.2f} ms  (max {:.2f} ms; target < 20 ms)\n", own,
             *std::max_element(own_ms.begin(), own_ms.end()));
  fmt::print("  release -> success event           median {:8.2f} ms\n", median(to_event_ms));
  fmt::print("  own time / recognition             {:.3f}\n", own / std::max(median(recognition_ms), 1e-9));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return own < 20.0 ? 0 : 2;
}
