/*
 * Drives ShortcutService over a database in a temporary directory, with fakes in place of the
 * desktop's hotkeys and the recording controller. Ordinary combinations go from the service to one
 * fake hotkey backend, while § goes through the FnKeyListener to a second one; presses on either
 * end up in the same recording trigger. A typical test writes rows with store(), calls
 * init_global_shortcuts(), makes a change through the service, and then compares three views that
 * must agree: the stored rows, the listed shortcuts and the registered keys. Rows have to be
 * stored before init for that call to register them.
 */
#include "services/shortcuts/shortcut_service.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/fake/fake_global_hotkeys.h"
#include "support/fake_recording_trigger.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using Strings = std::vector<std::string>;

// The fakes are pressed with a modifier mask and a key code, so these must equal what the parser
// yields for "F6" and "Ctrl+Alt+K".
const Hotkey F6{0, "F6"};
const Hotkey CTRL_ALT_K{MOD_CONTROL | MOD_ALT, "KeyK"};

// The store, fakes for the desktop and the controller, and the service over
// them. A new service over the same store stands for a restart.
class ShortcutServiceTest : public ::testing::Test {
 protected:
  // The store is opened once and survives every restart(), which is how rows carry over to the
  // next service. It must be open before restart(), because the service is built on *db.
  ShortcutServiceTest() {
    db = std::move(*DatabaseService::open(dir.path(), clock));
    restart();
  }

  // The service goes first and then the listener, because both were built on the modes object that
  // is replaced below. The new fakes have no registrations and no planned failures, so a test has
  // to plan its failures again after calling this. The trigger is not replaced and keeps its
  // recorded calls.
  void restart() {
    service.reset();
    listener.reset();
    hotkeys = std::make_shared<FakeGlobalHotkeys>();
    special_keys = std::make_shared<FakeGlobalHotkeys>();
    modes = std::make_unique<SpecialKeyModes>();
    // fn_key_visible is read here, so a test that changes it must call restart() for the change to
    // take effect.
    listener = std::make_unique<FnKeyListener>(special_keys, trigger, *modes, fn_key_visible);
    service = std::make_unique<ShortcutService>(*db, hotkeys, *listener, *modes, trigger);
  }

  // Rows written straight to the store, as an earlier run left them.
  int64_t store(const std::string& text, const std::string& mode = "transcribe") {
    // Moves the clock so that no two rows are stored at the same time; the tests expect rows back
    // in the order they were stored.
    clock.advance(std::chrono::milliseconds(1));
    return db->add_shortcut(text, mode)->id;
  }

  // Adds through the service and expects success.
  ShortcutRecord add(const std::string& text, std::optional<std::string> mode = std::nullopt) {
    clock.advance(std::chrono::milliseconds(1));
    auto record = service->add_shortcut(text, mode);
    // The streamed error() is evaluated only when the expectation fails, so it is not read from a
    // successful result.
    EXPECT_TRUE(record) << text << ": " << record.error();
    // A failed add yields an empty record, so the test can go on to its other expectations.
    return record.value_or(ShortcutRecord{});
  }

  // Returns the refusal text, or "" with a recorded failure if the shortcut was accepted after
  // all. The clock stays put, as a refused shortcut should leave no row.
  std::string add_error(const std::string& text) {
    auto record = service->add_shortcut(text, std::nullopt);
    EXPECT_FALSE(record) << text;
    return record ? "" : record.error();
  }

  Strings stored_texts() {
    Strings out;
    // Held in a variable because the loop below walks a reference into it; calling value() on the
    // temporary inside the loop header could leave that reference dangling.
    auto rows = db->get_shortcuts();
    for (const auto& r : rows.value()) out.push_back(r.shortcut_str + " " + r.mode);
    return out;
  }

  // The shortcuts the service serves as ordinary hotkeys, as "text mode". Fn and § rows do not
  // appear here even while they work; the listener and the modes show those.
  Strings listed() {
    Strings out;
    for (const auto& b : service->current_shortcuts()) out.push_back(b.text + " " + b.mode);
    return out;
  }

  // Makes one kind of write to the shortcuts table fail, named by its SQL verb. Reads go on
  // working, so a test can still compare the rows afterwards.
  void fail_store(const std::string& operation) { testing::fail_store_writes(db->path(), "shortcuts", operation); }

  // Members are destroyed in reverse order, so the service goes before the listener, the listener
  // before the modes, and the store and its directory last. Keep each object below the ones it
  // uses.
  testing::TempDir dir;
  ManualClock clock;
  std::unique_ptr<DatabaseService> db;
  std::shared_ptr<FakeGlobalHotkeys> hotkeys;
  std::shared_ptr<FakeGlobalHotkeys> special_keys;
  testing::FakeRecordingTrigger trigger;
  std::unique_ptr<SpecialKeyModes> modes;
  std::unique_ptr<FnKeyListener> listener;
  std::unique_ptr<ShortcutService> service;
  // The listener's rules are tested as on a platform that reports the
  // Fn/Globe key; Linux does not (the tests that say so).
  bool fn_key_visible = true;
};

