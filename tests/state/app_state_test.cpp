/*
 * Exercises AppState::create, which takes a config and a platform and gives back either a ready
 * state or an error text. One test blocks the store's file, one inspects the state after a good
 * start, and one takes away a single required part per round. Every start gets a data folder
 * inside its test's own temporary directory, so the tests can also check what a start left on
 * disk.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/sleeper.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

Platform fake_platform() { return make_fake_platform(SystemClock::instance(), ThreadSleeper::instance()); }

TEST(AppState, AStoreThatCannotBeOpenedStopsStartUpAfterTheModelServices) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "data" / "quirn.db");  // a folder where the file belongs
  AppConfig config;
  config.data_dir = dir / "data";
  auto state = AppState::create(config, fake_platform());
  ASSERT_FALSE(state);
  // Only the prefix is compared, since the rest is the underlying reason, which is printed if the
  // check fails.
  EXPECT_TRUE(state.error().starts_with("Failed to create DatabaseService: ")) << state.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "models"));
}

TEST(AppState, StartsIdleWithNoEngineLoaded) {
  testing::TempDir dir;
  AppConfig config;
  config.data_dir = dir.path();
  auto state = AppState::create(config, fake_platform());
  // An ASSERT, because the lines below dereference the state.
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->speech->english(), nullptr);
  EXPECT_EQ((*state)->speech->multilingual(), nullptr);
  EXPECT_EQ((*state)->recording->state(), RecordingState::Idle);
  EXPECT_EQ((*state)->recording->config(), RecordingConfig{});
}

TEST(AppState, AMissingPlatformPartOrSettingStopsStartUpBeforeAnyService) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::function<void(AppConfig&, Platform&)> remove;
  } cases[] = {
      {"credentials", [](AppConfig&, Platform& p) { p.credentials = nullptr; }},
      {"shell", [](AppConfig&, Platform& p) { p.shell = nullptr; }},
      {"hotkeys", [](AppConfig&, Platform& p) { p.hotkeys = nullptr; }},
      {"special_keys", [](AppConfig&, Platform& p) { p.special_keys = nullptr; }},
      {"audio_input", [](AppConfig&, Platform& p) { p.audio_input = nullptr; }},
      {"window_system", [](AppConfig&, Platform& p) { p.window_system = nullptr; }},
      {"clipboard", [](AppConfig&, Platform& p) { p.clipboard = nullptr; }},
      {"audio_output", [](AppConfig&, Platform& p) { p.audio_output = nullptr; }},
      {"clock", [](AppConfig& c, Platform&) { c.clock = nullptr; }},
      {"sleeper", [](AppConfig& c, Platform&) { c.sleeper = nullptr; }},
      {"cue_threads", [](AppConfig& c, Platform&) { c.cue_threads = nullptr; }},
  };
  // The case's name serves as its data folder, as the end of the expected error and as the failure
  // label, so it must match the name create reports.
  for (const auto& c : cases) {
    AppConfig config;
    config.data_dir = dir / c.name;
    // Built anew for each case, so exactly one part is missing at a time.
    Platform platform = fake_platform();
    c.remove(config, platform);
    auto state = AppState::create(config, platform);
    ASSERT_FALSE(state) << c.name;
    EXPECT_EQ(state.error(), std::string("Missing platform part: ") + c.name);
    EXPECT_FALSE(std::filesystem::exists(dir / c.name)) << c.name;  // no store was opened
  }
}

}  // namespace
}  // namespace quirn
