/*
 * Starts the application on fake platform services with a temporary data folder, and checks its
 * start, its setup and its failure to start. start_app gives either the App or the text of the
 * error. It reads the stored shortcuts and sets the start-up flags; the listener those flags ask
 * for runs only after setup(), so a shortcut has to be in the database before start() is called.
 */
#include "startup/start_app.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <future>

#include "core/log.h"
#include "core/sleeper.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_shell.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using Strings = std::vector<std::string>;

class StartAppTest : public ::testing::Test {
 protected:
  std::expected<std::unique_ptr<App>, std::string> start(std::optional<std::filesystem::path> data_dir = {}) {
    Platform platform = make_fake_platform(SystemClock::instance(), ThreadSleeper::instance());
    shell = std::dynamic_pointer_cast<FakeShell>(platform.shell);
    AppConfig config;
    config.data_dir = data_dir.value_or(dir.path());
    return start_app(config, std::move(platform), RuntimeOptions{.workers = 2, .cue_threads = 1});
  }
  void store_shortcut(const std::string& text) {
    // The database is closed again when db goes out of scope, before the app opens the same
    // folder.
    auto db = DatabaseService::open(dir.path(), SystemClock::instance());
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->add_shortcut(text, "transcribe"));
  }
  Reply call(App& app, const std::string& name) {
    // Makes an asynchronous command look like a plain call: get() blocks until the callback has
    // set the reply, on whatever thread that happens. A command that did not reply would hang the
    // test.
    std::promise<Reply> reply;
    app.commands().invoke_handler({name, Json::object(), "main", [&](Reply r) { reply.set_value(std::move(r)); }});
    return reply.get_future().get();
  }

  testing::TempDir dir;
  std::shared_ptr<FakeShell> shell;
};

TEST_F(StartAppTest, FirstStartLogsInOrderAndStartsNothingBeforeSetup) {
  log::LogCapture logs;
  auto app = start();
  ASSERT_TRUE(app) << app.error();
  // The whole list is compared, so the order counts and a further line fails the test.
  EXPECT_EQ(logs.messages("quirn_lib"), (Strings{"Starting Quirn_ I", "Using default shortcut: F6"}));
  EXPECT_FALSE((*app)->startup_flags().has_special_shortcut());
  // Every command is there, on the runtime's pool for the asynchronous ones.
  EXPECT_EQ(*call(**app, "get_vocabulary"), Json::array());
  auto shortcuts = call(**app, "get_shortcuts");
  ASSERT_TRUE(shortcuts) << shortcuts.error();
  ASSERT_EQ(shortcuts->size(), 1u);
  EXPECT_EQ((*shortcuts)[0]["shortcut_str"], "F6");
  EXPECT_EQ(call(**app, "no_such_command").error(), "Unknown command: no_such_command");

  (*app)->setup();
  EXPECT_FALSE((*app)->state().fn_key_listener->listener_initialized());  // no special shortcut stored
  (*app)->shutdown();
  (*app)->shutdown();
}

TEST_F(StartAppTest, AStoredSpecialShortcutStartsItsListenerAtSetup) {
  store_shortcut("Fn");
  auto app = start();
  ASSERT_TRUE(app) << app.error();
  EXPECT_TRUE((*app)->startup_flags().has_fn_shortcut);
  EXPECT_FALSE((*app)->state().fn_key_listener->listener_initialized());
  (*app)->setup();
  EXPECT_TRUE((*app)->state().fn_key_listener->listener_initialized());
}

TEST_F(StartAppTest, AServiceThatCannotBeCreatedIsTheStartUpError) {
  // What is in the database file's place: a start never waits on it for good
  // and never changes it.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* cause;
  };
  // Opening a FIFO in the ordinary way waits for its other end, so a start that opened the file
  // before looking at its kind could hang.
  const std::vector<Case> cases = {
      {"a folder", [](const auto& p) { std::filesystem::create_directories(p); }, "is a folder, not a database file"},
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "is a FIFO, not a database file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = dir / c.name;
    std::filesystem::create_directory(data);
    const auto file = data / "quirn.db";
    c.make(file);
    struct stat before {};
    // lstat looks at the entry itself without opening it, so it does not wait on the FIFO.
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    auto app = start(data);
    ASSERT_FALSE(app);
    EXPECT_TRUE(app.error().starts_with("Failed to create DatabaseService: SqliteError(")) << app.error();
    // The error shows its message as a quoted string, so the quotes around the path are expected
    // with a backslash before them.
    EXPECT_NE(app.error().find("\\\"" + file.string() + "\\\" " + c.cause), std::string::npos) << app.error();
    EXPECT_NE(app.error().find("move it away and start Quirn again"), std::string::npos) << app.error();
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);  // a folder keeps its x bit
  }
}

}  // namespace
}  // namespace quirn