// Four rows split two ways: F6 and Alt+Ctrl+K are registered as hotkeys, while Fn and § only set
// their modes. That is why the log counts 2 shortcuts and not 4.
TEST_F(ShortcutServiceTest, InitRegistersStoredShortcutsAndRestoresSpecialModes) {
  store("F6");
  store("Fn", "prompt_refine");
  store("§", "prompt_refine");
  store("Alt+Ctrl+K", "prompt_refine");
  // Rows are stored but nothing is listed before init, so the fallback text comes back. After init
  // it is the first listed shortcut.
  EXPECT_EQ(service->get_current_shortcut(), "Shift+Z");

  log::LogCapture logs;
  ASSERT_TRUE(service->init_global_shortcuts());
  EXPECT_EQ(hotkeys->registered(), (Strings{"F6", "Alt+Ctrl+K"}));
  EXPECT_EQ(listed(), (Strings{"F6 transcribe", "Alt+Ctrl+K prompt_refine"}));
  EXPECT_EQ(modes->get_fn_shortcut_mode(), "prompt_refine");
  EXPECT_EQ(modes->get_section_shortcut_mode(), "prompt_refine");
  EXPECT_EQ(service->get_current_shortcut(), "F6");
  EXPECT_EQ(logs.messages("quirn_lib::commands::shortcuts"),
            (Strings{"Registered global shortcut: F6", "Registered global shortcut: Alt+Ctrl+K",
                     "Initialized 2 global shortcuts", "Global shortcuts initialized from frontend request"}));

  hotkeys->press(CTRL_ALT_K);
  hotkeys->release(CTRL_ALT_K);
  hotkeys->press({MOD_CONTROL, "KeyK"});  // not a listed combination
  EXPECT_EQ(trigger.calls(), (Strings{"down prompt_refine", "up"}));
  EXPECT_TRUE(logs.contains("Global shortcut pressed: Alt+Ctrl+K (mode=prompt_refine)"));
  EXPECT_TRUE(logs.contains("Global shortcut released: Alt+Ctrl+K"));

  logs.clear();
  hotkeys->clear_calls();
  // A completed init is not repeated: the call succeeds without touching the backend. One that
  // failed does run again, as the next test shows.
  ASSERT_TRUE(service->init_global_shortcuts());
  EXPECT_TRUE(hotkeys->calls().empty());
  EXPECT_EQ(logs.messages("quirn_lib::commands::shortcuts"), Strings{"Global shortcuts already initialized, skipping"});
}

// Gives each problem as "text: reason". Inside the body the local variable hides the function's
// own name.
std::vector<std::string> problems(ShortcutService& service) {
  std::vector<std::string> out;
  auto problems = service.get_shortcut_problems();
  for (const auto& p : problems.value()) out.push_back(p.shortcut_str + ": " + p.reason);
  return out;
}

// Init does not stop at the first failure. F6 is taken and "Ctrl+Foo" cannot be parsed, yet
// Alt+Ctrl+K is registered and works. The returned error is the first one in stored order, while
// get_shortcut_problems lists both.
TEST_F(ShortcutServiceTest, AFailedInitKeepsTheOthersWorkingReportsEachFailureAndCanBeRepeated) {
  store("F6");
  store("Alt+Ctrl+K");
  store("Ctrl+Foo");
  hotkeys->fail_register("F6", {HotkeyError::Kind::Unavailable, "F6"});
  EXPECT_EQ(problems(*service), Strings{});  // nothing is expected to work before init
  auto failed = service->init_global_shortcuts();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to register shortcut 'F6': F6 is already taken by another application");
  EXPECT_EQ(hotkeys->registered(), Strings{"Alt+Ctrl+K"});
  EXPECT_EQ(listed(), Strings{"Alt+Ctrl+K transcribe"});
  EXPECT_FALSE(service->initialized());
  EXPECT_EQ(problems(*service),
            (Strings{"F6: F6 is already taken by another application", "Ctrl+Foo: Unknown key: foo"}));
  hotkeys->press(CTRL_ALT_K);
  EXPECT_EQ(trigger.calls(), Strings{"down transcribe"});

  // Once the other program lets go, the next call registers what failed.
  hotkeys->clear_register_failures();
  hotkeys->clear_calls();
  // F6 succeeds this time, so the unreadable row is now the first error. Its text has no "Failed
  // to register" prefix, because it fails in parsing.
  EXPECT_EQ(service->init_global_shortcuts().error(), "Unknown key: foo");
  // The backend is started again, but Alt+Ctrl+K is not registered a second time, as it still
  // holds from the first call.
  EXPECT_EQ(hotkeys->calls(), (Strings{"start", "register F6"}));
  // The list follows stored order, not the order of registration: F6 comes first although it was
  // registered last.
  EXPECT_EQ(listed(), (Strings{"F6 transcribe", "Alt+Ctrl+K transcribe"}));
  EXPECT_EQ(problems(*service), Strings{"Ctrl+Foo: Unknown key: foo"});
}

