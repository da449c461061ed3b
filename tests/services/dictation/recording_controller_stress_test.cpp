// Thousands of presses and releases from several threads while virtual time
// runs on another: the state machine must end idle, every dictation's events
// must come in the order of its states, and no dictation may end with the
// microphone still capturing. scripts/tsan_test runs this under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "core/sleeper.h"
#include "core/task_pool.h"
#include "core/timer_queue.h"
#include "platform/fake/fake_shell.h"
#include "platform/fake/memory_credential_store.h"
#include "services/cleanup/api_key_store.h"
#include "services/dictation/recording_controller.h"
#include "services/store/database_service.h"
#include "support/fake_dictation_services.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using testing::CallTrace;

// Every 7th focus capture fails, so some presses end in error.
class FlakyFocus : public DictationFocus {
 public:
  std::expected<void, std::string> capture() override {
    if (++captures_ % 7 == 0) return std::unexpected(std::string("Failed to get active window: flaky"));
    return {};
  }
  void restore() override {}

 private:
  std::atomic<int> captures_{0};
};

// Recognition varies: text, an empty text (nothing), a hallucination
// (nothing) or a failure, until `settled` makes every run succeed.
class VaryingSpeech : public SpeechEngines, public SpeechRecognizer {
 public:
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> english() override {
    return std::shared_ptr<const SpeechRecognizer>(std::shared_ptr<void>(), this);
  }
  std::expected<std::shared_ptr<const SpeechRecognizer>, std::string> multilingual() override { return english(); }
  std::expected<std::string, std::string> transcribe(std::span<const float>, std::optional<std::string_view>,
                                                     std::optional<std::string_view>) const override {
    if (settled) return std::string("final words");
    switch (++runs_ % 5) {
      case 1: return std::string("");
      case 2: return std::string("Thank you.");
      case 3: return std::unexpected(std::string("Transcription failed: flaky"));
      default: return std::string("some words");
    }
  }
  std::atomic<bool> settled{false};

 private:
  mutable std::atomic<int> runs_{0};
};

// Records each event and whether the microphone was capturing when a
// dictation's end (idle, success, error) was emitted. Events leave under the
// controller's lock, so no press can start the microphone meanwhile.
// `successes` counts the dictations that delivered text.
class CheckingShell : public FakeShell {
 public:
  explicit CheckingShell(testing::FakeMicrophone& mic) : mic_(mic) {}
  void emit(const std::string& event, const Json& payload) override {
    auto state = payload["state"].get<std::string>();
    if (state != "recording" && state != "processing" && mic_.capturing()) ++ended_with_microphone_on;
    if (state == "processing") ++dictations;
    if (state == "success") ++successes;
    FakeShell::emit(event, payload);
  }
  std::atomic<int> ended_with_microphone_on{0};
  std::atomic<int> dictations{0};
  std::atomic<int> successes{0};

 private:
  testing::FakeMicrophone& mic_;
};

// Whether `next` may follow `previous` in the event stream.
bool valid_transition(const std::string& previous, const std::string& next) {
  if (next == "recording") return previous == "idle" || previous == "success" || previous == "error";
  if (next == "processing") return previous == "recording";
  if (next == "success") return previous == "processing";
  if (next == "idle") return previous == "processing" || previous == "success";
  // A failed press (from idle, success or error) or a failed run.
  if (next == "error") return previous != "recording";
  return false;
}

