/*
 * Drives `stop_and_process`, which turns a finished capture into delivered text, through a harness
 * of test doubles and a virtual clock. The path checked is: stop the microphone, pick an engine by
 * language, filter the recognised text, optionally clean it up locally or in the cloud under a
 * time limit, restore focus, paste or copy, play the cue, store the entry. A run ends in one of
 * three ways: an error text, a success without an entry, or a success with one. The trace and the
 * captured logs pile up over the runs of a test, so they are cleared wherever an earlier run could
 * satisfy a later check. Tests that wait on time start the run on another thread and advance the
 * clock only once its wait is under way.
 */
#include "services/dictation/dictation_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "core/log.h"
#include "core/text.h"
#include "platform/linux/curl_http_client.h"
#include "services/cleanup/cloud_cleanup.h"
#include "services/speech/hallucination_filter.h"
#include "support/dictation_harness.h"
#include "support/cloud_routes.h"
#include "support/http_test_server.h"
#include "support/patience.h"

namespace quirn {
namespace {

using std::chrono::milliseconds;
using ::testing::Contains;
using testing::DictationHarness;
using ::testing::ElementsAre;
using ::testing::Not;

// Log target that narrows `logs.messages` to the lines written under this name, so lines from
// other parts cannot disturb exact comparisons.
constexpr const char* TARGET = "quirn_lib::services::recording_controller";

// GoogleTest builds a new fixture for each test, so the database, trace, keys and logs start fresh
// there. Several runs inside one test do share them.
class DictationRunTest : public ::testing::Test {
 protected:
  // One run after a capture was started, as a release would hand it over.
  DictationResult run(const RecordingConfig& config = {}, const std::string& mode = "transcribe") {
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions that return void.
    EXPECT_TRUE(h.mic.start());
    return stop_and_process(h.services(), h.runtime(), config, 1234, mode);
  }
  // The same on a thread of its own, for runs that wait on virtual time.
  std::future<DictationResult> run_async(RecordingConfig config = {}, std::string mode = "transcribe") {
    EXPECT_TRUE(h.mic.start());
    // Config and mode are captured by value because the caller's arguments are gone before the run
    // ends. The future from `std::async` joins its run when destroyed, so a test that leaves early
    // still waits for it while the harness is alive.
    return std::async(std::launch::async,
                      [this, config, mode] { return stop_and_process(h.services(), h.runtime(), config, 1234, mode); });
  }
  // Cleanup is on in a default config, as plain `run()` shows. Switching it off makes the
  // delivered text equal the recognised one in transcribe mode; prompt_refine still cleans up.
  static RecordingConfig without_cleanup() {
    RecordingConfig config;
    config.use_llm_cleanup = false;
    return config;
  }
  // Texts come back newest first, which matters to tests that compare the whole list.
  std::vector<std::string> history_texts() {
    std::vector<std::string> texts;
    // Held in a local first: before C++23, looping directly over `.value()` of a temporary could
    // leave the loop reading a destroyed result.
    auto history = h.db->get_history(-1).value();
    for (const auto& r : history) texts.push_back(r.text);
    return texts;
  }
  bool traced(const std::string& call) { return h.trace.count(call) > 0; }
  // Waits until `n` waits with a time limit are under way (their timers set).
  void wait_for_timers(size_t n) {
    // The deadline uses the real clock, since virtual time stands still until a test advances it
    // and could not end a stuck wait.
    const auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
    while (h.timers.pending() != n) {
      // A fatal assertion here leaves only this helper; the calling test goes on with its next
      // statement.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timers: " << h.timers.pending();
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  // Stores provider, model and key together, because a run takes the cloud path only when it has
  // the three of them.
  void store_anthropic() {
    ASSERT_TRUE(h.db->set_llm_config("provider", "anthropic"));
    ASSERT_TRUE(h.db->set_llm_config("model", "claude"));
    ASSERT_TRUE(h.api_keys->set("anthropic", "sk-an"));
  }
  // One run that gives up on the key's read at its bound: the words go out
  // as heard. `read_began` waits, before the bound, until the read is under way.
  void run_past_the_key_read(const std::function<void()>& read_began = [] {}) {
    auto pending = run_async();
    read_began();
    // The wait must be pending before the clock moves. A limit that started counting after the
    // advance would not have run out, and `get()` below would block.
    wait_for_timers(1);
    h.timers.advance(KEY_READ_LIMIT);
    auto result = pending.get();
    // Two layers are checked: the outer one is false when the run failed, the inner one when it
    // succeeded but had nothing to deliver.
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->text, "Hello world");
  }

  DictationHarness h;
  log::LogCapture logs;
};

TEST_F(DictationRunTest, DeliveredTextIsStoredAndReportedAsItsEntry) {
  // Fixing the clock makes the timestamp exact. The run itself moves virtual time by 200 ms, so
  // the entry is stamped 1750000000323.
  h.clock.set_unix_ms(1'750'000'000'123);
  auto result = run(without_cleanup());
  ASSERT_TRUE(result && *result);
  const auto& entry = **result;
  EXPECT_EQ(entry.text, "Hello world");
  // The duration is the hold time passed in, not a length worked out from the samples.
  EXPECT_EQ(entry.duration, 1234u);
  EXPECT_EQ(entry.timestamp, 1'750'000'000'123u + 200);  // after the pause before delivery
  // The pattern is that of a random (version 4) UUID: a 4 opens the third group and one of 8, 9, a
  // or b opens the fourth.
  EXPECT_THAT(entry.id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  auto stored = h.db->get_history(-1).value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, entry.id);
  EXPECT_TRUE(entry.saved);
  EXPECT_EQ(stored[0].timestamp, static_cast<int64_t>(entry.timestamp));
  // The profile rule ran: a first entry saves a (still empty) profile with its count.
  EXPECT_EQ(h.db->get_profile_transcription_count().value(), 1);
}

// Pins the lower bound on both sides: 2399 samples succeed without an entry, 2400 go on to
// recognition. At the 16 samples per millisecond that the messages of the next test imply, 2400
// samples are 150 ms of audio.
TEST_F(DictationRunTest, FewerThan2400SamplesGiveNothingSilently) {
  h.mic.sample_count = 2399;
  ASSERT_TRUE(h.mic.start());
  auto result = stop_and_process(h.services(), h.runtime(), {}, 200, "transcribe");  // a tap
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  // The length is checked before an engine is asked for, so a stray tap does not cost a model
  // load.
  EXPECT_FALSE(traced("speech.english"));
  EXPECT_TRUE(logs.messages().empty());
  EXPECT_FALSE(h.mic.capturing());

  h.mic.sample_count = 2400;
  ASSERT_TRUE(h.mic.start());
  result = stop_and_process(h.services(), h.runtime(), {}, 200, "transcribe");
  ASSERT_TRUE(result && *result);
}

// Audio lost between the microphone and the capture is said, not passed on
// as a shorter (or empty) dictation.
TEST_F(DictationRunTest, AHoldThatBroughtBackLessThanHalfItsLengthFails) {
  // A 1200 ms hold should bring 19200 samples at 16 per millisecond, so half is 9600: 9599 fails
  // and 9600 passes. The message rounds 9599 / 16000 = 0.5999 to 0.6 s.
  struct Case {
    size_t samples;
    uint64_t held_ms;
    const char* error;  // none: the run goes on
  } cases[] = {
      {0, 1200, "The microphone delivered 0.0 s of audio for a 1.2 s recording: check the input device in Settings"},
      {9599, 1200, "The microphone delivered 0.6 s of audio for a 1.2 s recording: check the input device in Settings"},
      {9600, 1200, nullptr},
      {0, 299, nullptr},  // a tap: nothing said, nothing to report
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples for " + std::to_string(c.held_ms) + " ms");
    h.mic.sample_count = c.samples;
    ASSERT_TRUE(h.mic.start());
    auto result = stop_and_process(h.services(), h.runtime(), without_cleanup(), c.held_ms, "transcribe");
    // The microphone has to be released on the failing rows too, or the next row could not start
    // it cleanly.
    EXPECT_FALSE(h.mic.capturing());
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    } else {
      // Only the absence of an error is asked for here, because the tap row succeeds without an
      // entry.
      EXPECT_TRUE(result);
    }
  }
}

// A dash in the traced call stands for no prompt. The words are added with quirn first, yet the
// prompt names Kubernetes first: it follows the order the store returns, not the order of adding.
TEST_F(DictationRunTest, TheVocabularyBecomesTheInitialPromptInStoreOrder) {
  run(without_cleanup());
  EXPECT_TRUE(traced("transcribe.english(en, -)"));

  ASSERT_TRUE(h.db->add_vocabulary_word("quirn"));
  ASSERT_TRUE(h.db->add_vocabulary_word("Kubernetes"));
  run(without_cleanup());
  EXPECT_TRUE(traced("transcribe.english(en, The following words may appear: Kubernetes, quirn.)"));

  h.exec_sql("DROP TABLE custom_vocabulary");
  // Needed because the first run already left the same call without a prompt in the trace, and the
  // check below would pass on that old record.
  h.trace.clear();
  logs.clear();
  auto result = run(without_cleanup());
  EXPECT_TRUE(result && *result);  // an unreadable vocabulary only drops the prompt
  EXPECT_TRUE(traced("transcribe.english(en, -)"));
  EXPECT_THAT(logs.messages(TARGET), Not(Contains(::testing::HasSubstr("vocabulary"))));
}

// Only the exact text "en" selects the English engine. The comparison is case-sensitive, so "EN"
// goes to the multilingual one and is handed on unchanged, while "auto" is passed as no language
// at all.
TEST_F(DictationRunTest, TheLanguageChoosesTheEngine) {
  struct Case {
    std::string language;
    std::string engine_call;
    std::string transcribe_call;
  };
  for (const auto& c : std::vector<Case>{{"en", "speech.english", "transcribe.english(en, -)"},
                                         {"auto", "speech.multilingual", "transcribe.multilingual(-, -)"},
                                         {"de", "speech.multilingual", "transcribe.multilingual(de, -)"},
                                         {"EN", "speech.multilingual", "transcribe.multilingual(EN, -)"}}) {
    h.trace.clear();
    auto config = without_cleanup();
    config.whisper_language = c.language;
    ASSERT_TRUE(run(config)) << c.language;
    auto calls = h.trace.calls();
    EXPECT_THAT(calls, Contains(c.engine_call)) << c.language;
    EXPECT_THAT(calls, Contains(c.transcribe_call)) << c.language;
  }
}

// Error texts are returned word for word, with no prefix added, whether they come from loading an
// engine or from the recognition.
TEST_F(DictationRunTest, EngineAndRecognitionFailuresEndTheRunWithTheirText) {
  h.speech.english_error = "Failed to download model: Request failed: timeout";
  EXPECT_EQ(run().error(), "Failed to download model: Request failed: timeout");
  h.speech.multilingual_error = "Failed to load multilingual Whisper: Failed to load model: truncated";
  auto config = without_cleanup();
  // The English error is still set at this point, so getting the multilingual text back shows that
  // only the chosen engine was asked for.
  config.whisper_language = "auto";
  EXPECT_EQ(run(config).error(), "Failed to load multilingual Whisper: Failed to load model: truncated");
  // The engine error comes before recognition, so it has to be reset for the transcription error
  // to be reached.
  h.speech.english_error.reset();
  h.speech.transcribe_error = "Transcription failed: state";
  EXPECT_EQ(run().error(), "Transcription failed: state");
  EXPECT_FALSE(h.mic.capturing());
  EXPECT_TRUE(history_texts().empty());
}

TEST_F(DictationRunTest, KnownHallucinationsAndEmptyTextsGiveNothing) {
  for (auto phrase : HALLUCINATION_PHRASES) {
    // Blanks, capitals and trailing punctuation are added so that the phrase matches only after
    // normalisation; the log line then shows the normalised form.
    h.speech.text = "  " + text::to_upper(phrase) + "!?. ";
    logs.clear();
    auto result = run();
    ASSERT_TRUE(result) << phrase;
    EXPECT_FALSE(*result) << phrase;
    EXPECT_EQ(logs.messages(TARGET),
              std::vector<std::string>{"Filtered Whisper hallucination: \"" + std::string(phrase) + "\""});
  }
  struct Case {
    std::string text;
    std::optional<std::string> filtered;  // the normalised phrase, or none: delivered
  };
  // The filter compares the whole text, not a part of it: "Thank you, everyone" begins with a
  // listed phrase and is still delivered. Punctuation is dropped at the end but not inside, so
  // "thank-you" does not match "thank you".
  for (const auto& c : std::vector<Case>{{"Thank you.", "thank you"},
                                         {"THANKS FOR WATCHING!", "thanks for watching"},
                                         {"Thank you, everyone", std::nullopt},
                                         {"Thanks, bye", std::nullopt},
                                         {"thank-you", std::nullopt}}) {
    h.speech.text = c.text;
    logs.clear();
    auto result = run(without_cleanup());
    ASSERT_TRUE(result) << c.text;
    if (c.filtered) {
      EXPECT_FALSE(*result) << c.text;
      EXPECT_TRUE(logs.contains("Filtered Whisper hallucination: \"" + *c.filtered + "\"")) << c.text;
    } else {
      ASSERT_TRUE(*result) << c.text;
      EXPECT_EQ((*result)->text, c.text);  // as recognised, not normalised
    }
  }
  // U+3000 is the ideographic space, so blank text is recognised beyond ASCII whitespace. Unlike a
  // filtered phrase, it leaves no log line.
  h.speech.text = " \n\u3000";
  logs.clear();
  auto result = run();
  EXPECT_TRUE(result && !*result);
  EXPECT_TRUE(logs.messages().empty());
  // Newest first, and only the three delivered texts: neither filtered phrases nor blank text
  // reach the history.
  EXPECT_EQ(history_texts(), (std::vector<std::string>{"thank-you", "Thanks, bye", "Thank you, everyone"}));
}

// Two switches lead to cleanup: the prompt_refine mode, even with the config flag off, and the
// flag itself in transcribe mode. With neither, not even the processing cue plays.
TEST_F(DictationRunTest, CleanupRunsForPromptRefineOrWhenSwitchedOn) {
  run(without_cleanup(), "transcribe");
  EXPECT_FALSE(traced("cue.processing"));
  EXPECT_EQ(h.trace.count("deliver.paste(Hello world)"), 1u);

  ASSERT_TRUE(h.db->save_user_profile("Short sentences.", 3));
  h.trace.clear();
  auto result = run(without_cleanup(), "prompt_refine");
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->text, "HELLO WORLD");
  // The full order is fixed here. The processing cue stops before focus returns to the target
  // window, focus returns before the paste that depends on it, and the success cue waits for the
  // delivery.
  EXPECT_THAT(h.trace.calls(),
              ElementsAre("mic.start", "mic.stop", "speech.english", "transcribe.english(en, -)", "cue.processing",
                          "cleanup.local(prompt_refine, us, Short sentences.)", "cue.processing_stop", "focus.restore",
                          "deliver.paste(HELLO WORLD)", "cue.success"));
  EXPECT_EQ(h.db->get_history(1).value()[0].mode, "prompt_refine");

