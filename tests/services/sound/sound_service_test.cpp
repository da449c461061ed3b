/*
 * Runs the sound service against a fake output, a manual clock and an executor that holds its jobs
 * until told to run, so that timing can be checked to the millisecond. A play call queues a job;
 * running that job creates a queue on the fake output, which records gain, append, stop and
 * release events with their times. Previews and processing cues also share a playing flag with
 * their callers, and clearing it ends the sound. The tests therefore configure, make the call,
 * schedule any clearing on the sleeper, and only then run the jobs and read the events.
 */
#include "services/sound/sound_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/log.h"
#include "platform/fake/fake_audio_output.h"
#include "support/manual_executor.h"

namespace quirn {
namespace {

using std::chrono::milliseconds;
using Kind = FakeAudioOutput::Event::Kind;
// The service's log lines are looked up under this target, so lines from other targets do not
// disturb the comparison.
constexpr const char* TARGET = "quirn_lib::services::sound";

// The part of a recorded event that tests compare. The gain defaults to 0 so that other kinds can
// be written with two fields. Equality is exact and covers the gain for those kinds too.
struct Step {
  int64_t at_ms;
  Kind kind;
  float gain = 0;
  bool operator==(const Step&) const = default;
};

std::vector<Step> steps(const std::vector<FakeAudioOutput::Event>& events) {
  std::vector<Step> out;
  for (const auto& e : events) out.push_back({e.at_ms, e.kind, e.gain});
  return out;
}

// Keeps the events of one kind in recorded order, so gains can be checked apart from the appends
// and stops they are interleaved with.
std::vector<Step> only(const std::vector<FakeAudioOutput::Event>& events, Kind kind) {
  std::vector<Step> out;
  for (const auto& s : steps(events))
    if (s.kind == kind) out.push_back(s);
  return out;
}

// Lets a failed comparison print readable steps. The names are indexed by the enum's value, so
// they must follow the order in which Kind declares its members.
std::ostream& operator<<(std::ostream& os, const Step& s) {
  static const char* names[] = {"gain", "append", "stop", "release"};
  return os << names[static_cast<int>(s.kind)] << "@" << s.at_ms << (s.kind == Kind::Gain ? "=" : "")
            << (s.kind == Kind::Gain ? std::to_string(s.gain) : "");
}

class SoundServiceTest : public ::testing::Test {
 protected:
  // Processing cues are off by default, so tests of them start here. The logs are cleared last,
  // which keeps the line written by configure out of later checks.
  void enable_processing(float volume, std::string id = "keyboard-close") {
    SoundConfig config;
    config.processing_enabled = true;
    config.processing_volume = volume;
    config.processing_sound = std::move(id);
    service.configure(config);
    logs.clear();
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The test
  // therefore goes on after a wrong count, and the empty list avoids reading a first queue that
  // does not exist.
  std::vector<FakeAudioOutput::Event> only_queue() {
    auto queues = output->queues();
    EXPECT_EQ(queues.size(), 1u);
    return queues.empty() ? std::vector<FakeAudioOutput::Event>{} : queues[0];
  }

  // Members are built in this order and destroyed in reverse: the sleeper needs the clock, the
  // output needs both, and the service needs the output, sleeper and executor. Moving the service
  // up would hand it objects that are not built yet.
  ManualClock clock;
  ManualSleeper sleeper{clock};
  std::shared_ptr<FakeAudioOutput> output = std::make_shared<FakeAudioOutput>(clock, sleeper);
  testing::ManualExecutor threads;
  SoundService service{output, sleeper, threads};
  log::LogCapture logs;
};

TEST_F(SoundServiceTest, StartsWithTheDefaults) {
  EXPECT_EQ(service.get_config(), SoundConfig{});
  // Comparing the text fixes the key order and the short form of the floats: 0.6 must not appear
  // as 0.6000000238418579.
  EXPECT_EQ(Json(service.get_config()).dump(),
            R"({"start_sound":"soft-pop","start_enabled":true,"start_volume":0.6,)"
            R"("success_sound":"gentle-alert","success_enabled":true,"success_volume":0.3,)"
            R"("processing_sound":"keyboard-close","processing_enabled":false,"processing_volume":0.1})");
}

TEST_F(SoundServiceTest, ConfigureLogsAndReplacesTheWholeConfiguration) {
  service.configure(SoundConfig{});
  EXPECT_EQ(
      logs.messages(TARGET),
      std::vector<std::string>{
          "Sound configured: start=soft-pop(true), success=gentle-alert(true), processing=keyboard-close(false)"});
  // The values run as id, enabled, volume for start, then success, then processing.
  SoundConfig changed{"no-such-cue", false, 1.25f, "cheerful", true, -3.0f, "mechanical", true, 0.0f};
  service.configure(changed);
  EXPECT_EQ(service.get_config(), changed);  // stored as given, not examined
}

TEST_F(SoundServiceTest, StartAndSuccessCuesPlayOnceToTheEndAtTheirVolume) {
  service.play_start();
  service.play_success();
  // Nothing has played yet: each call only queued a job, and the queues appear when the jobs run.
  ASSERT_EQ(threads.pending(), 2u);
  threads.run_all();
  auto queues = output->queues();
  ASSERT_EQ(queues.size(), 2u);
  EXPECT_EQ(steps(queues[0]), (std::vector<Step>{{0, Kind::Gain, 0.6f}, {0, Kind::Append}, {1000, Kind::Release}}));
  // The jobs run one after another on one clock, so the second cue begins at 1000 ms, when the
  // first clip has ended. Neither has a Stop, because both play out.
  EXPECT_EQ(steps(queues[1]),
            (std::vector<Step>{{1000, Kind::Gain, 0.3f}, {1000, Kind::Append}, {2000, Kind::Release}}));
  EXPECT_TRUE(logs.messages(TARGET).empty());
}

TEST_F(SoundServiceTest, DisabledOrUnknownCuesAreSilentAndUnlogged) {
  struct Case {
    std::string id;
    bool enabled;
  };
  for (const auto& c : std::vector<Case>{{"soft-pop", false},
                                         {"gentle-alert", true},  // a success id as the start cue
                                         {"Soft-Pop", true},      // ids are case-sensitive
                                         {"", true}}) {
    SoundConfig config;
    config.start_sound = c.id;
    config.start_enabled = c.enabled;
    // The second row swaps the two ids, so each category is given one that belongs to the other.
    // The remaining rows use the same id for both.
    config.success_sound = c.id == "gentle-alert" ? "soft-pop" : c.id;
    config.success_enabled = c.enabled;
    service.configure(config);
    logs.clear();
    service.play_start();
    service.play_success();
    // The id and the enabled setting are checked in the call itself, before a job is queued.
    EXPECT_EQ(threads.pending(), 0u) << c.id;
    EXPECT_TRUE(logs.messages().empty()) << c.id;
  }
}

TEST_F(SoundServiceTest, VolumesPlayUnclampedButNonFiniteOrNegativeArePlayedSilent) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float volume, gain;
  };
  // A finite volume of 0 or more passes through unchanged, even 2.5. The others become gain 0, yet
  // the cue still gets its queue and its single gain event.
  for (auto c :
       std::vector<Case>{{2.5f, 2.5f}, {0.0f, 0.0f}, {-0.5f, 0.0f}, {inf, 0.0f}, {-inf, 0.0f}, {std::nanf(""), 0.0f}}) {
    SoundConfig config;
    config.start_volume = c.volume;
    service.configure(config);
    service.play_start();
    threads.run_all();
    // The output keeps the queues of earlier rows, so the newest one is at the back.
    auto gains = only(output->queues().back(), Kind::Gain);
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_EQ(gains[0].gain, c.gain) << c.volume;
  }
}

TEST_F(SoundServiceTest, CueThreadFailuresAreLoggedOnce) {
  struct Case {
    std::optional<AudioOutputError> open;
    std::optional<std::string> decode;
    std::string line;
  };
  for (const auto& c :
       std::vector<Case>{{AudioOutputError{AudioOutputError::Stage::OpenOutput, "no default output device"},
                          {},
                          "Failed to open output stream: no default output device"},
                         {AudioOutputError{AudioOutputError::Stage::CreateQueue, "Invalid sample rate"},
                          {},
                          "Failed to create sink: Invalid sample rate"},
                         {{}, "no audio frames found", "Failed to decode sound: no audio frames found"}}) {
    // Both settings are assigned for each row, which also clears the failure left by the row
    // before.
    output->fail_open = c.open;
    output->decode_error = c.decode;
    logs.clear();
    service.play_start();
    threads.run_all();
    auto records = logs.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Error);
    EXPECT_EQ(records[0].message, c.line);
  }
}

