/*
 * Drives a RecordingController through presses, releases, runs and timers on virtual time, then
 * checks its state, the emitted events, the traced service calls, the tray, the overlay and the
 * history. Presses and releases act synchronously, but a release starts a run elsewhere, so tests
 * call settle() before they read its outcome. Moving h.clock alone lets time pass for the
 * microphone, while h.timers.advance also makes the watchdog and the reset to idle due. Failures
 * are arranged on the harness's fakes before the press or release that should meet them.
 */
#include "services/dictation/recording_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "services/dictation/tray_status.h"
#include "support/dictation_harness.h"

namespace quirn {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::DictationHarness;
using ::testing::ElementsAre;

// Keeps the keys in the order the object iterates them, so ElementsAre checks an event's key order
// as well as its contents.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(RecordingController, OneDictationEmitsRecordingProcessingSuccessAndIdleInOrder) {
  DictationHarness h;
  // With the clock attached, the microphone hears for as long as virtual time is held between
  // press and release; the same 2750 ms is expected as the entry's duration below.
  h.mic.clock = &h.clock;
  h.press("transcribe");
  h.clock.advance(milliseconds(2750));
  h.release();
  h.settle();

  auto events = h.events();
  // Idle is still missing here because it waits for a timer, and nothing has advanced the timers
  // yet.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (Json{{"state", "recording"}, {"mode", "transcribe"}}));
  EXPECT_EQ(events[1], (Json{{"state", "processing"}, {"mode", "transcribe"}}));
  const Json& success = events[2];
  EXPECT_THAT(keys_of(success), ElementsAre("state", "mode", "transcription", "entry"));
  EXPECT_EQ(success["transcription"], "HELLO WORLD");  // the fake cleaner upper-cases
  EXPECT_THAT(keys_of(success["entry"]), ElementsAre("id", "text", "timestamp", "duration"));
  EXPECT_EQ(success["entry"]["text"], success["transcription"]);
  EXPECT_EQ(success["entry"]["duration"], 2750);
  EXPECT_EQ(success["entry"]["timestamp"], h.clock.now_unix_ms());
  EXPECT_EQ(h.state(), RecordingState::Success);

  // The steps of the press and of the run, in order.
  EXPECT_THAT(h.trace.calls(), ElementsAre("focus.capture", "mic.start", "cue.start", "mic.stop", "speech.english",
                                           "transcribe.english(en, -)", "cue.processing",
                                           "cleanup.local(general, us, -)", "cue.processing_stop", "focus.restore",
                                           "deliver.paste(HELLO WORLD)", "cue.success", "cue.processing_stop"));
  EXPECT_EQ(h.sleeper.sleeps(), std::vector<milliseconds>{milliseconds(200)});
  EXPECT_THAT(h.shell.tray()->calls(),
              ElementsAre("set_icon", "set_template(false)", "set_tooltip(Quirn_ I - Recording...)", "set_icon",
                          "set_template(true)", "set_tooltip(Quirn_ I)"));
  // The call list says set_icon without telling which image was set, so the image is compared
  // separately.
  EXPECT_EQ(h.shell.tray()->image(), idle_tray_image());
  // The overlay is positioned before it is shown, so it does not appear in one place and jump to
  // another, and it is hidden again once the run ends.
  EXPECT_THAT(h.shell.window("overlay")->calls(),
              ElementsAre("available_monitors", "set_position(850, 950)", "show", "hide"));

  auto history = h.db->get_history(10);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0].id, success["entry"]["id"]);
  EXPECT_EQ((*history)[0].text, "HELLO WORLD");
  EXPECT_EQ((*history)[0].duration, 2750);
  EXPECT_EQ((*history)[0].mode, "transcribe");

  // Idle follows 1.5 s after the success, not before.
  h.timers.advance(milliseconds(1499));
  h.settle();
  EXPECT_EQ(h.events().size(), 3u);
  h.timers.advance(milliseconds(1));
  h.settle();
  EXPECT_EQ(h.event_states(), (std::vector<std::string>{"recording", "processing", "success", "idle"}));
  EXPECT_EQ(h.events().back(), (Json{{"state", "idle"}}));
  EXPECT_EQ(h.state(), RecordingState::Idle);
}

