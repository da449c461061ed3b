// Fakes of the services a dictation uses (services/dictation_ports.h). Each
// records what it was asked in one shared trace, in call order, and can be
// told to fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/executor.h"
#include "core/thread_annotations.h"
#include "platform/fake/call_log.h"
#include "services/dictation/dictation_ports.h"

namespace quirn::testing {

// Every fake's calls, in order, from any thread.
using CallTrace = CallLog;

class FakeMicrophone : public DictationMicrophone {
 public:
  explicit FakeMicrophone(CallTrace& trace) : trace_(trace) {}

  // The stream "opens" at once (`once_open` runs before this returns), or,
  // with `open_later`, when open_stream() is called.
  std::expected<void, std::string> start(std::function<void()> once_open) override {
    {
      MutexLock lock(mutex_);
      trace_.add("mic.start");
      if (start_error) return std::unexpected(*start_error);
      capturing_ = true;
      if (clock) started_ = clock->monotonic();
      if (open_later) {
        pending_open_ = std::move(once_open);
        return {};
      }
    }
    if (once_open) once_open();
    return {};
  }
  void open_stream() {
    std::function<void()> once_open;
    {
      MutexLock lock(mutex_);
      once_open = std::exchange(pending_open_, nullptr);
    }
    if (once_open) once_open();
  }
  std::expected<void, std::string> start() { return start(nullptr); }
  std::expected<std::vector<float>, std::string> stop() override {
    MutexLock lock(mutex_);
    trace_.add("mic.stop");
    bool was = capturing_;
    capturing_ = false;
    if (!was) return std::unexpected(std::string("Recording not started"));
    if (stop_error) return std::unexpected(*stop_error);
    size_t count = 16000;
    if (sample_count)
      count = *sample_count;
    else if (clock)
      count = 16 * static_cast<size_t>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - started_).count());
    return std::vector<float>(count, 0.1f);
  }
  bool capturing() const {
    MutexLock lock(mutex_);
    return capturing_;
  }

  // Set before the dictation starts. The samples a stop returns: this many,
  // or, with none, as many as a microphone hears between the start and the
  // stop on `clock` (16 a millisecond), or 16000 without a clock.
  std::optional<size_t> sample_count;
  const Clock* clock = nullptr;
  std::optional<std::string> start_error;
  std::optional<std::string> stop_error;
  bool open_later = false;

 private:
  CallTrace& trace_;
  mutable Mutex mutex_;
  bool capturing_ GUARDED_BY(mutex_) = false;
  std::function<void()> pending_open_ GUARDED_BY(mutex_);
  std::chrono::steady_clock::time_point started_ GUARDED_BY(mutex_);
};

class FakeFocus : public DictationFocus {
 public:
  explicit FakeFocus(CallTrace& trace) : trace_(trace) {}
  std::expected<void, std::string> capture() override {
    trace_.add("focus.capture");
    if (capture_error) return std::unexpected(*capture_error);
    return {};
  }
  void restore() override { trace_.add("focus.restore"); }

  std::optional<std::string> capture_error;

 private:
  CallTrace& trace_;
};

class FakeCues : public DictationCues {
 public:
  explicit FakeCues(CallTrace& trace) : trace_(trace) {}
  void play_start() override { trace_.add("cue.start"); }
  void start_processing() override { trace_.add("cue.processing"); }
  void stop_processing() override { trace_.add("cue.processing_stop"); }
  void play_success() override { trace_.add("cue.success"); }

 private:
  CallTrace& trace_;
};

class FakeDelivery : public DictationDelivery {
 public:
  explicit FakeDelivery(CallTrace& trace) : trace_(trace) {}
  std::expected<void, std::string> deliver(std::string_view text, bool paste) override {
    trace_.add(std::string(paste ? "deliver.paste(" : "deliver.copy(") + std::string(text) + ")");
    if (error) return std::unexpected(*error);
    return {};
  }

  std::optional<std::string> error;

 private:
  CallTrace& trace_;
};

// Both engines answer with `text`; the trace shows which engine ran with
// which prompt and language ("-" for none).
class FakeSpeechEngines : public SpeechEngines {
 public:
  explicit FakeSpeechEngines(CallTrace& trace) : trace_(trace) {}

  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> english() override {
    trace_.add("speech.english");
    if (english_error) return std::unexpected(*english_error);
    return std::make_shared<Recognizer>(*this, "english");
  }
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> multilingual() override {
    trace_.add("speech.multilingual");
    if (multilingual_error) return std::unexpected(*multilingual_error);
    return std::make_shared<Recognizer>(*this, "multilingual");
  }