TEST_F(SoundServiceTest, PreviewIgnoresEnabledAndPlaysAtTheCategoryVolume) {
  SoundConfig config;
  config.processing_enabled = false;
  config.processing_volume = 0.25f;
  service.configure(config);
  service.preview_sound("processing", "mechanical");
  // The wait takes place inside the call, before the queued job runs, and lasts one poll interval.
  // A preview that is already playing thus has time to see its flag cleared.
  EXPECT_EQ(sleeper.sleeps(), std::vector<milliseconds>{milliseconds(50)});
  EXPECT_TRUE(service.cue_flags().preview_playing);
  threads.run_all();
  // Polls every 50 ms until the clip has played; a preview that ends on its
  // own leaves the flag set.
  EXPECT_EQ(steps(only_queue()),
            (std::vector<Step>{{50, Kind::Gain, 0.25f}, {50, Kind::Append}, {1050, Kind::Release}}));
  EXPECT_TRUE(service.cue_flags().preview_playing);
}

TEST_F(SoundServiceTest, ClearingThePreviewFlagStopsItWithinOnePollWithoutFade) {
  service.preview_sound("start", "soft-pop");
  // Polls fall every 50 ms from the start at 50 ms. The one at 300 ms still finds the flag set, so
  // a clear at 320 ms takes effect at 350 ms.
  sleeper.at(milliseconds(320), [this] { service.stop_preview_sound(); });
  threads.run_all();
  EXPECT_EQ(steps(only_queue()),
            (std::vector<Step>{{50, Kind::Gain, 0.6f}, {50, Kind::Append}, {350, Kind::Stop}, {350, Kind::Release}}));
}