// Takes one controller through all five states. A release counts only in Recording, so it is tried
// in the other four; a press is ignored only in Recording and Processing, since from Idle, Success
// or Error it starts a new dictation.
TEST(RecordingController, PressesAndReleasesOutsideTheirStatesChangeNothing) {
  DictationHarness h;
  auto unchanged = [&](const char* what, auto action) {
    log::LogCapture logs;
    // The generation can reveal a press that was taken up although the state looks untouched: a
    // press before init, tested further down, ends in Idle again but leaves the generation at 1.
    auto generation = h.controller->generation();
    auto events = h.events().size();
    auto state = h.state();
    action();  // presses and releases are synchronous
    EXPECT_EQ(h.controller->generation(), generation) << what;
    EXPECT_EQ(h.events().size(), events) << what;
    EXPECT_EQ(h.state(), state) << what;
    EXPECT_TRUE(logs.messages().empty()) << what;
  };

  unchanged("release in idle", [&] { h.release(); });

  h.press();
  unchanged("press in recording", [&] { h.press("prompt_refine"); });
  // The ignored press asked for prompt_refine; the recording must keep the mode it was started
  // with.
  EXPECT_EQ(h.controller->current_mode(), "transcribe");

  // Parks the run inside the cleaner so that Processing lasts while the two checks are made. It
  // has to be set before the release, which starts the run; cleaner->release() then lets the run
  // finish.
  h.cleaner->hold = true;
  h.release();
  ASSERT_TRUE(h.cleaner->wait_until_held());
  EXPECT_EQ(h.state(), RecordingState::Processing);
  unchanged("press in processing", [&] { h.press(); });
  unchanged("release in processing", [&] { h.release(); });
  h.cleaner->release();
  h.settle();

  EXPECT_EQ(h.state(), RecordingState::Success);
  unchanged("release in success", [&] { h.release(); });

  // Makes the next run fail at transcription, which brings the controller to Error for the last
  // check.
  h.speech.transcribe_error = "Transcription failed: bad audio";
  h.cleaner->hold = false;
  h.press();
  h.release();
  h.settle();
  EXPECT_EQ(h.state(), RecordingState::Error);
  unchanged("release in error", [&] { h.release(); });
}

TEST(RecordingController, PressInSuccessStartsAnewAndTheOldResetDoesNothing) {
  DictationHarness h;
  h.dictate();
  ASSERT_EQ(h.state(), RecordingState::Success);
  h.press("prompt_refine");
  EXPECT_EQ(h.timers.pending(), 1u);  // the new watchdog; the reset was withdrawn
  // Two seconds is past the 1.5 s reset delay and far short of the 120 s watchdog, so a reset left
  // over from the first dictation would show up here as an idle event.
  h.timers.advance(seconds(2));
  h.settle();
  EXPECT_EQ(h.state(), RecordingState::Recording);
  EXPECT_EQ(h.event_states(), (std::vector<std::string>{"recording", "processing", "success", "recording"}));
  EXPECT_EQ(h.events().back()["mode"], "prompt_refine");
}

TEST(RecordingController, PressInErrorStartsARecording) {
  DictationHarness h;
  // The first press fails before anything is recorded, so its only event is the error. The second
  // goes straight from Error to Recording, with no idle event between them.
  h.focus.capture_error = "Failed to get active window: no display";
  h.press();
  EXPECT_EQ(h.state(), RecordingState::Error);
  h.focus.capture_error.reset();
  h.press();
  EXPECT_EQ(h.state(), RecordingState::Recording);
  EXPECT_EQ(h.event_states(), (std::vector<std::string>{"error", "recording"}));
}

