/*
 * Drives the listener for the Fn/Globe and § keys with hand-made key events and a fake hotkey
 * backend, and reads the outcome from a recording trigger, the returned actions and the log. A key
 * press travels from the event through the enabled flags and the listener's memory of held keys to
 * a "down" or "up" call on the trigger. The first tests call the event handler directly; the later
 * ones follow starting the backend, grabbing the § key, and reporting and retrying failures.
 * Grabbing depends on two things in either order: the key is enabled and the backend has started.
 */
#include "services/shortcuts/fn_key_listener.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/fake/fake_global_hotkeys.h"
#include "support/fake_recording_trigger.h"

namespace quirn {
namespace {

using Type = SpecialKeyEvent::Type;
constexpr auto PASS = KeyEventAction::PassOn;
constexpr auto SWALLOW = KeyEventAction::Swallow;

SpecialKeyEvent section(Type type) { return {type, SpecialKey::Section, FnKeyListener::SECTION_KEY_CODE}; }
// Fn arrives as a change of modifier flags, not as key down and key up: `flag` true means held,
// false released. The key code differs between Fn and Globe so that a test can tell which one was
// logged.
SpecialKeyEvent fn(bool flag, bool other_modifiers = false, SpecialKey key = SpecialKey::Fn) {
  return {Type::FlagsChanged, key, key == SpecialKey::Globe ? 179 : 63, flag, other_modifiers};
}
SpecialKeyEvent other(Type type) { return {type, SpecialKey::Other, 38}; }

// The listener is declared last because its initialiser uses the three members above it; it is
// also destroyed first. The test keeps its own pointer to the fake backend to make it fail or to
// press keys.
class FnKeyListenerTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeGlobalHotkeys> keys = std::make_shared<FakeGlobalHotkeys>();
  testing::FakeRecordingTrigger trigger;
  SpecialKeyModes modes;
  FnKeyListener listener{keys, trigger, modes};
};

struct Step {
  SpecialKeyEvent event;
  KeyEventAction action;
  // Cumulative, not per step: a step that must call nothing repeats the list of the step before.
  std::vector<std::string> calls_after;  // every trigger call so far
};

struct Scenario {
  std::string name;
  bool fn_enabled;
  bool section_enabled;
  std::vector<Step> steps;
};

// In the § row with auto-repeat, the second and third key down are swallowed too, but the list
// stays at one "down". In the last row, the release under Shift passes on without an "up", the
// next plain Fn change finds the key already held and passes on as well, and only the plain
// release sends "up".
TEST_F(FnKeyListenerTest, DecisionRules) {
  const std::vector<Scenario> scenarios = {
      {"§ disabled types as usual",
       false,
       false,
       {{section(Type::KeyDown), PASS, {}}, {section(Type::KeyUp), PASS, {}}}},
      {"§ held with auto-repeat gives one press and one release",
       false,
       true,
       {{section(Type::KeyDown), SWALLOW, {"down transcribe"}},
        {section(Type::KeyDown), SWALLOW, {"down transcribe"}},
        {section(Type::KeyDown), SWALLOW, {"down transcribe"}},
        {section(Type::KeyUp), SWALLOW, {"down transcribe", "up"}}}},
      {"§ up without a down is swallowed and calls nothing", false, true, {{section(Type::KeyUp), SWALLOW, {}}}},
      {"§ flags-changed passes on", false, true, {{section(Type::FlagsChanged), PASS, {}}}},
      {"other keys pass on",
       true,
       true,
       {{other(Type::KeyDown), PASS, {}}, {other(Type::KeyUp), PASS, {}}, {other(Type::FlagsChanged), PASS, {}}}},
      {"Fn alone starts and stops",
       true,
       false,
       {{fn(true), SWALLOW, {"down transcribe"}}, {fn(false), SWALLOW, {"down transcribe", "up"}}}},
      {"Globe behaves as Fn",
       true,
       false,
       {{fn(true, false, SpecialKey::Globe), SWALLOW, {"down transcribe"}},
        {fn(false, false, SpecialKey::Globe), SWALLOW, {"down transcribe", "up"}}}},
      {"Fn disabled passes on", false, true, {{fn(true), PASS, {}}, {fn(false), PASS, {}}}},
      {"Fn with another modifier passes on", true, false, {{fn(true, true), PASS, {}}, {fn(false, true), PASS, {}}}},
      {"Fn key down/up events are not Fn changes",
       true,
       false,
       {{{Type::KeyDown, SpecialKey::Fn, 63, true}, PASS, {}}}},
      {"Fn release without a press passes on", true, false, {{fn(false), PASS, {}}}},
      // Fn, then Shift added, then Fn released while Shift is held: the
      // recording goes on until the next plain Fn change.
      {"Fn released under Shift keeps the press",
       true,
       false,
       {{fn(true), SWALLOW, {"down transcribe"}},
        {fn(false, true), PASS, {"down transcribe"}},
        {fn(true), PASS, {"down transcribe"}},
        {fn(false), SWALLOW, {"down transcribe", "up"}}}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    // A new listener per scenario, because a key left held in one would change the decisions in
    // the next.
    FnKeyListener fresh(std::make_shared<FakeGlobalHotkeys>(), trigger, modes);
    // The trigger is shared by all scenarios, so its calls have to be dropped before the first
    // step.
    trigger.clear();
    fresh.set_fn_key_enabled(s.fn_enabled);
    fresh.set_section_key_enabled(s.section_enabled);
    for (size_t i = 0; i < s.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      // Handling the event comes first; the calls compared afterwards include what this step
      // caused.
      EXPECT_EQ(fresh.handle_key_event(s.steps[i].event), s.steps[i].action);
      EXPECT_EQ(trigger.calls(), s.steps[i].calls_after);
    }
  }
}

// Only the Fn mode is changed, so the § press still starts with "transcribe". The mode is set
// after the listener was built, which shows that it is looked up at the press and not copied at
// construction.
TEST_F(FnKeyListenerTest, PressesUseTheStoredModesAndLogTheirLines) {
  log::LogCapture logs;
  listener.set_fn_key_enabled(true);
  listener.set_section_key_enabled(true);
  modes.set_fn_shortcut_mode("prompt_refine");

  listener.handle_key_event(fn(true, false, SpecialKey::Globe));
  listener.handle_key_event(fn(false, false, SpecialKey::Globe));
  listener.handle_key_event(section(Type::KeyDown));
  listener.handle_key_event(section(Type::KeyUp));

  EXPECT_EQ(trigger.calls(), (std::vector<std::string>{"down prompt_refine", "up", "down transcribe", "up"}));
  EXPECT_TRUE(logs.contains("Fn key pressed (keycode=179)"));
  EXPECT_TRUE(logs.contains("Fn key released (keycode=179)"));
  EXPECT_TRUE(logs.contains("§ key pressed"));
  EXPECT_TRUE(logs.contains("§ key released"));
}

// A failed start leaves the listener uninitialised, so the next call tries again; once it has
// succeeded, further calls return without touching the backend or the log.
TEST_F(FnKeyListenerTest, StartsOnceAndRetriesAfterAFailedStart) {
  log::LogCapture logs;
  keys->fail_start(HotkeyError{HotkeyError::Kind::NoDisplay, "DISPLAY is not set"});
  listener.init_fn_key_listener();
  EXPECT_FALSE(listener.listener_initialized());
  EXPECT_TRUE(logs.contains("Special key listener initialized"));
  EXPECT_TRUE(logs.contains_substring("Failed to start the special key listener: Cannot connect to the X display"));

  keys->fail_start(std::nullopt);
  listener.init_fn_key_listener();
  EXPECT_TRUE(listener.listener_initialized());

  // Both records are emptied so that the checks below speak only of the third call.
  logs.clear();
  keys->clear_calls();
  listener.init_fn_key_listener();
  EXPECT_TRUE(keys->calls().empty());
  EXPECT_TRUE(logs.messages().empty());
}

// Enabling before the start only stores the wish, and the start then grabs the key. After that,
// switching the setting grabs or frees it at once.
TEST_F(FnKeyListenerTest, TheSectionKeyIsGrabbedOnlyWhileEnabled) {
  listener.set_section_key_enabled(true);
  EXPECT_TRUE(keys->registered().empty());  // not started yet

  listener.init_fn_key_listener();
  EXPECT_EQ(keys->registered(), std::vector<std::string>{"§"});
  // Sends the key through the backend instead of the event handler, which proves that the grabbed
  // key is connected to the trigger.
  keys->press({0, "IntlBackslash"});
  keys->release({0, "IntlBackslash"});
  EXPECT_EQ(trigger.calls(), (std::vector<std::string>{"down transcribe", "up"}));

  listener.set_section_key_enabled(false);
  EXPECT_TRUE(keys->registered().empty());
  listener.set_section_key_enabled(true);
  EXPECT_EQ(keys->registered(), std::vector<std::string>{"§"});
}

TEST_F(FnKeyListenerTest, ATakenSectionKeyIsReportedAndRetriedOnTheNextEnable) {
  log::LogCapture logs;
  listener.init_fn_key_listener();
  keys->fail_register("§", HotkeyError{HotkeyError::Kind::Unavailable, "§"});
  auto grabbed = listener.set_section_key_enabled(true);
  // Stops the test on success, since the error read next exists only after a failure.
  ASSERT_FALSE(grabbed);
  EXPECT_EQ(grabbed.error().display(), "§ is already taken by another application");
  EXPECT_EQ(listener.section_key_problem().value().display(), "§ is already taken by another application");
  EXPECT_TRUE(logs.contains("The § key is not available: § is already taken by another application"));
  EXPECT_TRUE(keys->registered().empty());
  // Turned off, it is no problem.
  EXPECT_TRUE(listener.set_section_key_enabled(false));
  // Turning the key off clears the stored problem, although the other application may still hold
  // the key.
  EXPECT_FALSE(listener.section_key_problem());

  keys->clear_register_failures();
  // Enabling again is enough for a new attempt; the listener does not need another start.
  EXPECT_TRUE(listener.set_section_key_enabled(true));
  EXPECT_EQ(keys->registered(), std::vector<std::string>{"§"});
  EXPECT_FALSE(listener.section_key_problem());
}

// Enabling succeeds as long as no start was attempted. After a failed start, the same call returns
// the start error, and the stored problem gives the same text.
TEST_F(FnKeyListenerTest, AListenerThatCannotStartReportsItForTheSectionKey) {
  keys->fail_start(HotkeyError{HotkeyError::Kind::NoDisplay, "DISPLAY is not set"});
  EXPECT_TRUE(listener.set_section_key_enabled(true));  // not tried yet
  EXPECT_FALSE(listener.section_key_problem());
  listener.init_fn_key_listener();
  const std::string why = "Cannot connect to the X display: DISPLAY is not set";
  EXPECT_EQ(listener.set_section_key_enabled(true).error().display(), why);
  EXPECT_EQ(listener.section_key_problem().value().display(), why);

  keys->fail_start(std::nullopt);
  // The wish to have § enabled outlived the failures, so a successful start grabs the key and
  // clears the problem without another call to the setter.
  listener.init_fn_key_listener();
  EXPECT_EQ(keys->registered(), std::vector<std::string>{"§"});
  EXPECT_FALSE(listener.section_key_problem());
}

// Switching on, off and on again gives three state lines but a single notice. The setting itself
// is still stored as enabled, whether or not the key can be seen.
TEST_F(FnKeyListenerTest, EnablingFnSaysOnceThatLinuxCannotSeeTheKey) {
  log::LogCapture logs;
  listener.set_fn_key_enabled(true);
  listener.set_fn_key_enabled(false);
  listener.set_fn_key_enabled(true);
  EXPECT_TRUE(listener.fn_key_enabled());
  auto messages = logs.messages("quirn_lib::services::fn_key_listener");
  // Matches only the beginning of the notice, so the rest of its wording can change freely.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const auto& m) { return m.starts_with("The Fn/Globe key is not available on Linux"); }),
            1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Fn key listener enabled: true"), 2);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Fn key listener enabled: false"), 1);
}

}  // namespace
}  // namespace quirn