// The start fails on the ordinary backend alone. § is served through the listener's own backend,
// so F6 is the one shortcut reported.
TEST_F(ShortcutServiceTest, AServiceThatCannotStartIsReportedForEveryShortcut) {
  store("F6");
  store("§");
  hotkeys->fail_start(HotkeyError{HotkeyError::Kind::NoDisplay, "DISPLAY is not set"});
  EXPECT_EQ(service->init_global_shortcuts().error(), "Cannot connect to the X display: DISPLAY is not set");
  EXPECT_EQ(problems(*service), Strings{"F6: Cannot connect to the X display: DISPLAY is not set"});
}

// After a start whose registration failed (F6 held by another program), a
// changed or added shortcut is registered at once, and the change tries the
// failed start again.
TEST_F(ShortcutServiceTest, AShortcutChangedAfterAFailedStartIsRegisteredAndRetriesTheStart) {
  auto f6 = store("F6");
  hotkeys->fail_register("F6", {HotkeyError::Kind::Unavailable, "F6"});
  ASSERT_FALSE(service->init_global_shortcuts());

  auto updated = service->update_shortcut(f6, "F8", std::nullopt);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(hotkeys->registered(), Strings{"F8"});
  EXPECT_EQ(listed(), Strings{"F8 transcribe"});
  EXPECT_EQ(problems(*service), Strings{});
  // The row that failed now reads F8 and is registered, so no failure is left and the start counts
  // as complete without another init call.
  EXPECT_TRUE(service->initialized());
  hotkeys->press({0, "F8"});
  EXPECT_EQ(trigger.calls(), Strings{"down transcribe"});
}

TEST_F(ShortcutServiceTest, AShortcutAddedAfterAFailedStartIsRegisteredAndTheFailedOneTriedAgain) {
  auto f6 = store("F6");
  hotkeys->fail_register("F6", {HotkeyError::Kind::Unavailable, "F6"});
  ASSERT_FALSE(service->init_global_shortcuts());

  // F8 is registered although F6 still fails in the retry; one blocked shortcut does not hold up a
  // new one.
  add("F8");
  EXPECT_EQ(hotkeys->registered(), Strings{"F8"});
  EXPECT_EQ(problems(*service), Strings{"F6: F6 is already taken by another application"});
  EXPECT_FALSE(service->initialized());
  // A mode switch of the failed one is stored; its keys are still taken.
  ASSERT_TRUE(service->update_shortcut(f6, "F6", "prompt_refine"));
  EXPECT_EQ(problems(*service), Strings{"F6: F6 is already taken by another application"});

  hotkeys->clear_register_failures();  // the other program let go
  add("F9");
  // Keys appear in the order they were registered. The new F9 comes before F6, so the retry of
  // failed shortcuts runs after the added one is in place.
  EXPECT_EQ(hotkeys->registered(), (Strings{"F8", "F9", "F6"}));
  EXPECT_EQ(listed(), (Strings{"F6 prompt_refine", "F8 transcribe", "F9 transcribe"}));
  EXPECT_TRUE(service->initialized());
  EXPECT_EQ(problems(*service), Strings{});
}

// A change made after a failed start is refused when its own keys cannot be registered, and the
// stored row stays as it was. The error then names the new combination, F8, and not the F6 that
// failed at the start.
TEST_F(ShortcutServiceTest, AChangeAfterAFailedStartFailsWithTheRegistrationError) {
  auto f6 = store("F6");
  hotkeys->fail_register("F6", {HotkeyError::Kind::Unavailable, "F6"});
  hotkeys->fail_register("F8", {HotkeyError::Kind::Unavailable, "F8"});
  ASSERT_FALSE(service->init_global_shortcuts());
  EXPECT_EQ(service->update_shortcut(f6, "F8", std::nullopt).error(),
            "This shortcut is not available: F8 is already taken by another application");
  EXPECT_EQ(add_error("F8"), "This shortcut is not available: F8 is already taken by another application");
  EXPECT_EQ(stored_texts(), Strings{"F6 transcribe"});
  EXPECT_TRUE(hotkeys->registered().empty());

  // A hotkey service that could not start is started by the change.
  restart();
  // The failures planned for F6 and F8 went away with the old fake, so the start is now the only
  // thing that fails.
  hotkeys->fail_start(HotkeyError{HotkeyError::Kind::NoDisplay, "DISPLAY is not set"});
  ASSERT_FALSE(service->init_global_shortcuts());
  EXPECT_EQ(service->update_shortcut(f6, "F7", std::nullopt).error(),
            "This shortcut is not available: Cannot connect to the X display: DISPLAY is not set");
  // Passing no error lifts the planned failure. The same update then starts the backend, registers
  // F7 and completes the start, with no second init call.
  hotkeys->fail_start(std::nullopt);
  ASSERT_TRUE(service->update_shortcut(f6, "F7", std::nullopt));
  EXPECT_EQ(hotkeys->registered(), Strings{"F7"});
  EXPECT_TRUE(service->initialized());
}