TEST(RecordingController, WatchdogReleasesAForgottenRecordingAfter120Seconds) {
  DictationHarness h;
  h.mic.clock = &h.clock;  // the microphone hears all the minutes held
  log::LogCapture logs;
  h.press();
  // One millisecond short of the limit the recording must still run; the next advance of 1 ms
  // makes the watchdog due.
  h.timers.advance(milliseconds(119'999));
  h.settle();
  EXPECT_EQ(h.state(), RecordingState::Recording);
  h.timers.advance(milliseconds(1));
  h.settle();
  EXPECT_TRUE(logs.contains("Watchdog: auto-stopping recording after 120s"));
  EXPECT_EQ(h.event_states(), (std::vector<std::string>{"recording", "processing", "success"}));
  // The automatic release starts the same run as a hotkey release, so the whole 120 s held ends up
  // in a successful entry.
  EXPECT_EQ(h.events()[2]["entry"]["duration"], 120'000);
  EXPECT_FALSE(h.mic.capturing());
}

TEST(RecordingController, AnEarlierPressesWatchdogNeverStopsALaterRecording) {
  DictationHarness h;
  h.mic.clock = &h.clock;  // the microphone hears all the minutes held
  log::LogCapture logs;
  h.press();
  h.timers.advance(seconds(60));
  h.release();
  h.settle();
  h.press();  // a new recording at 60 s; the first watchdog is due at 120 s
  // The timers now stand at 150 s, past the first watchdog's 120 s and short of the second's 180
  // s. If the first could still act, it would end this recording after only 60 s.
  h.timers.advance(seconds(90));
  h.settle();
  EXPECT_EQ(h.state(), RecordingState::Recording);
  EXPECT_FALSE(logs.contains_substring("Watchdog"));
  h.timers.advance(seconds(30));  // 120 s after the second press
  h.settle();
  EXPECT_TRUE(logs.contains("Watchdog: auto-stopping recording after 120s"));
  EXPECT_EQ(h.state(), RecordingState::Success);
}

TEST(RecordingController, PressBeforeInitReturnsToIdleWithoutAnEvent) {
  DictationHarness h;
  // A second controller on the harness's services whose init() is never called, so it was given no
  // shell, pools or timers.
  RecordingController bare(h.services());
  log::LogCapture logs;
  bare.on_hotkey_down("transcribe");
  EXPECT_EQ(bare.state(), RecordingState::Idle);
  // The press is counted before the missing init is noticed, yet no service is called for it. The
  // release that follows finds Idle and counts nothing.
  EXPECT_EQ(bare.generation(), 1u);
  EXPECT_TRUE(logs.contains("Recording controller not initialized"));
  EXPECT_TRUE(h.trace.calls().empty());
  bare.on_hotkey_up();
  EXPECT_EQ(bare.generation(), 1u);
  EXPECT_TRUE(h.events().empty());
}

// The start cue's output stream competes with the microphone's for the audio
// system: it plays once the microphone's stream is open, and the press does
// not wait for that.
TEST(RecordingController, TheStartCuePlaysOnceTheMicrophoneIsOpen) {
  DictationHarness h;
  // Leaves the stream unopened when the microphone's start returns, until open_stream() is called.
  // The press therefore reaches Recording while the cue is still outstanding.
  h.mic.open_later = true;
  h.press();
  EXPECT_EQ(h.state(), RecordingState::Recording);
  EXPECT_THAT(h.trace.calls(), ElementsAre("focus.capture", "mic.start"));
  h.mic.open_stream();
  EXPECT_THAT(h.trace.calls(), ElementsAre("focus.capture", "mic.start", "cue.start"));
  h.release();
  h.settle();
  EXPECT_EQ(h.trace.count("cue.start"), 1u);
}

// One way for a press to fail. `arrange` breaks a fake before the press, and `error` is the exact
// text expected both in the event and, after a prefix, in the log.
struct PressFailure {
  const char* name;
  std::function<void(DictationHarness&)> arrange;
  std::string error;
  // Whether the press got as far as calling the microphone's start. It is true also when that
  // start itself fails, because the call is traced all the same.
  bool mic_started;
};

// The cases follow the order of a press: focus capture, microphone, tray. A failure after the
// microphone started must switch it off again. The single event also shows that `recording` is not
// announced until the tray switch has succeeded.
TEST(RecordingController, FailedPressEndsInErrorWithTheMicrophoneOff) {
  std::vector<PressFailure> cases = {
      {"focus", [](DictationHarness& h) { h.focus.capture_error = "Failed to get active window: gone"; },
       "Focus capture failed: Failed to get active window: gone", false},
      {"microphone", [](DictationHarness& h) { h.mic.start_error = "No input device available"; },
       "No input device available", true},
      {"tray missing", [](DictationHarness& h) { h.shell.set_tray("main-tray", nullptr); }, "Tray not found", true},
      {"tray tooltip", [](DictationHarness& h) { h.shell.tray()->fail(FakeTrayIcon::Op::SetTooltip, "no panel"); },
       "no panel", true},
  };
  for (const auto& c : cases) {
    // A new harness for each case, so that a broken fake or an earlier event cannot leak into the
    // next one.
    DictationHarness h;
    log::LogCapture logs;
    c.arrange(h);
    h.press();
    EXPECT_EQ(h.state(), RecordingState::Error) << c.name;
    ASSERT_EQ(h.events().size(), 1u) << c.name;
    EXPECT_EQ(h.events()[0], (Json{{"state", "error"}, {"error", c.error}})) << c.name;
    EXPECT_TRUE(logs.contains("Failed to start recording: " + c.error)) << c.name;
    EXPECT_FALSE(h.mic.capturing()) << c.name;
    EXPECT_EQ(h.trace.count("mic.start"), c.mic_started ? 1u : 0u) << c.name;
    EXPECT_EQ(h.timers.pending(), 0u) << c.name;  // no watchdog
  }
}

TEST(RecordingController, OverlayIsPlacedOnTheFirstMonitorAndMayBeMissing) {
  {
    // The first monitor is 2880x1800 at scale 2, so 1440x900 in logical units. x is (1440 - 220) /
    // 2 = 610 and y is 900 - 130 = 770. The second monitor would give 850 and 950 by the same
    // arithmetic, so a wrong choice of monitor fails the test.
    DictationHarness h;
    h.shell.set_window("overlay",
                       std::make_shared<FakeAppWindow>(std::vector<Monitor>{{2880, 1800, 2.0}, {1920, 1080, 1.0}}));
    h.press();
    EXPECT_THAT(h.shell.window("overlay")->calls(),
                ElementsAre("available_monitors", "set_position(610, 770)", "show"));
  }
  {
    DictationHarness h;
    // With no monitor to measure there is no position to set, but the overlay is still shown and
    // the recording goes on.
    h.shell.set_window("overlay", std::make_shared<FakeAppWindow>(std::vector<Monitor>{}));
    h.press();
    EXPECT_THAT(h.shell.window("overlay")->calls(), ElementsAre("available_monitors", "show"));
    EXPECT_EQ(h.state(), RecordingState::Recording);
  }
  {
    DictationHarness h;
    // Unlike the tray, whose absence turns a press into an error, the overlay is optional: a
    // dictation without it still succeeds.
    h.shell.set_window("overlay", nullptr);
    h.dictate();
    EXPECT_EQ(h.state(), RecordingState::Success);
  }
  {
    DictationHarness h;
    // Here the window exists but its operations fail, which must not end the dictation either.
    h.shell.window("overlay")->fail("window gone");
    h.dictate();
    EXPECT_EQ(h.state(), RecordingState::Success);
  }
}

TEST(RecordingController, ConfigureAppliesFromTheNextRelease) {
  DictationHarness h;
  log::LogCapture logs;
  EXPECT_EQ(h.controller->config(), RecordingConfig{});
  // The press comes before configure(), so the recording starts under the default settings and the
  // run must pick up the new ones at the release.
  h.press();
  RecordingConfig copy_only;
  copy_only.use_clipboard_fallback = false;
  copy_only.use_llm_cleanup = false;
  copy_only.llm_preset = "email";
  h.controller->configure(copy_only);
  EXPECT_TRUE(
      logs.contains("Recording configured: clipboard_fallback=false, llm_cleanup=false, preset=email, locale=us"));
  h.release();
  h.settle();
  // One call shows both settings: `copy` instead of `paste` because the clipboard fallback is off,
  // and the text in its recognized case because the upper-casing cleaner was skipped.
  EXPECT_EQ(h.trace.count("deliver.copy(Hello world)"), 1u);
}

TEST(RecordingController, AnExceptionInTheRunBecomesTheErrorOutcome) {
  DictationHarness h;
  log::LogCapture logs;
  // The fake throws instead of returning an error, and the exception's text must reach the event
  // and the log just as a returned error would.
  h.speech.throw_in_transcribe = true;
  h.dictate();
  EXPECT_EQ(h.state(), RecordingState::Error);
  EXPECT_EQ(h.events().back(), (Json{{"state", "error"}, {"error", "engine exploded"}}));
  EXPECT_TRUE(logs.contains("Recording pipeline failed: engine exploded"));
  // A failed run stops the processing cue too, as its last step.
  EXPECT_EQ(h.trace.calls().back(), "cue.processing_stop");
  EXPECT_FALSE(h.shell.window("overlay")->visible());
  EXPECT_FALSE(h.mic.capturing());
  EXPECT_EQ(h.timers.pending(), 0u);  // an error stays until the next press
}

TEST(RecordingController, ARunWhoseTrayUpdateFailsStillStopsTheMicrophone) {
  DictationHarness h;
  h.press();
  // Removing the tray after the press lets the press succeed and makes the run's own tray switch
  // fail. The run must still stop the microphone, exactly once, and must not go on to recognition.
  h.shell.set_tray("main-tray", nullptr);
  h.release();
  h.settle();
  EXPECT_EQ(h.events().back(), (Json{{"state", "error"}, {"error", "Tray not found"}}));
  EXPECT_FALSE(h.mic.capturing());
  EXPECT_EQ(h.trace.count("mic.stop"), 1u);
  EXPECT_EQ(h.trace.count("speech.english"), 0u);
}

TEST(RecordingController, ARunThatProducesNothingReturnsToIdle) {
  DictationHarness h;
  h.mic.sample_count = 100;
  h.dictate(milliseconds(200));  // a tap
  EXPECT_EQ(h.event_states(), (std::vector<std::string>{"recording", "processing", "idle"}));
  // The run goes to Idle directly, without a success to reset from, so no reset timer is left, and
  // the press's watchdog has been withdrawn as well.
  EXPECT_EQ(h.timers.pending(), 0u);
}

}  // namespace
}  // namespace quirn
