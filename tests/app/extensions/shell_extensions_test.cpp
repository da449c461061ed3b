/*
 * Calls the opener, permission, process, menu and updater operations by name and checks both the
 * replies and what reached the fakes behind them. The fixture registers the working extensions
 * with a launcher, a relauncher and an updater that the tests keep hold of, then the operations
 * that only answer as unavailable. Launches show up as argument lists, and a fake told to fail has
 * its error text come back in the reply. The updater test depends on its order: a version is
 * offered, a check finds it, and only then can it be installed.
 */
#include "app/extensions/shell_extensions.h"

#include <gtest/gtest.h>

#include "app/access_authority.h"
#include "app/extensions/unavailable_operations.h"
#include "app/extensions/updater_extension.h"
#include "platform/fake/fake_relauncher.h"
#include "support/command_harness.h"
#include "support/update_server.h"

namespace quirn {
namespace {

using Argv = std::vector<std::string>;

class ShellExtensionsTest : public ::testing::Test {
 protected:
  ShellExtensionsTest() {
    register_shell_extensions(*app.registry, {updater, app.launcher, relauncher});
    register_unavailable_operations(*app.registry);
  }
  // When app.call gives no reply at all, the result is the error "unhandled", so an unanswered
  // operation fails a success check instead of leaving an empty optional to be read.
  Reply call(const std::string& name, Json args = Json::object()) {
    return app.call(name, std::move(args)).value_or(std::unexpected(std::string("unhandled")));
  }

  testing::CommandHarness app;
  testing::UpdateServer s;
  // Built from s, which therefore has to be declared above it. Both exist before the constructor
  // body registers the updater.
  std::shared_ptr<Updater> updater = std::make_shared<Updater>(s.config(), s.http);
  std::shared_ptr<FakeRelauncher> relauncher = std::make_shared<FakeRelauncher>();
};

TEST_F(ShellExtensionsTest, OpenerHandsAllowedAddressesToXdgOpenAsOneArgument) {
  // The space, the semicolon and $(reboot) would be split or run by a shell. The expected argument
  // list holds the whole address as one element, so any pass through a shell would show.
  const std::string url = "https://quirn.app/help?q=a b;$(reboot)";
  ASSERT_TRUE(call("plugin:opener|open_url", {{"url", url}}));
  ASSERT_TRUE(call("plugin:opener|open_url", {{"url", "mailto:me@example.com"}, {"with", nullptr}}));
  EXPECT_EQ(app.launcher->started, (std::vector<Argv>{{"xdg-open", url}, {"xdg-open", "mailto:me@example.com"}}));

  // Cleared so that the empty check below covers only the refused calls.
  app.launcher->started.clear();
  for (auto refused : {"file:///etc/passwd", "/usr/bin/xterm", "--help", "javascript:alert(1)"})
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", refused}}).error(),
              "Not allowed to open this address: only http, https, mailto and tel addresses are opened");
  // The address itself is allowed here; naming a program in "with" is what gets it refused, while
  // the null above counts as none.
  EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "https://x.example"}, {"with", "firefox"}}));
  EXPECT_TRUE(app.launcher->started.empty());

  app.launcher->fail = "No such file or directory (os error 2)";
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://x.example"}}).error(),
            "Failed to start xdg-open: No such file or directory (os error 2)");
}

TEST_F(ShellExtensionsTest, RevealOpensTheFolderOfAnExistingItem) {
  ASSERT_TRUE(call("plugin:opener|reveal_item_in_dir", {{"path", s.program.string()}}));
  // The folder is opened, not the program file inside it.
  EXPECT_EQ(app.launcher->started, (std::vector<Argv>{{"xdg-open", s.bin.string()}}));
  EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", {{"path", "relative/file"}}));
  EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", {{"path", (s.bin / "missing").string()}}));
}

TEST_F(ShellExtensionsTest, PermissionChecksAndRequestsAnswerGranted) {
  for (auto what :
       {"accessibility", "full_disk_access", "screen_recording", "microphone", "camera", "input_monitoring"}) {
    std::string base = std::string("plugin:macos-permissions|");
    EXPECT_EQ(*call(base + "check_" + what + "_permission"), true) << what;
    EXPECT_EQ(*call(base + "request_" + what + "_permission"), true) << what;
  }
}

TEST_F(ShellExtensionsTest, RestartRelaunchesAndReportsAFailure) {
  EXPECT_TRUE(call("plugin:process|restart"));
  const std::string failure = "Failed to restart /usr/bin/quirn: No such file or directory (os error 2)";
  // From here the relauncher answers with this text, which must reach the caller unchanged. The
  // count of 2 below includes the failed attempt.
  relauncher->fail(failure);
  EXPECT_EQ(call("plugin:process|restart").error(), failure);
  EXPECT_EQ(relauncher->calls, 2);
  EXPECT_FALSE(app.registry->has("plugin:process|exit"));
}

TEST_F(ShellExtensionsTest, EveryGrantedOperationAnswersAndThoseWithoutALinuxCounterpartSaySo) {
  for (auto op : allowed_extension_operations()) EXPECT_TRUE(app.registry->has(std::string(op))) << op;
  EXPECT_EQ(call("plugin:menu|new").error(), "plugin:menu|new is not available in Quirn on Linux");
  EXPECT_FALSE(app.registry->has("plugin:global-shortcut|register_all")) << "not granted, so not registered";
}

TEST_F(ShellExtensionsTest, UpdaterThroughTheDispatcherWithProgressEvents) {
  s.offer("1.0.4", s.new_program, s.sign(s.new_program, "1.0.4"));
  auto found = call("plugin:updater|check");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->value("version", ""), "1.0.4");
  auto rid = (*found)["rid"].get<int64_t>();

  EXPECT_FALSE(call("plugin:updater|download_and_install", {{"rid", "1"}}));  // arguments are strict
  auto installed = call("plugin:updater|download_and_install", {{"rid", rid}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->is_null());
  EXPECT_EQ(s.installed(), s.new_program);

  auto events = app.shell->events();
  ASSERT_FALSE(events.empty());
  for (const auto& [name, payload] : events) EXPECT_EQ(name, UPDATE_PROGRESS_EVENT);
  // The last event has to report the complete download: every byte of the program, and 100
  // percent.
  EXPECT_EQ(events.back().second["downloaded"], s.new_program.size());
  EXPECT_EQ(events.back().second["percentage"], 100.0);

  // Without a rid: the update of the latest check, as long as it found one.
  const std::string newer = testing::UpdateServer::program_for_this_machine(std::string(MIN_PROGRAM_SIZE, '5'));
  s.offer("1.0.5", newer, s.sign(newer, "1.0.5"));
  // Offering 1.0.5 does not make it known, and the 1.0.4 update was used up by its install, so
  // there is nothing to install until the next check.
  EXPECT_EQ(call("plugin:updater|install").error(), "No update is known: check for updates first");
  ASSERT_TRUE(call("plugin:updater|check"));
  ASSERT_TRUE(call("plugin:updater|download_and_install", {{"rid", nullptr}}));
  EXPECT_EQ(s.installed(), newer);

  // 1.0.3 is older than both versions installed above. The check answers null, and an install
  // without a rid then has no update to take.
  s.offer("1.0.3", s.new_program, s.sign(s.new_program, "1.0.3"));
  EXPECT_TRUE(call("plugin:updater|check")->is_null());
  EXPECT_EQ(call("plugin:updater|download_and_install").error(), "No update is known: check for updates first");
}

}  // namespace
}  // namespace quirn