// Linux never reports the Fn/Globe key: such a shortcut is refused, and one
// stored earlier is reported as not working.
TEST_F(ShortcutServiceTest, FnGlobeIsRefusedWhereTheKeyIsNeverReported) {
  fn_key_visible = false;
  restart();
  auto f6 = store("F6");
  auto fn = store("Fn", "prompt_refine");
  // Reported before init has run, unlike an ordinary shortcut, because no registration attempt is
  // needed to know it.
  EXPECT_EQ(problems(*service), Strings{"Fn: the Fn/Globe key never reaches programs on Linux"});
  const std::string refused = "This shortcut is not available: the Fn/Globe key never reaches programs on Linux";
  // Adding a modifier does not help: a text with Fn or Globe among its parts is refused.
  for (auto text : {"Ctrl+Fn", "shift+globe"}) EXPECT_EQ(add_error(text), refused) << text;
  EXPECT_EQ(service->update_shortcut(f6, "Alt+Fn", std::nullopt).error(), refused);
  // The stored one may still change its mode, or become a key that works.
  ASSERT_TRUE(service->update_shortcut(fn, "Fn", "transcribe"));
  ASSERT_TRUE(service->update_shortcut(fn, "§", "transcribe"));
  EXPECT_EQ(problems(*service), Strings{});
  EXPECT_EQ(stored_texts(), (Strings{"F6 transcribe", "§ transcribe"}));
}

// The "§" key is grabbed by the special-key listener; another program
// holding it (or no display for the listener) makes a "§" shortcut fail as
// any other: refused when added or changed to, reported when stored, and
// tried again once the other program lets go.
TEST_F(ShortcutServiceTest, ASectionKeyThatCannotBeGrabbedIsRefusedAndReported) {
  // The detail "§" is the name that the message puts before "is already taken".
  const HotkeyError taken{HotkeyError::Kind::Unavailable, "§"};
  const std::string refused = "This shortcut is not available: § is already taken by another application";
  auto f8 = store("F8");
  ASSERT_TRUE(service->init_global_shortcuts());
  // The failure is planned on the listener's backend, since § is not registered through the
  // ordinary one.
  special_keys->fail_register("§", taken);
  {
    log::LogCapture logs;
    auto changed = service->update_shortcut(f8, "§", std::nullopt);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), refused);
    EXPECT_EQ(add_error("§"), refused);
    EXPECT_FALSE(logs.contains_substring("Successfully"));
  }
  // The refused change left the row, the list and the listener's flag alone. F8 must still be in
  // place, or the user would be left with neither key.
  EXPECT_EQ(stored_texts(), Strings{"F8 transcribe"});
  EXPECT_EQ(listed(), Strings{"F8 transcribe"});
  EXPECT_FALSE(listener->section_key_enabled());
  EXPECT_EQ(problems(*service), Strings{});

  // No display for the listener: refused with that reason.
  restart();
  special_keys->fail_start(HotkeyError{HotkeyError::Kind::NoDisplay, "DISPLAY is not set"});
  // Init has not run since the restart, yet the add fails at once: a § shortcut is grabbed when it
  // is added, whereas an ordinary one waits for init.
  EXPECT_EQ(add_error("§"), "This shortcut is not available: Cannot connect to the X display: DISPLAY is not set");
  EXPECT_EQ(stored_texts(), Strings{"F8 transcribe"});

  // A restart with only "§" and Fn/Globe stored, the key held elsewhere:
  // nothing works, and each says why.
  ASSERT_TRUE(db->remove_shortcut(f8));
  // Written straight to the store because the service would refuse both rows. F8 was deleted there
  // too, as the service does not remove its last shortcut.
  store("§", "prompt_refine");
  store("Fn");
  fn_key_visible = false;
  restart();
  special_keys->fail_register("§", taken);
  log::LogCapture logs;
  auto init = service->init_global_shortcuts();
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error(), "Failed to register shortcut '§': § is already taken by another application");
  // The count covers ordinary hotkeys, and none is stored.
  EXPECT_TRUE(logs.contains("Initialized 0 global shortcuts"));
  EXPECT_EQ(problems(*service), (Strings{"§: § is already taken by another application",
                                         "Fn: the Fn/Globe key never reaches programs on Linux"}));
  EXPECT_FALSE(service->initialized());

  // The other program lets go: the next change grabs the key, and it works.
  special_keys->clear_register_failures();
  // Adding any working shortcut after a failed start also retries what failed, here the § key on
  // the other backend.
  add("F7");
  EXPECT_EQ(special_keys->registered(), Strings{"§"});
  EXPECT_EQ(problems(*service), Strings{"Fn: the Fn/Globe key never reaches programs on Linux"});
  // Fn is still listed as a problem, but a key that can never be reported does not keep the start
  // incomplete.
  EXPECT_TRUE(service->initialized());
  special_keys->press({0, "IntlBackslash"});
  EXPECT_EQ(trigger.calls(), Strings{"down prompt_refine"});
}