TEST_F(SoundServiceTest, UnknownPreviewStopsTheRunningOneAndPlaysNothing) {
  for (auto [category, id] : std::vector<std::pair<std::string, std::string>>{{"other", "soft-pop"},
                                                                              {"Start", "soft-pop"},
                                                                              {"start", "gentle-alert"}}) {
    // Set by hand to act as a running preview, which the call must stop even though it has nothing
    // to play instead.
    service.cue_flags().preview_playing = true;
    service.preview_sound(category, id);
    EXPECT_FALSE(service.cue_flags().preview_playing) << category << "/" << id;
    EXPECT_EQ(threads.pending(), 0u);
  }
  // One 50 ms wait per row: the running preview is given its time to stop before the category and
  // id turn out to be unknown.
  EXPECT_EQ(sleeper.sleeps().size(), 3u);
}

TEST_F(SoundServiceTest, ANewPreviewEndsTheOldOneEvenIfItMissedTheClearedFlag) {
  service.preview_sound("start", "soft-pop");
  service.preview_sound("success", "cheerful");  // sets the flag again before the first runs
  threads.run_next();
  threads.run_next();
  auto queues = output->queues();
  ASSERT_EQ(queues.size(), 2u);
  // When the first job runs, the flag is set again on behalf of the second. Its Stop shows that it
  // also notices being replaced, while the second plays to its end.
  EXPECT_EQ(only(queues[0], Kind::Stop).size(), 1u);
  EXPECT_EQ(only(queues[1], Kind::Stop).size(), 0u);
}

TEST_F(SoundServiceTest, DisabledProcessingCueReturnsAtOnceAndLeavesTheFlag) {
  service.cue_flags().processing_playing = true;
  service.start_processing_sound();
  // The enabled check comes before both the wait and the clearing of the flag, so this call does
  // not stop a cue that is already running.
  EXPECT_TRUE(sleeper.sleeps().empty());
  EXPECT_TRUE(service.cue_flags().processing_playing);
  EXPECT_EQ(threads.pending(), 0u);
}

