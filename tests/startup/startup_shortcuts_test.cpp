/*
 * Checks how stored shortcuts take effect at start. prepare_startup_shortcuts reads the database,
 * stores F6 if it is empty, records the modes of the special keys and returns flags;
 * start_special_key_listener then starts the listener if a flag asks for it. The database is a
 * real one in a temporary folder, while the hotkeys and the recording trigger are fakes.
 */
#include "startup/startup_shortcuts.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/fake/fake_global_hotkeys.h"
#include "support/fake_recording_trigger.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using Strings = std::vector<std::string>;

class StartupShortcutsTest : public ::testing::Test {
 protected:
  StartupShortcutsTest() { db = std::move(*DatabaseService::open(dir.path(), clock)); }
  void store(const std::string& text, const std::string& mode = "transcribe") {
    // A manual clock stands still by itself; without this step shortcuts stored in a row would
    // share one time.
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(db->add_shortcut(text, mode));
  }

  // Members are destroyed in reverse order, so the database closes before its clock and its folder
  // go.
  testing::TempDir dir;
  ManualClock clock;
  std::unique_ptr<DatabaseService> db;
  SpecialKeyModes modes;
};

TEST_F(StartupShortcutsTest, FirstStartStoresF6Once) {
  log::LogCapture logs;
  auto flags = prepare_startup_shortcuts(*db, modes);
  EXPECT_FALSE(flags.has_fn_shortcut);
  EXPECT_FALSE(flags.has_section_shortcut);
  EXPECT_FALSE(flags.has_special_shortcut());
  auto stored = db->get_shortcuts().value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].shortcut_str, "F6");
  EXPECT_EQ(stored[0].mode, "transcribe");
  EXPECT_EQ(logs.messages("quirn_lib"), Strings{"Using default shortcut: F6"});
  EXPECT_TRUE(logs.contains("Added shortcut: F6 mode=transcribe (id: 1)"));

  logs.clear();
  // The second run finds F6 in place: it adds nothing and logs the loading instead of the default.
  prepare_startup_shortcuts(*db, modes);
  EXPECT_EQ(db->get_shortcut_count().value(), 1);
  EXPECT_EQ(logs.messages("quirn_lib"), Strings{"Loaded 1 shortcuts from database"});
}

TEST_F(StartupShortcutsTest, AFailedDefaultWriteIsAWarningAndStartUpGoesOn) {
  // Makes inserts into the table fail while reading still works, as the count at the end shows. F6
  // is then still announced as the default, though nothing is stored.
  testing::fail_store_writes(db->path(), "shortcuts", "INSERT");
  log::LogCapture logs;
  auto flags = prepare_startup_shortcuts(*db, modes);
  EXPECT_FALSE(flags.has_special_shortcut());
  EXPECT_EQ(logs.messages("quirn_lib"),
            (Strings{"Failed to save default shortcut: Database error: disk full", "Using default shortcut: F6"}));
  EXPECT_EQ(db->get_shortcut_count().value(), 0);
}

TEST_F(StartupShortcutsTest, FlagsUseTheShortcutClassifiers) {
  struct Case {
    Strings stored;
    bool fn;
    bool section;
  };
  // Case and a leading space do not matter, and Fn counts even with a modifier beside it, while §
  // counts only on its own.
  const std::vector<Case> cases = {
      {{"Fn"}, true, false},      {{"fn"}, true, false},
      {{"Globe"}, true, false},   {{"Cmd+Fn"}, true, false},
      {{"§"}, false, true},       {{" §"}, false, true},
      {{"Section"}, false, true}, {{"IntlBackslash"}, false, true},
      {{"Ctrl+§"}, false, false},  // an ordinary shortcut on the ISO key
      {{"Cmd+§"}, false, false},  {{"F6", "Alt+Ctrl+K"}, false, false},
      {{"Fn", "§"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.front());
    testing::TempDir fresh_dir;
    db = std::move(*DatabaseService::open(fresh_dir.path(), clock));
    for (const auto& text : c.stored) store(text);
    auto flags = prepare_startup_shortcuts(*db, modes);
    EXPECT_EQ(flags.has_fn_shortcut, c.fn);
    EXPECT_EQ(flags.has_section_shortcut, c.section);
    EXPECT_EQ(flags.has_special_shortcut(), c.fn || c.section);
  }
}

TEST_F(StartupShortcutsTest, StoredSpecialKeysDictateInTheirModesFromTheStart) {
  store("F6");
  store("Fn", "prompt_refine");
  store("§", "prompt_refine");
  auto flags = prepare_startup_shortcuts(*db, modes);
  EXPECT_EQ(modes.get_fn_shortcut_mode(), "prompt_refine");
  EXPECT_EQ(modes.get_section_shortcut_mode(), "prompt_refine");

  auto keys = std::make_shared<FakeGlobalHotkeys>();
  testing::FakeRecordingTrigger trigger;
  FnKeyListener listener(keys, trigger, modes);
  start_special_key_listener(flags, listener);
  EXPECT_TRUE(listener.listener_initialized());
  EXPECT_TRUE(listener.fn_key_enabled());
  EXPECT_TRUE(listener.section_key_enabled());
  // IntlBackslash is the section key, so the mode stored for § has to reach the trigger. No
  // release is sent, hence the single call.
  keys->press({0, "IntlBackslash"});
  EXPECT_EQ(trigger.calls(), Strings{"down prompt_refine"});
}

TEST_F(StartupShortcutsTest, NoSpecialShortcutStartsNoListener) {
  auto keys = std::make_shared<FakeGlobalHotkeys>();
  testing::FakeRecordingTrigger trigger;
  FnKeyListener listener(keys, trigger, modes);
  log::LogCapture logs;
  start_special_key_listener(prepare_startup_shortcuts(*db, modes), listener);
  EXPECT_FALSE(listener.listener_initialized());
  // Not even a registration reached the hotkeys.
  EXPECT_TRUE(keys->calls().empty());
  EXPECT_FALSE(logs.contains("Special key listener initialized"));
}

}  // namespace
}  // namespace quirn