  // In transcribe mode the cleaner receives the configured preset and locale; in prompt_refine the
  // mode name takes the preset's place. The stored profile text goes along in both.
  RecordingConfig config;
  config.llm_preset = "email";
  config.llm_locale = "uk";
  h.trace.clear();
  run(config, "transcribe");
  EXPECT_TRUE(traced("cleanup.local(email, uk, Short sentences.)"));
}

TEST_F(DictationRunTest, TheCloudNeedsProviderKeyAndModelAndNotLocal) {
  struct Case {
    std::optional<std::string> provider, key, model;
    std::string call;
  };
  // Each of the first three rows breaks one condition: no model, a provider named "local" despite
  // a key and model, no key. They fall back to the local cleaner; only the complete row reaches
  // the cloud.
  std::vector<Case> cases = {
      {"openai", "sk-1", std::nullopt, "cleanup.local(general, us, -)"},
      {"local", "sk-1", "m", "cleanup.local(general, us, -)"},
      {"anthropic", std::nullopt, "claude", "cleanup.local(general, us, -)"},
      {"anthropic", "sk-2", "claude", "cleanup.cloud(anthropic, claude, general, us)"},
  };
  for (const auto& c : cases) {
    (void)h.db->delete_llm_config("provider");
    (void)h.db->delete_llm_config("model");
    (void)h.api_keys->remove();
    if (c.provider) ASSERT_TRUE(h.db->set_llm_config("provider", *c.provider));
    if (c.model) ASSERT_TRUE(h.db->set_llm_config("model", *c.model));
    // A key is stored under its provider's name, so it counts only for that provider.
    if (c.key) ASSERT_TRUE(h.api_keys->set(c.provider.value_or("openai"), *c.key));
    h.trace.clear();
    logs.clear();
    run();
    EXPECT_TRUE(traced(c.call)) << c.call;
    // Every key in the table starts with "sk-", so searching for that prefix covers them all, on
    // the local path as well.
    for (const auto& line : logs.messages()) EXPECT_EQ(line.find("sk-"), std::string::npos) << line;
  }
}

// The limit depends on the mode, not on where the cleanup runs: 10 s for transcribe, local or
// cloud, and 20 s for prompt_refine.
TEST_F(DictationRunTest, ACleanupPastItsLimitIsAbandonedAndTheRawTextDelivered) {
  struct Case {
    std::string mode;
    bool cloud;
    milliseconds limit;
  };
  for (const auto& c : std::vector<Case>{{"transcribe", false, milliseconds(10'000)},
                                         {"transcribe", true, milliseconds(10'000)},
                                         {"prompt_refine", false, milliseconds(20'000)}}) {
    // Each row holds its cleaner and finally joins its blocking workers, so it gets a harness of
    // its own instead of the fixture's.
    DictationHarness fresh;
    if (c.cloud) {
      ASSERT_TRUE(fresh.db->set_llm_config("provider", "openai"));
      ASSERT_TRUE(fresh.db->set_llm_config("model", "gpt"));
      ASSERT_TRUE(fresh.api_keys->set("openai", "sk-3"));
    }
    log::LogCapture lines;
    fresh.cleaner->hold = true;
    ASSERT_TRUE(fresh.mic.start());
    auto pending = std::async(std::launch::async, [&] {
      return stop_and_process(fresh.services(), fresh.runtime(), RecordingConfig{}, 500, c.mode);
    });
    // The clock may move only once the cleaner is really at work, otherwise the limit might not be
    // running yet.
    ASSERT_TRUE(fresh.cleaner->wait_until_held());
    // Stops 1 ms short, at 9999 or 19999 ms, to show that the run still waits; the last
    // millisecond below then ends it.
    fresh.timers.advance(c.limit - milliseconds(1));
    fresh.settle();
    EXPECT_EQ(pending.wait_for(milliseconds(50)), std::future_status::timeout) << c.mode;
    fresh.timers.advance(milliseconds(1));
    auto result = pending.get();
    ASSERT_TRUE(result && *result) << c.mode;
    EXPECT_EQ((*result)->text, "Hello world") << c.mode;
    EXPECT_TRUE(lines.contains(fmt::format("LLM processing timed out after {}s, using raw text",
                                           std::chrono::duration_cast<std::chrono::seconds>(c.limit).count())))
        << c.mode;
    EXPECT_EQ(fresh.db->get_history(1).value()[0].text, "Hello world");
    EXPECT_EQ(fresh.trace.count("cue.processing_stop"), 1u);
    // The abandoned worker was asked to stop; its late answer goes nowhere.
    fresh.cleaner->release();
    // Joining first gives the late answer its full chance to do harm; only then does a history
    // count of 1 prove that it was dropped.
    fresh.blocking.join();
    EXPECT_TRUE(fresh.cleaner->saw_stop_request());
    EXPECT_EQ(fresh.db->get_history_count().value(), 1);
  }
}

TEST_F(DictationRunTest, AFailedOrEmptyCleanupKeepsTheRecognisedText) {
  h.cleaner->error = "Failed to load model: BackendAlreadyInitialized";
  auto result = run();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->text, "Hello world");
  EXPECT_TRUE(logs.contains("LLM processing failed, using raw text: Failed to load model: BackendAlreadyInitialized"));

  h.cleaner->error.reset();
  // Text made only of whitespace counts as empty too, so a cleanup cannot replace the user's words
  // with blanks.
  for (std::string empty : {"", " \n"}) {
    h.cleaner->result = empty;
    logs.clear();
    result = run();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->text, "Hello world");
    EXPECT_TRUE(logs.contains("LLM processing returned no text, using raw text"));
  }
  // One failed and two empty cleanups each still store their entry, three in all.
  EXPECT_EQ(history_texts(), std::vector<std::string>(3, "Hello world"));
}

// A keyring waiting on its unlock prompt holds the key's read: past the
// bound the run goes on as after a failed cleanup, and the read, which goes
// on, serves the next dictation once the keyring answers.
TEST_F(DictationRunTest, AKeyReadPastItsBoundDeliversTheTextAsHeard) {
  ASSERT_TRUE(h.db->set_llm_config("provider", "anthropic"));
  ASSERT_TRUE(h.db->set_llm_config("model", "claude"));
  ASSERT_TRUE(h.api_keys->set("anthropic", "sk-an"));
  h.credentials.hold();
  auto pending = run_async();
  // Waits until the read is inside the credential store, so that the bound being tested covers a
  // read under way and not one still queued.
  ASSERT_TRUE(h.credentials.wait_for_held_call(std::chrono::seconds(60)));
  h.timers.advance(KEY_READ_LIMIT - milliseconds(1));
  h.settle();
  EXPECT_EQ(pending.wait_for(milliseconds(50)), std::future_status::timeout);
  h.timers.advance(milliseconds(1));
  auto result = pending.get();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->text, "Hello world");
  EXPECT_TRUE(traced("deliver.paste(Hello world)"));
  EXPECT_EQ(history_texts(), std::vector<std::string>{"Hello world"});
  EXPECT_TRUE(
      logs.contains("LLM processing failed, using raw text: The credential store gave no answer within 5 s "
                    "(is the keyring locked?)"));
  // Neither cleaner is called: a key that could not be read in time counts as a failed cleanup,
  // not as a missing key, which would have led to the local model.
  EXPECT_FALSE(traced("cleanup.cloud(anthropic, claude, general, us)"));
  EXPECT_FALSE(traced("cleanup.local(general, us, -)"));
  // The processing cue has to be stopped on this path as well, or it would go on after the text
  // was delivered.
  EXPECT_EQ(h.trace.count("cue.processing_stop"), 1u);

  h.credentials.release();
  h.trace.clear();
  result = run();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->text, "HELLO WORLD");
  EXPECT_TRUE(traced("cleanup.cloud(anthropic, claude, general, us)"));
}

// Dictations while a keyring's unlock prompt stays unanswered: each gives up
// at its bound, the later ones share the read the first began, and once the
// prompt is answered no read is left to ask again. After an unlock the next
// dictation uses the key.
TEST_F(DictationRunTest, DictationsDuringOneUnlockPromptShareOneKeyRead) {
  store_anthropic();
  h.credentials.hold();
  // Only the first run waits for a held call, as it is the one that begins the read. The later two
  // join that read, so their own timers are all there is to wait for.
  run_past_the_key_read([&] { ASSERT_TRUE(h.credentials.wait_for_held_call(testing::PATIENCE)); });
  run_past_the_key_read();
  run_past_the_key_read();
  EXPECT_EQ(h.trace.count("deliver.paste(Hello world)"), 3u);
  h.credentials.release();
  // Lets the lane finish whatever is queued, so that a second read left waiting would show in the
  // count below.
  h.keyring.wait_idle();
  EXPECT_EQ(h.credentials.calls.count("get llm_api_key:anthropic"), 1u);

  h.trace.clear();
  auto result = run();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->text, "HELLO WORLD");
  EXPECT_TRUE(traced("cleanup.cloud(anthropic, claude, general, us)"));
  // The shared read is not kept as a cached key: a dictation after it has finished asks the store
  // again, which makes the second call.
  EXPECT_EQ(h.credentials.calls.count("get llm_api_key:anthropic"), 2u);
}

// The keyring lane is held by other work (a command waiting on the prompt)
// until the dictation has given up: its read never reaches the keyring.
TEST_F(DictationRunTest, AKeyReadNobodyWaitsForAnyMoreDoesNotRun) {
  store_anthropic();
  std::promise<void> lane_free;
  // Occupies the lane until the promise is set. `share()` makes the captured future copyable, and
  // with it the lambda.
  h.keyring.post([free = lane_free.get_future().share()] { free.wait(); });
  run_past_the_key_read();
  // Must come before `wait_idle`, which could not return while the lane is blocked. The abandoned
  // read then gets its turn and ends without calling the store.
  lane_free.set_value();
  h.keyring.wait_idle();
  EXPECT_EQ(h.credentials.calls.count("get llm_api_key:anthropic"), 0u);
}

// A locked keyring whose unlock was refused: the cleanup does not go to the
// local model as if no key were saved; it fails and says why.
TEST_F(DictationRunTest, AKeyringThatStaysLockedIsNamedNotTakenForNoKey) {
  store_anthropic();
  // Here the read fails at once instead of hanging, so no timer is involved and the store's own
  // message appears in the log.
  h.credentials.fail_reads = true;
  h.credentials.failure = "Credential store error: the keyring is locked";
  auto result = run();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->text, "Hello world");
  EXPECT_TRUE(logs.contains("LLM processing failed, using raw text: Credential store error: the keyring is locked"));
  EXPECT_FALSE(traced("cleanup.local(general, us, -)"));
  EXPECT_FALSE(traced("cleanup.cloud(anthropic, claude, general, us)"));
  EXPECT_EQ(h.trace.count("cue.processing_stop"), 1u);
}

// A provider that quotes the key in its error, as OpenAI's 401 does: the
// dictation's log line carries the provider's words without the key.
TEST_F(DictationRunTest, AKeyTheProviderEchoesStaysOutOfTheLog) {
  const std::string key = "sk-SENTINEL-dictation";
  testing::HttpTestServer server;
  auto services = h.services();
  // Replaces the harness's cleaner with the real cloud one, so the error passes through the actual
  // HTTP client and error handling. Plain HTTP on loopback has to be allowed because the test
  // server runs on this machine.
  services.cleaner = std::make_shared<ServiceCleaner>(
      nullptr, std::make_shared<CloudCleanup>(
                   std::make_shared<CurlHttpClient>(CurlHttpClientOptions{.allow_loopback_http = true}),
                   testing::cloud_endpoints(server)));
  const auto& providers = testing::CLOUD_ROUTES;
  ASSERT_TRUE(h.db->set_llm_config("model", "m"));
  for (const auto& p : providers) {
    SCOPED_TRACE(p.name);
    server.route("POST", p.route, testing::TestResponse::status_only(401, "Incorrect API key provided: " + key));
    ASSERT_TRUE(h.db->set_llm_config("provider", p.name));
    ASSERT_TRUE(h.api_keys->set(p.name, key));
    ASSERT_TRUE(h.mic.start());
    auto result = stop_and_process(services, h.runtime(), {}, 1234, "transcribe");
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->text, "Hello world");
    // The status and the provider's sentence are kept, so the line still explains the failure;
    // only the key gives way to "[redacted]".
    EXPECT_TRUE(
        logs.contains(fmt::format("LLM processing failed, using raw text: {} API error (401 Unauthorized): Incorrect "
                                  "API key provided: [redacted]",
                                  p.word)));
  }
  // Four requests in all, so a retry after the 401 would show up here.
  EXPECT_EQ(server.request_count(), 4u);
  // The logs are not cleared inside the loop, so this covers the lines of every provider's run,
  // not just the expected one.
  for (const auto& line : logs.messages()) EXPECT_EQ(line.find(key), std::string::npos) << line;
}

// With the flag off the text is copied and no longer pasted, yet the run counts as delivered: the
// success cue plays and the entry is stored.
TEST_F(DictationRunTest, CopyOnlyWhenClipboardPasteIsOff) {
  auto config = without_cleanup();
  config.use_clipboard_fallback = false;
  auto result = run(config);
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE(traced("deliver.copy(Hello world)"));
  EXPECT_TRUE(traced("cue.success"));
  EXPECT_EQ(history_texts().size(), 1u);
}

// Delivery comes before the cue, the history and the profile count, so its failure leaves those
// three untouched. The error gets a prefix, unlike engine errors.
TEST_F(DictationRunTest, AFailedDeliveryEndsTheRunBeforeCueAndHistory) {
  h.delivery.error = "xclip failed: exit status 1";
  EXPECT_EQ(run(without_cleanup()).error(), "Failed to inject text: xclip failed: exit status 1");
  EXPECT_FALSE(traced("cue.success"));
  EXPECT_TRUE(history_texts().empty());
  EXPECT_EQ(h.db->get_profile_transcription_count().value(), 0);
}

TEST_F(DictationRunTest, AFailedHistoryInsertStillReportsTheDeliveredEntry) {
  h.break_inserts("transcriptions", "disk full");
  // The text has already reached the user when the insert fails, so the run stays a success and
  // the failure goes to the log.
  auto result = run(without_cleanup());
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE(traced("deliver.paste(Hello world)"));
  EXPECT_TRUE(traced("cue.success"));
  EXPECT_TRUE(logs.contains_substring("Failed to save transcription to DB: Database error: disk full"));
  EXPECT_TRUE(history_texts().empty());
  // A false result means that no row has this id, which confirms that the entry exists only in the
  // returned value.
  EXPECT_FALSE(h.db->delete_transcription((*result)->id).value());
  // The page is told the entry is not in the history.
  EXPECT_FALSE((*result)->saved);
  // The fallback is true, so the check also fails if the field is left out of the JSON.
  EXPECT_EQ(Json(**result).value("saved", true), false);
}

// The tray error ends the run and is returned as it stands, but only after the capture was
// stopped, exactly once; otherwise the microphone would stay open.
TEST_F(DictationRunTest, AFailingTrayStillStopsTheMicrophone) {
  h.shell.tray()->fail(FakeTrayIcon::Op::SetIcon, "icon rejected");
  EXPECT_EQ(run().error(), "icon rejected");
  EXPECT_FALSE(h.mic.capturing());
  EXPECT_EQ(h.trace.count("mic.stop"), 1u);
}

}  // namespace
}  // namespace quirn