// The two rows differ as text, since normalizing keeps the repeated modifier, but parse to the
// same keys. The row stored first is served; the second is neither registered again nor treated as
// a failure. The fake writes Cmd as "Super".
TEST_F(ShortcutServiceTest, InitServesTwoStoredTextsOfOneCombinationOnce) {
  store("Cmd+Cmd+K");
  store("Cmd+K");
  ASSERT_TRUE(service->init_global_shortcuts());
  EXPECT_EQ(hotkeys->registered(), Strings{"Super+K"});
  EXPECT_EQ(listed(), Strings{"Cmd+Cmd+K transcribe"});
}

// Validation decides first: "a+b+c+d" both has too many parts and lacks a modifier, and the first
// of these is reported. Duplicates are found by parsed keys as well as by text, so "Cmd+Cmd+B"
// collides with the stored "Cmd+B".
TEST_F(ShortcutServiceTest, AddingRefusesPerTheRulesInOrder) {
  store("Cmd+Shift+K");
  store("Cmd+B");
  ASSERT_TRUE(service->init_global_shortcuts());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a+b+c+d", "Use 3 keys or fewer"},
      {"A", "Must include Cmd, Ctrl, Alt, or Shift"},
      {"F6+A", "Must include Cmd, Ctrl, Alt, or Shift"},
      {"ctrl+c", "This shortcut is reserved by the system"},
      {"cmd+shift+k", "This shortcut already exists"},
      {"Cmd+Cmd+B", "This shortcut already exists"},  // the same keys under another text
      {"Cmd+Foo", "Unknown key: foo"},
      {"Cmd+Shift", "No key specified in shortcut"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(add_error(text), error);
  // None of the refusals left a row or a registration behind.
  EXPECT_EQ(stored_texts(), (Strings{"Cmd+Shift+K transcribe", "Cmd+B transcribe"}));
  EXPECT_EQ(hotkeys->registered(), (Strings{"Super+Shift+K", "Super+B"}));
}

TEST_F(ShortcutServiceTest, AtMostFiveShortcuts) {
  for (auto text : {"F1", "F2", "F3", "F4"}) store(text);
  auto fifth = add("Ctrl+Alt+K");
  EXPECT_EQ(fifth.shortcut_str, "Alt+Ctrl+K");
  // The limit is checked before validation, so "A" and "a+b+c+d" get this message as well and not
  // the one for their own fault.
  for (auto text : {"F7", "A", "a+b+c+d", "Cmd+Shift+K"}) EXPECT_EQ(add_error(text), "Maximum 5 shortcuts allowed");
  EXPECT_EQ(db->get_shortcut_count().value(), 5);
}

// Without a given mode the shortcut gets "transcribe". The command log line quotes the text as
// typed, the success line the canonical one.
TEST_F(ShortcutServiceTest, AddingAfterInitRegistersListsAndStores) {
  store("F6");
  ASSERT_TRUE(service->init_global_shortcuts());
  log::LogCapture logs;
  auto record = add("ctrl+alt+d");
  EXPECT_EQ(record.shortcut_str, "Alt+Ctrl+D");
  EXPECT_EQ(record.mode, "transcribe");
  EXPECT_EQ(hotkeys->registered(), (Strings{"F6", "Alt+Ctrl+D"}));
  EXPECT_EQ(listed(), (Strings{"F6 transcribe", "Alt+Ctrl+D transcribe"}));
  EXPECT_TRUE(logs.contains("Command: add_shortcut(\"ctrl+alt+d\", mode=transcribe)"));
  EXPECT_TRUE(logs.contains("Successfully added shortcut: Alt+Ctrl+D mode=transcribe"));

  hotkeys->press({MOD_CONTROL | MOD_ALT, "KeyD"});
  EXPECT_EQ(trigger.calls(), Strings{"down transcribe"});
}

TEST_F(ShortcutServiceTest, AddingACombinationThatIsTakenChangesNothing) {
  store("F6");
  ASSERT_TRUE(service->init_global_shortcuts());
  // The planned failure must use the canonical name, because that is how the fake identifies the
  // keys; the text typed below differs.
  hotkeys->fail_register("Alt+Ctrl+K", {HotkeyError::Kind::Unavailable, "Alt+Ctrl+K"});
  EXPECT_EQ(add_error("Ctrl+Alt+K"),
            "This shortcut is not available: Alt+Ctrl+K is already taken by another application");
  EXPECT_EQ(stored_texts(), Strings{"F6 transcribe"});
  EXPECT_EQ(listed(), Strings{"F6 transcribe"});
}

// The keys are registered before the row is written. When the INSERT fails they have to be
// released again, or Alt+Ctrl+K would stay grabbed with no stored shortcut behind it.
TEST_F(ShortcutServiceTest, AStoreFailureAfterRegisteringUndoesTheRegistration) {
  store("F6");
  ASSERT_TRUE(service->init_global_shortcuts());
  fail_store("INSERT");
  EXPECT_EQ(add_error("Ctrl+Alt+K"), "Database error: disk full");
  EXPECT_EQ(hotkeys->registered(), Strings{"F6"});
  EXPECT_EQ(listed(), Strings{"F6 transcribe"});
}

// Before init the backend is not even started, so its call list stays empty and the fallback is
// still the current shortcut. Init then reads both rows and registers them, each with its stored
// mode.
TEST_F(ShortcutServiceTest, AddingBeforeInitOnlyStoresAndInitRegistersLater) {
  store("F6");
  add("Ctrl+Alt+K", "prompt_refine");
  EXPECT_TRUE(hotkeys->calls().empty());
  EXPECT_EQ(service->get_current_shortcut(), "Shift+Z");
  ASSERT_TRUE(service->init_global_shortcuts());
  EXPECT_EQ(listed(), (Strings{"F6 transcribe", "Alt+Ctrl+K prompt_refine"}));
}

TEST_F(ShortcutServiceTest, AddingFnStartsTheListenerAndLeavesTheHotkeysAlone) {
  store("F6");
  ASSERT_TRUE(service->init_global_shortcuts());
  hotkeys->clear_calls();
  log::LogCapture logs;
  auto record = add("Fn", "prompt_refine");
  EXPECT_EQ(record.shortcut_str, "Fn");
  EXPECT_TRUE(logs.contains("Initializing special key listener for shortcut: Fn"));
  EXPECT_TRUE(listener->listener_initialized());
  EXPECT_TRUE(listener->fn_key_enabled());
  EXPECT_FALSE(listener->section_key_enabled());
  EXPECT_EQ(modes->get_fn_shortcut_mode(), "prompt_refine");
  EXPECT_TRUE(hotkeys->calls().empty());
  EXPECT_EQ(service->get_current_shortcut(), "F6");
  auto lines = logs.messages("quirn_lib::commands::shortcuts");
  // Searched for among the captured lines, so the check does not depend on their order or on what
  // else was logged.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Fn key listener enabled: true"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Section key listener enabled: false"), lines.end());

  // "globe" normalizes to "Fn", the text that is already stored.
  EXPECT_EQ(add_error("globe"), "This shortcut already exists");
}

TEST_F(ShortcutServiceTest, SpecialKeyTextsAreStoredInCanonicalForm) {
  store("F6");
  EXPECT_EQ(add("globe").shortcut_str, "Fn");
  EXPECT_EQ(add("§", "prompt_refine").shortcut_str, "§");
  EXPECT_TRUE(listener->section_key_enabled());
  EXPECT_EQ(special_keys->registered(), Strings{"§"});  // the ISO key is grabbed
  // Works although init has not run in this test, because adding § started the listener at once.
  special_keys->press({0, "IntlBackslash"});
  EXPECT_EQ(trigger.calls(), Strings{"down prompt_refine"});
  // Served the same way now and after a restart: classified by what is stored.
  EXPECT_EQ(add(" fn+ctrl").shortcut_str, "Ctrl+Fn");
  EXPECT_TRUE(hotkeys->calls().empty());
}

// The given "f6" normalizes to the stored "F6", so this is a change of mode alone and the backend
// is left out of it. The list entry is taken out and appended again, which moves F6 from first to
// last.
TEST_F(ShortcutServiceTest, UpdatingToANewModeKeepsTheRegistrationAndMovesTheEntryLast) {
  auto f6 = store("F6");
  store("Alt+Ctrl+K");
  ASSERT_TRUE(service->init_global_shortcuts());
  hotkeys->clear_calls();
  log::LogCapture logs;
  auto updated = service->update_shortcut(f6, "f6", "prompt_refine");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->shortcut_str, "F6");
  EXPECT_EQ(updated->mode, "prompt_refine");
  EXPECT_TRUE(logs.contains("Command: update_shortcut(" + std::to_string(f6) + ", \"f6\", mode=prompt_refine)"));
  EXPECT_TRUE(
      logs.contains("Successfully updated shortcut " + std::to_string(f6) + " from 'F6' to 'F6' mode=prompt_refine"));
  EXPECT_TRUE(hotkeys->calls().empty());  // the same keys stay registered
  EXPECT_EQ(listed(), (Strings{"Alt+Ctrl+K transcribe", "F6 prompt_refine"}));
  hotkeys->press(F6);
  EXPECT_EQ(trigger.calls(), Strings{"down prompt_refine"});
}