TEST_F(SoundServiceTest, UnknownProcessingCueStopsTheRunningOneAndStartsNone) {
  // A start id is unknown among the processing cues. As the cue is enabled, the call gets past
  // that check and clears the flag before the lookup fails.
  enable_processing(0.5f, "soft-pop");
  service.cue_flags().processing_playing = true;
  service.start_processing_sound();
  EXPECT_EQ(sleeper.sleeps(), std::vector<milliseconds>{milliseconds(50)});
  EXPECT_FALSE(service.cue_flags().processing_playing);
  EXPECT_EQ(threads.pending(), 0u);
}

TEST_F(SoundServiceTest, ProcessingCueFadesInLoopsAndFadesOut) {
  const float v = 0.5f;
  enable_processing(v);
  service.start_processing_sound();
  EXPECT_TRUE(service.cue_flags().processing_playing);
  // Polls follow every 50 ms after the fade-in, so 2200 ms falls on one and the fade-out begins at
  // that moment.
  sleeper.at(milliseconds(2200), [this] { service.stop_processing_sound(); });
  threads.run_all();
  auto events = only_queue();

  std::vector<Step> expected_gains{{50, Kind::Gain, 0.0f}};
  // The fade-in has 15 steps, 20 ms apart: i = 1 sets v/15 at 50 ms and i = 15 sets v at 330 ms.
  // Gains are compared exactly, so rearranging this arithmetic could break the match through
  // rounding.
  for (int i = 1; i <= 15; ++i) expected_gains.push_back({50 + 20 * (i - 1), Kind::Gain, (i / 15.0f) * v});
  expected_gains.push_back({350, Kind::Gain, v});
  // The fade-out has ten steps, from 0.9 v at 2200 ms down to 0 at 2380 ms. One more 20 ms wait
  // puts the Stop at 2400 ms.
  for (int n = 9; n >= 0; --n) expected_gains.push_back({2200 + 20 * (9 - n), Kind::Gain, v * (n / 10.0f)});
  EXPECT_EQ(only(events, Kind::Gain), expected_gains);
  // Index 0 is the silent start, so index 15 is the step for i = 15.
  EXPECT_EQ(expected_gains[15].gain, v);  // the fade-in ends at exactly the volume

  // The clip is decoded again for each repetition, appended as the last one ends.
  EXPECT_EQ(only(events, Kind::Append),
            (std::vector<Step>{{50, Kind::Append}, {1050, Kind::Append}, {2050, Kind::Append}}));
  EXPECT_EQ(output->decode_count(), 3);
  EXPECT_EQ(only(events, Kind::Stop), (std::vector<Step>{{2400, Kind::Stop}}));
  EXPECT_EQ(steps(events).back(), (Step{2400, Kind::Release}));
}

TEST_F(SoundServiceTest, ProcessingCueClearedDuringFadeInStopsAtTheNextStepWithoutFadeOut) {
  enable_processing(0.6f);
  service.start_processing_sound();
  sleeper.at(milliseconds(150), [this] { service.stop_processing_sound(); });  // 100 ms after it started
  threads.run_all();
  auto events = only_queue();
  auto gains = only(events, Kind::Gain);
  // Steps fall at 50, 70, 90, 110 and 130 ms, and the fifth sets 5/15 of 0.6, which is 0.2. The
  // step due at 150 ms finds the flag cleared and stops instead of raising the gain.
  EXPECT_EQ(gains.back(), (Step{130, Kind::Gain, (5 / 15.0f) * 0.6f}));
  EXPECT_EQ(only(events, Kind::Stop), (std::vector<Step>{{150, Kind::Stop}}));
}

TEST_F(SoundServiceTest, ProcessingCueClearedAsAFirstClipEndsStillFadesOut) {
  enable_processing(0.4f);
  service.start_processing_sound();
  sleeper.at(milliseconds(1050), [this] { service.stop_processing_sound(); });
  threads.run_all();
  auto events = only_queue();
  // One silent start, 15 fade-in steps, one at full volume and ten of fade-out. Those ten take 200
  // ms, so the Stop comes at 1250 ms.
  EXPECT_EQ(only(events, Kind::Gain).size(), 1u + 15 + 1 + 10);
  EXPECT_EQ(only(events, Kind::Stop), (std::vector<Step>{{1250, Kind::Stop}}));
  EXPECT_EQ(only(events, Kind::Append).size(), 1u);
}

