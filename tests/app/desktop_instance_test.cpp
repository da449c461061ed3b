// Starting `quirn` again while it runs: the second start hands over to the
// running one (which shows its window) and ends; another data folder runs a
// Quirn of its own. One process per data folder, quirn-headless included.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/app_test_support.h"
#include "support/as_other_user.h"
#include "support/headless_process.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;
using namespace quirn::testing;

TEST(DesktopInstance, OnePerDataFolderAndASecondStartReopensTheWindow) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  auto first = start_app(dir / "data", dir / "first.log");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_for_log("Page loaded in window main", PATIENCE)) << first->log_text();
  auto main_id = wait_for_app_window(first->pid(), "main", PATIENCE);
  ASSERT_TRUE(main_id);
  ASSERT_TRUE(wait_for_mapped(*main_id, true, PATIENCE));
  ASSERT_TRUE(request_close(*main_id));
  ASSERT_TRUE(wait_for_mapped(*main_id, false, PATIENCE)) << first->log_text();

  auto second = start_app(dir / "data", dir / "second.log");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait_exit(PATIENCE), std::optional<int>(0)) << second->log_text();
  EXPECT_TRUE(first->wait_for_log("INFO quirn_lib: App reopen requested (dock icon clicked)", PATIENCE))
      << first->log_text();
  EXPECT_TRUE(wait_for_mapped(*main_id, true, PATIENCE));
  EXPECT_TRUE(first->running());
  // The second start opened nothing of its own.
  EXPECT_EQ(second->log_text().find("Starting Quirn_ I"), std::string::npos) << second->log_text();

  // Another data folder: a Quirn of its own next to the first.
  auto other = start_app(dir / "other", dir / "other.log");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->wait_for_log("Page loaded in window main", PATIENCE)) << other->log_text();
  EXPECT_TRUE(other->running());
  EXPECT_TRUE(first->running());
}

// The lock is the data folder's whatever the environment of each start: one
// from a shell without XDG_RUNTIME_DIR (cron, su, ssh) reaches the Quirn
// started from the desktop. A Quirn that cannot answer (stopped here) is
// reported by a later start, which fails and runs no second copy.
TEST(DesktopInstance, AStartFromAnotherEnvironmentReachesTheRunningQuirn) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  const auto runtime = dir / "runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  auto first = start_app(dir / "data", dir / "first.log", {}, "pages", {{"XDG_RUNTIME_DIR", runtime.string()}});
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_for_log("Page loaded in window main", PATIENCE)) << first->log_text();

  auto second = start_app(dir / "data", dir / "second.log", {}, "pages", {{"XDG_RUNTIME_DIR", std::nullopt}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait_exit(PATIENCE), std::optional<int>(0)) << second->log_text();
  EXPECT_TRUE(first->wait_for_log("App reopen requested", PATIENCE)) << first->log_text();
  EXPECT_NE(second->log_text().find("its window is shown"), std::string::npos) << second->log_text();

  // The running Quirn stops answering: a later start says so, in a window
  // (a start from the desktop's menu has no terminal), and ends with a
  // failure once the person has closed it, without opening the database.
  ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
  auto third = start_app(dir / "data", dir / "third.log", {}, "pages", {{"XDG_RUNTIME_DIR", std::nullopt}});
  ASSERT_TRUE(third);
  auto dialog = wait_for_error_dialog(*third, "second-start-no-answer.png");
  if (dialog) tap_keys({"Escape"});
  auto status = third->wait_exit(PATIENCE);
  ::kill(first->pid(), SIGCONT);
  EXPECT_EQ(status, std::optional<int>(1)) << third->log_text();
  const std::string said = third->log_text();
  EXPECT_NE(said.find("Could not reach the running Quirn: the Quirn that holds " +
                      (dir / "data" / "quirn.lock").string() + " did not answer within 5.0 s"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("its window is shown"), std::string::npos) << said;
  EXPECT_EQ(said.find("Starting Quirn_ I"), std::string::npos) << said;
  EXPECT_TRUE(first->running());
}

// A start that does not run: it says why in a window (saved as
// `screenshot`), ends with status 1 once the person has closed it, has said
// `said` and opened nothing.
void expect_refused_in_a_window(AppProcess& app, const std::string& screenshot, const std::string& said) {
  if (wait_for_error_dialog(app, screenshot)) tap_keys({"Escape"});
  EXPECT_EQ(app.wait_exit(PATIENCE), std::optional<int>(1)) << app.log_text();
  EXPECT_NE(app.log_text().find(said), std::string::npos) << app.log_text();
  EXPECT_EQ(app.log_text().find("Starting Quirn_ I"), std::string::npos) << app.log_text();
}

// quirn-headless has no window to show: an app started on its folder does
// not run beside it, and says so; a host started on an app's folder is
// refused without bringing the app's window back.
TEST(DesktopInstance, AnAppAndAHeadlessHostNeverShareADataFolder) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  const auto data = std::filesystem::canonical(dir.path()) / "data";
  HeadlessProcess::Options host_options;
  host_options.args = {"--data-dir", data.string()};
  host_options.log_file = dir / "host.log";
  auto host = HeadlessProcess::start(host_options);
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE((*host)->call("add_vocabulary_word", {{"word", "Zebra"}}));

  auto app = start_app(data, dir / "app.log");
  ASSERT_TRUE(app);
  expect_refused_in_a_window(*app, "start-beside-headless.png",
                             "Quirn is already running without a window (quirn-headless) on " + data.string() +
                                 ": end it, then start Quirn again.");
  EXPECT_EQ((*host)->call("get_vocabulary").value_or(Json()).size(), 1u);
  (*host)->close_input();
  ASSERT_EQ((*host)->wait_exit(PATIENCE), std::optional<int>(0)) << (*host)->log_text();

  auto running = start_app(data, dir / "running.log");
  ASSERT_TRUE(running);
  ASSERT_TRUE(running->wait_for_log("Page loaded in window main", PATIENCE)) << running->log_text();
  host_options.log_file = dir / "later-host.log";
  auto later = HeadlessProcess::start(host_options);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ((*later)->wait_exit(PATIENCE), std::optional<int>(1)) << (*later)->log_text();
  EXPECT_NE((*later)->log_text().find("another Quirn is running on " + data.string()), std::string::npos)
      << (*later)->log_text();
  EXPECT_TRUE(running->running());
  EXPECT_EQ(running->log_text().find("App reopen requested"), std::string::npos) << running->log_text();
}