TEST_F(ShortcutServiceTest, UpdatingRegistersTheNewCombinationBeforeReleasingTheOld) {
  auto f6 = store("F6");
  ASSERT_TRUE(service->init_global_shortcuts());
  hotkeys->clear_calls();
  auto updated = service->update_shortcut(f6, "Ctrl+Alt+K", std::nullopt);
  ASSERT_TRUE(updated) << updated.error();
  // With the reverse order, a refusal of the new keys would come after the old ones were already
  // released.
  EXPECT_EQ(hotkeys->calls(), (Strings{"register Alt+Ctrl+K", "unregister F6"}));
  EXPECT_EQ(listed(), Strings{"Alt+Ctrl+K transcribe"});
  EXPECT_EQ(stored_texts(), Strings{"Alt+Ctrl+K transcribe"});
}

// Tries both ways an update can fail, first a refused registration and then a refused write, and
// checks the outcome once for both.
TEST_F(ShortcutServiceTest, AFailedUpdateKeepsTheOldShortcutRegisteredAndStored) {
  auto f6 = store("F6", "prompt_refine");
  ASSERT_TRUE(service->init_global_shortcuts());

  hotkeys->fail_register("Alt+Ctrl+K", {HotkeyError::Kind::Unavailable, "Alt+Ctrl+K"});
  auto taken = service->update_shortcut(f6, "Ctrl+Alt+K", std::nullopt);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "This shortcut is not available: Alt+Ctrl+K is already taken by another application");
  hotkeys->clear_register_failures();

  fail_store("UPDATE");
  auto unsaved = service->update_shortcut(f6, "Ctrl+Alt+J", std::nullopt);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error(), "Database error: disk full");

  // F6 alone is registered, so nothing of Ctrl+Alt+J is left over from the failed write.
  EXPECT_EQ(hotkeys->registered(), Strings{"F6"});
  EXPECT_EQ(listed(), Strings{"F6 prompt_refine"});
  EXPECT_EQ(stored_texts(), Strings{"F6 prompt_refine"});
  hotkeys->press(F6);
  EXPECT_EQ(trigger.calls(), Strings{"down prompt_refine"});
}