TEST_F(SoundServiceTest, ProcessingCueClearedBetweenRepetitionsStopsAtOnce) {
  enable_processing(0.4f);
  service.start_processing_sound();
  // The first clip starts at 50 ms and each lasts 1000 ms, so 2050 ms is where the second one
  // ends.
  sleeper.at(milliseconds(2050), [this] { service.stop_processing_sound(); });
  threads.run_all();
  auto events = only_queue();
  EXPECT_EQ(only(events, Kind::Gain).size(), 1u + 15 + 1);  // no fade-out
  EXPECT_EQ(only(events, Kind::Stop), (std::vector<Step>{{2050, Kind::Stop}}));
}

TEST_F(SoundServiceTest, ProcessingDecodeFailuresAreLoggedOnFirstPlayAndOnRepetition) {
  enable_processing(0.4f);
  output->decode_error = "bad frame";
  service.start_processing_sound();
  threads.run_all();
  EXPECT_EQ(logs.messages(TARGET), std::vector<std::string>{"Failed to decode processing sound: bad frame"});
  // The queue is opened before the clip is decoded, so it exists here but stays without audio.
  EXPECT_TRUE(only(output->queues()[0], Kind::Append).empty());

  logs.clear();
  output->decode_error_from = 2;  // the next cue's first repetition fails
  service.start_processing_sound();
  threads.run_all();
  EXPECT_EQ(logs.messages(TARGET), std::vector<std::string>{"Failed to decode processing sound: bad frame"});
  auto second = output->queues()[1];
  EXPECT_EQ(only(second, Kind::Append).size(), 1u);
  // A failed repetition ends the cue, which is why run_all returns although the test does not
  // clear the flag.
  EXPECT_EQ(only(second, Kind::Stop).size(), 1u);
}

TEST_F(SoundServiceTest, ANewProcessingCueEndsTheOldOneEvenIfItMissedTheClearedFlag) {
  enable_processing(0.4f);
  service.start_processing_sound();
  service.start_processing_sound();
  EXPECT_TRUE(service.cue_flags().processing_playing);
  // A processing cue loops until its flag is cleared, so without this the second run_next would
  // not return.
  sleeper.at(milliseconds(5000), [this] { service.stop_processing_sound(); });
  threads.run_next();
  auto first = output->queues()[0];
  // Each start call waits 50 ms, so with two calls the first job begins at 100 ms and not at 50.
  EXPECT_EQ(only(first, Kind::Stop), (std::vector<Step>{{100, Kind::Stop}}));  // at its first fade-in step
  threads.run_next();
  EXPECT_GT(only(output->queues()[1], Kind::Append).size(), 1u);  // the new one loops until cleared
}

TEST_F(SoundServiceTest, CueLists) {
  auto start = sound::list_start_sounds();
  auto success = sound::list_success_sounds();
  auto processing = sound::list_processing_sounds();
  // Besides the counts, the first and last entries are compared, so reordering a list can fail
  // this test too.
  ASSERT_EQ(start.size(), 6u);
  ASSERT_EQ(success.size(), 8u);
  ASSERT_EQ(processing.size(), 6u);
  EXPECT_EQ(start.front(), (SoundInfo{"typing-beep", "Typing Beep"}));
  EXPECT_EQ(start.back(), (SoundInfo{"soft-notif", "Soft Notification"}));
  EXPECT_EQ(success.front(), (SoundInfo{"gentle-alert", "Gentle Alert"}));
  EXPECT_EQ(success.back(), (SoundInfo{"appealing-click", "Appealing Click"}));
  EXPECT_EQ(processing.front(), (SoundInfo{"keyboard-close", "Keyboard"}));
  EXPECT_EQ(Json(processing[1]).dump(), R"({"id":"ai-processing","label":"AI Processing"})");
}

}  // namespace
}  // namespace quirn