// A data folder reached through a link (a home that is a link) starts; its
// store, models and web views' data are in the real folder, and a start by
// the real path meets the running Quirn.
TEST(DesktopInstance, ADataFolderThroughALinkStartsAndIsTheSameFolder) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  const auto disk = std::filesystem::canonical(dir.path()) / "disk";
  std::filesystem::create_directory(disk);
  std::filesystem::create_directory_symlink(disk, dir / "home");
  auto first = start_app(dir / "home" / "share" / "quirn", dir / "first.log");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_for_log("Page loaded in window main", PATIENCE)) << first->log_text();
  const auto real = disk / "share" / "quirn";
  EXPECT_TRUE(std::filesystem::is_regular_file(real / "quirn.db"));
  EXPECT_TRUE(std::filesystem::is_directory(real / "webview"));
  EXPECT_NE(first->log_text().find("Opening database at \"" + (real / "quirn.db").string() + "\""), std::string::npos)
      << first->log_text();

  auto second = start_app(real, dir / "second.log");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait_exit(PATIENCE), std::optional<int>(0)) << second->log_text();
  EXPECT_TRUE(first->wait_for_log("App reopen requested", PATIENCE)) << first->log_text();
  EXPECT_EQ(second->log_text().find("Starting Quirn_ I"), std::string::npos) << second->log_text();
}

// Root on a user's folder, or a folder another user owns: the one-instance
// check cannot be trusted there, so Quirn does not start on it.
TEST(DesktopInstance, AFolderOfAnotherUserIsRefusedInAWindow) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  const auto theirs = std::filesystem::canonical(dir.path()) / "theirs";
  if (!make_folder_of_other_user(theirs)) GTEST_SKIP() << "a folder of another user needs root to make";
  auto app = start_app(theirs, dir / "app.log");
  ASSERT_TRUE(app);
  expect_refused_in_a_window(*app, "start-folder-of-another-user.png",
                             "Quirn cannot start on this data folder: the data folder " + theirs.string() +
                                 " belongs to another user");
  EXPECT_TRUE(std::filesystem::is_empty(theirs));
}

// The children of `pid` in state Z (ended, not waited for).
std::vector<pid_t> zombie_children(pid_t pid) {
  std::vector<pid_t> zombies;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // not a process
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (rest >> state >> ppid && ppid == pid && state == "Z") zombies.push_back(std::stoi(stat));
  }
  return zombies;
}

TEST(DesktopInstance, ARestartLeavesNoZombieProcesses) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  auto app = start_app(dir / "data", dir / "app.log", {}, "restart_pages");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log("Page loaded in window main", PATIENCE)) << app->log_text();
  // The page asks for the restart; the same process runs the program again.
  auto restarted = [&] {
    auto lines = app->log_lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("Page loaded in window main") != l.npos; }) >= 2;
  };
  auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (!restarted() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(restarted()) << app->log_text();
  EXPECT_TRUE(app->running());

  // The earlier program's WebKit processes end with their connections.
  deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (!zombie_children(app->pid()).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(zombie_children(app->pid()), std::vector<pid_t>{}) << app->log_text();
}

}  // namespace
}  // namespace quirn