// These refusals do not depend on init, which is not called here. "Ctrl+Alt+Alt+K" means the same
// keys as the other row, but it has four parts and the part limit is checked before duplicates.
TEST_F(ShortcutServiceTest, UpdatingRefusals) {
  auto f6 = store("F6");
  store("Alt+Ctrl+K");
  const std::vector<std::tuple<int64_t, std::string, std::string>> cases = {
      {f6 + 100, "F7", "Shortcut not found"},
      {f6 + 100, "A", "Must include Cmd, Ctrl, Alt, or Shift"},  // validation comes first
      {f6, "ctrl+alt+k", "This shortcut already exists"},
      {f6, "Ctrl+Ctrl+Alt+K", "Use 3 keys or fewer"},
      {f6, "Ctrl+Alt+Alt+K", "Use 3 keys or fewer"},
      {f6, "Ctrl+Foo", "Unknown key: foo"},
  };
  for (const auto& [id, text, error] : cases) {
    auto result = service->update_shortcut(id, text, std::nullopt);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), error) << text;
  }
  EXPECT_EQ(stored_texts(), (Strings{"F6 transcribe", "Alt+Ctrl+K transcribe"}));
}

// Moving to Fn releases F6 and drops it from the list, so the current shortcut becomes the next
// one listed. The row keeps its id, which lets the same id be changed back to an ordinary key.
TEST_F(ShortcutServiceTest, UpdatingAnOrdinaryShortcutToFnMovesItToTheListener) {
  auto f6 = store("F6");
  store("Alt+Ctrl+K");
  ASSERT_TRUE(service->init_global_shortcuts());
  auto updated = service->update_shortcut(f6, "Fn", "prompt_refine");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(hotkeys->registered(), Strings{"Alt+Ctrl+K"});
  EXPECT_EQ(listed(), Strings{"Alt+Ctrl+K transcribe"});
  EXPECT_TRUE(listener->listener_initialized());
  EXPECT_TRUE(listener->fn_key_enabled());
  EXPECT_EQ(modes->get_fn_shortcut_mode(), "prompt_refine");
  EXPECT_EQ(service->get_current_shortcut(), "Alt+Ctrl+K");

  // And back: registered again, the Fn flag off.
  ASSERT_TRUE(service->update_shortcut(f6, "F8", std::nullopt));
  EXPECT_EQ(hotkeys->registered(), (Strings{"Alt+Ctrl+K", "F8"}));
  EXPECT_FALSE(listener->fn_key_enabled());
}

