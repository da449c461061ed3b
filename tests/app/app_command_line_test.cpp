// The two programs on the command line as a person meets them: --help and
// --version answer and start nothing; `quirn` without a display says so in
// words, after its start-up log lines.
#include <gtest/gtest.h>

#include "core/version.h"
#include "platform/linux/child_process.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;

// Runs `argv` with DISPLAY as given (unset when empty), standard error merged
// into standard output in the order written.
ChildOutput run_merged(std::vector<std::string> argv, const std::string& display) {
  std::vector<std::string> full = {"env"};
  if (display.empty()) {
    full.insert(full.end(), {"-u", "DISPLAY"});
  } else {
    full.push_back("DISPLAY=" + display);
  }
  full.insert(full.end(), {"sh", "-c", "exec \"$@\" 2>&1", "sh"});
  full.insert(full.end(), argv.begin(), argv.end());
  auto run = run_child(full, "", 30s, true);
  if (!run) {
    ADD_FAILURE() << run.error().detail;
    return {};
  }
  return *run;
}

TEST(AppCommandLine, HelpAndVersionAnswerWithoutStartingAnything) {
  testing::TempDir dir;
  struct Case {
    std::string program, arg, starts_with;
  };
  const std::vector<Case> cases = {
      {QUIRN_APP_BIN, "--help", "Usage: quirn [OPTION]...\n"},
      {QUIRN_APP_BIN, "-h", "Usage: quirn [OPTION]...\n"},
      {QUIRN_APP_BIN, "--version", std::string(APP_VERSION) + "\n"},
      {QUIRN_HEADLESS_BIN, "--help", "Usage: quirn-headless [OPTION]...\n"},
      {QUIRN_HEADLESS_BIN, "--version", std::string(APP_VERSION) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + c.arg);
    // --help first wins over what follows, even an unknown option.
    auto run = run_merged({c.program, c.arg, "--frobnicate", "--data-dir", (dir / "data").string()}, "");
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_TRUE(run.out.starts_with(c.starts_with)) << run.out;
    if (c.arg == "--version") EXPECT_EQ(run.out, c.starts_with);
  }
  EXPECT_EQ(std::string(APP_VERSION), "1.0.3");
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));  // nothing started

  for (const std::string program : {QUIRN_APP_BIN, QUIRN_HEADLESS_BIN}) {
    auto name = std::filesystem::path(program).filename().string();
    auto run = run_merged({program, "--frobnicate"}, "");
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, name + ": unknown option: --frobnicate\nTry '" + name + " --help' for more information.\n");
  }
}

TEST(AppCommandLine, WithoutADisplayTheAppSaysSoAfterItsStartUpLines) {
  struct Case {
    std::string display, reason;
  };
  const std::vector<Case> cases = {
      {"", "no X11 display is available (DISPLAY is not set)"},
      {":4242", "the X11 display \":4242\" cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    testing::TempDir dir;
    auto run = run_merged({QUIRN_APP_BIN, "--data-dir", (dir / "data").string()}, c.display);
    EXPECT_EQ(run.exit_status, 1) << run.out;
    auto banner = run.out.find("INFO quirn_lib: Starting Quirn_ I");
    auto fallback = run.out.find("INFO quirn_lib: Using default shortcut: F6");
    auto message = run.out.find("Quirn cannot open its windows: " + c.reason + ".\n");
    ASSERT_NE(banner, std::string::npos) << run.out;
    ASSERT_NE(message, std::string::npos) << run.out;
    EXPECT_LT(banner, fallback);
    EXPECT_LT(fallback, message);
    EXPECT_NE(run.out.find("start it from the desktop's menu", message), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("quirn-headless runs Quirn's backend alone", message), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Failed to build"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace quirn