  std::string text = "Hello world";
  std::optional<std::string> english_error;
  std::optional<std::string> multilingual_error;
  std::optional<std::string> transcribe_error;
  bool throw_in_transcribe = false;

 private:
  class Recognizer : public SpeechRecognizer {
   public:
    Recognizer(FakeSpeechEngines& engines, std::string name) : engines_(engines), name_(std::move(name)) {}
    std::expected<std::string, std::string> transcribe(std::span<const float> samples,
                                                       std::optional<std::string_view> prompt,
                                                       std::optional<std::string_view> language) const override {
      engines_.trace_.add("transcribe." + name_ + "(" + std::string(language.value_or("-")) + ", " +
                          std::string(prompt.value_or("-")) + ")");
      if (engines_.throw_in_transcribe) throw std::runtime_error("engine exploded");
      if (engines_.transcribe_error) return std::unexpected(*engines_.transcribe_error);
      return engines_.text;
    }

   private:
    FakeSpeechEngines& engines_;
    std::string name_;
  };

  CallTrace& trace_;
};

// Cleans by upper-casing, or answers `result`/`error`. With `hold` set, each
// call waits until release() (or its stop token) before answering.
class FakeTextCleaner : public TextCleaner {
 public:
  explicit FakeTextCleaner(CallTrace& trace) : trace_(trace) {}

  std::expected<std::string, std::string> cleanup_local(const CleanupRequest& request, std::stop_token stop) override {
    trace_.add("cleanup.local(" + request.preset + ", " + request.locale + ", " + request.profile.value_or("-") + ")");
    return answer(request, stop);
  }
  std::expected<std::string, std::string> cleanup_cloud(const CleanupRequest& request, const CloudProvider& provider,
                                                        std::stop_token stop) override {
    trace_.add("cleanup.cloud(" + provider.provider + ", " + provider.model + ", " + request.preset + ", " +
               request.locale + ")");
    return answer(request, stop);
  }

  // Blocks until a call is waiting in hold and answers true. When `bound`
  // passes first, answers false and releases: a call that comes later
  // answers at once, so a failing test does not hang on it.
  [[nodiscard]] bool wait_until_held(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    UniqueLock lock(mutex_);
    if (changed_.wait_for(lock.native(), bound, [&]() REQUIRES(mutex_) { return held_ > 0; })) return true;
    released_ = true;
    return false;
  }
  void release() {
    {
      MutexLock lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  bool saw_stop_request() const {
    MutexLock lock(mutex_);
    return saw_stop_;
  }

  // Set before the dictation starts.
  std::optional<std::string> result;
  std::optional<std::string> error;
  bool hold = false;

 private:
  std::expected<std::string, std::string> answer(const CleanupRequest& request, std::stop_token stop) {
    if (hold) {
      UniqueLock lock(mutex_);
      ++held_;
      changed_.notify_all();
      changed_.wait(lock.native(), [&]() REQUIRES(mutex_) { return released_; });
      saw_stop_ = stop.stop_requested();
    }
    if (error) return std::unexpected(*error);
    if (result) return *result;
    std::string upper = request.text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }

  CallTrace& trace_;
  mutable Mutex mutex_;
  std::condition_variable changed_;
  int held_ GUARDED_BY(mutex_) = 0;
  bool released_ GUARDED_BY(mutex_) = false;
  bool saw_stop_ GUARDED_BY(mutex_) = false;
};

// A thread per task, all joined by the destructor: abandoned work still ends
// before the test's objects go away.
class ThreadPerTaskExecutor : public Executor {
 public:
  ~ThreadPerTaskExecutor() override { join(); }
  // Waits for every task posted so far.
  void join() {
    std::vector<std::thread> threads;
    {
      MutexLock lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }
  void post(std::function<void()> task) override {
    MutexLock lock(mutex_);
    threads_.emplace_back(std::move(task));
  }

 private:
  Mutex mutex_;
  std::vector<std::thread> threads_ GUARDED_BY(mutex_);
};

}  // namespace quirn::testing