TEST_F(ShortcutServiceTest, RemovingUnregistersAndDeletes) {
  auto f6 = store("F6");
  auto k = store("Alt+Ctrl+K");
  ASSERT_TRUE(service->init_global_shortcuts());
  log::LogCapture logs;

  // An unknown id is a successful result holding false, not an error. value() is compared because
  // testing the result itself would only tell that there was no error.
  EXPECT_EQ(service->remove_shortcut(k + 100).value(), false);
  EXPECT_EQ(stored_texts().size(), 2u);
  EXPECT_EQ(hotkeys->registered().size(), 2u);

  EXPECT_EQ(service->remove_shortcut(k).value(), true);
  EXPECT_EQ(hotkeys->registered(), Strings{"F6"});
  EXPECT_EQ(listed(), Strings{"F6 transcribe"});
  EXPECT_TRUE(logs.contains("Command: remove_shortcut(" + std::to_string(k) + ")"));
  EXPECT_TRUE(logs.contains("Successfully removed shortcut id: " + std::to_string(k)));

  // With one row left every removal is refused, even for ids that do not exist: the check for the
  // last shortcut comes before the lookup.
  for (int64_t id : {f6, k, f6 + 100}) {
    auto last = service->remove_shortcut(id);
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error(), "Cannot remove the last shortcut");
  }
  EXPECT_EQ(stored_texts(), Strings{"F6 transcribe"});
}

// When the DELETE fails, the keys stay registered and the entry stays listed, so the service still
// matches the row that is left in the store.
TEST_F(ShortcutServiceTest, AFailedRemovalLeavesTheShortcutWhole) {
  store("F6");
  auto k = store("Alt+Ctrl+K");
  ASSERT_TRUE(service->init_global_shortcuts());
  fail_store("DELETE");
  auto failed = service->remove_shortcut(k);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Database error: disk full");
  EXPECT_EQ(hotkeys->registered(), (Strings{"F6", "Alt+Ctrl+K"}));
  EXPECT_EQ(listed(), (Strings{"F6 transcribe", "Alt+Ctrl+K transcribe"}));
}

// The flag follows the stored rows and goes off with the last Fn shortcut. The mode is left at its
// last value, so it does not tell whether an Fn shortcut exists.
TEST_F(ShortcutServiceTest, RemovingTheOnlyFnShortcutTurnsItsFlagOffAndKeepsItsMode) {
  store("F6");
  auto fn = add("Fn", "prompt_refine");
  EXPECT_TRUE(listener->fn_key_enabled());
  EXPECT_EQ(service->remove_shortcut(fn.id).value(), true);
  EXPECT_FALSE(listener->fn_key_enabled());
  EXPECT_EQ(modes->get_fn_shortcut_mode(), "prompt_refine");
}

TEST_F(ShortcutServiceTest, AStoredFnModeIsRestoredByInitAfterARestart) {
  store("F6");
  store("Fn", "prompt_refine");
  restart();
  // The restart built new modes, which begin at "transcribe"; the stored value arrives with init.
  EXPECT_EQ(modes->get_fn_shortcut_mode(), "transcribe");
  ASSERT_TRUE(service->init_global_shortcuts());
  EXPECT_EQ(modes->get_fn_shortcut_mode(), "prompt_refine");
  // The flag is set by hand and the event given straight to the listener, so the press tests the
  // restored mode and not how the listener gets started.
  listener->set_fn_key_enabled(true);
  listener->handle_key_event({SpecialKeyEvent::Type::FlagsChanged, SpecialKey::Fn, 63, true});
  EXPECT_EQ(trigger.calls(), Strings{"down prompt_refine"});
}

}  // namespace
}  // namespace quirn