TEST(RecordingControllerStress, ManyThreadsPressingAndReleasing) {
  constexpr int THREADS = 4;
  constexpr int DICTATIONS = 1000;
  // Only a press held while virtual time moved on hears enough to succeed; how
  // many do depends on how the threads were scheduled, so the pressing goes
  // on until this many succeeded too.
  constexpr int SUCCESSES = 20;
  // The pressing threads stop once enough dictations ran, or at this bound: a
  // loaded machine may give the pipeline little time while they spin.
  constexpr auto MAX_PRESSING = std::chrono::seconds(120);

  testing::TempDir dir;
  ManualClock clock;
  ManualSleeper sleeper(clock);
  CallTrace trace;
  testing::FakeMicrophone mic(trace);
  mic.clock = &clock;  // hears for as long as the virtual time held
  FlakyFocus focus;
  testing::FakeCues cues(trace);
  testing::FakeDelivery delivery(trace);
  VaryingSpeech speech;
  auto cleaner = std::make_shared<testing::FakeTextCleaner>(trace);
  MemoryCredentialStore credentials;
  auto db = DatabaseService::open(dir.path(), clock).value();
  ApiKeyStore api_keys(credentials, *db);
  SharedCall<StoredCloud> key_reads;
  CheckingShell shell(mic);
  TaskPool blocking(2);
  TaskPool keyring(1);
  TaskPool pool(3);
  ManualTimerQueue timers(pool, &clock);
  {
    RecordingController controller(
        DictationServices{mic, focus, cues, delivery, speech, cleaner, *db, api_keys, key_reads, clock, sleeper});
    controller.init({shell, pool, blocking, keyring, timers});
    RecordingConfig config;
    config.use_llm_cleanup = false;  // most runs skip the cleanup; prompt_refine runs it
    controller.configure(config);

    std::atomic<bool> pressing{true};
    std::thread time_keeper([&] {
      std::mt19937 random(7);
      while (pressing) {
        timers.advance(std::chrono::milliseconds(random() % 3000));
        std::this_thread::yield();
      }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(100 + t);
        auto give_up = std::chrono::steady_clock::now() + MAX_PRESSING;
        auto enough = [&] { return shell.dictations >= DICTATIONS && shell.successes >= SUCCESSES; };
        for (int i = 0; !enough() && (i % 1024 != 0 || std::chrono::steady_clock::now() < give_up); ++i) {
          switch (random() % 3) {
            case 0: controller.on_hotkey_down(random() % 4 == 0 ? "prompt_refine" : "transcribe"); break;
            case 1: controller.on_hotkey_up(); break;
            default: {
              // What toggle_recording does: one reading, then press or release.
              auto state = controller.state();
              if (state == RecordingState::Recording)
                controller.on_hotkey_up();
              else if (state != RecordingState::Processing)
                controller.on_hotkey_down("transcribe");
            }
          }
          if (random() % 8 == 0) std::this_thread::yield();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    pressing = false;
    time_keeper.join();

    // Settle, then one last dictation that succeeds and resets to idle.
    controller.on_hotkey_up();
    pool.wait_idle();
    speech.settled = true;
    for (int attempt = 0; attempt < 10 && controller.state() != RecordingState::Success; ++attempt) {
      controller.on_hotkey_down("transcribe");
      timers.advance(std::chrono::seconds(1));  // a second of speech
      controller.on_hotkey_up();
      pool.wait_idle();
    }
    timers.advance(std::chrono::seconds(200));
    pool.wait_idle();

    EXPECT_EQ(controller.state(), RecordingState::Idle);
    EXPECT_FALSE(mic.capturing());
    EXPECT_EQ(shell.ended_with_microphone_on.load(), 0);

    std::string previous = "idle";
    size_t dictations = 0;
    std::multiset<std::pair<std::string, std::string>> delivered;  // id and text of each success
    auto events = shell.events();
    for (size_t i = 0; i < events.size(); ++i) {
      const Json& payload = events[i].second;
      auto next = payload["state"].get<std::string>();
      ASSERT_TRUE(valid_transition(previous, next)) << "event " << i << ": " << previous << " -> " << next;
      if (next == "processing") ++dictations;
      if (next == "success")
        delivered.emplace(payload["entry"]["id"].get<std::string>(), payload["entry"]["text"].get<std::string>());
      previous = next;
    }
    EXPECT_EQ(previous, "idle");
    // The presses aim at DICTATIONS, but a machine busy enough to reach the
    // time limit first has still raced enough of them: what must hold is that
    // dictations went through at all.
    EXPECT_GE(delivered.size(), static_cast<size_t>(SUCCESSES)) << dictations << " dictations";
    // Every dictation that delivered text is in the history once, with that
    // text, and nothing else is.
    std::multiset<std::pair<std::string, std::string>> kept;
    auto history = db->get_history(1'000'000);
    ASSERT_TRUE(history);
    for (const auto& row : *history) kept.emplace(row.id, row.text);
    EXPECT_EQ(kept, delivered);
  }
}

}  // namespace
}  // namespace quirn
