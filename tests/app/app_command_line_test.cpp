// The two programs on the command line as a person meets them: --help and
// --version answer and start nothing (scripts/run's --help neither sets up
// nor builds); `quirn` without a display says so in words, after its start-up
// log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/version.h"
#include "platform/linux/child_process.h"
#include "support/patience.h"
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
  auto run = run_child(full, "", testing::PATIENCE, true);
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

// scripts/run sets everything up and then starts quirn; --help and -h answer
// with quirn's own usage before that. Run from a copy of the tree whose
// scripts/setup only leaves a mark, so that a run that sets up shows.
TEST(AppCommandLine, TheRunScriptAnswersHelpBeforeSettingUp) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  fs::create_directories(dir / "scripts");
  // What scripts/run reads to answer: both programs' usage texts and the version.
  for (const char* file :
       {"scripts/run", "src/app/desktop_app.cpp", "src/headless/headless_host.cpp", "src/core/version.h"}) {
    fs::create_directories((dir / file).parent_path());
    fs::copy_file(fs::path(QUIRN_SOURCE_DIR) / file, dir / file);
  }
  {
    std::ofstream setup(dir / "scripts/setup");
    setup << "#!/bin/sh\ntouch \"$(dirname \"$0\")/../set-up\"\nexit 1\n";
  }
  fs::permissions(dir / "scripts/setup", fs::perms::owner_all);

  auto usage = run_merged({QUIRN_APP_BIN, "--help"}, "");
  ASSERT_TRUE(usage.out.starts_with("Usage: quirn [OPTION]...\n")) << usage.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--data-dir", "/d", "-h"}}) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> argv = {(dir / "scripts/run").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = run_merged(argv, "");
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_TRUE(run.out.starts_with(usage.out)) << run.out;
    EXPECT_NE(run.out.find("scripts/run sets Quirn up first"), std::string::npos) << run.out;
  }
  EXPECT_FALSE(fs::exists(dir / "set-up"));
  // A value that reads like an option is a value.
  auto run = run_merged({(dir / "scripts/run").string(), "--data-dir", "--help"}, "");
  EXPECT_NE(run.exit_status, 0);
  EXPECT_TRUE(fs::exists(dir / "set-up"));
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
