#include "state/app_state.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_shell.h"
#include "platform/fake/memory_credential_store.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

Platform fake_platform() {
  Platform platform;
  platform.credentials = std::make_shared<MemoryCredentialStore>();
  platform.shell = std::make_shared<FakeShell>();
  return platform;
}

TEST(AppState, AStoreThatCannotBeOpenedStopsStartUpAfterTheModelServices) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "data" / "quirn.db");  // a folder where the file belongs
  AppConfig config;
  config.data_dir = dir / "data";
  auto state = AppState::create(config, fake_platform());
  ASSERT_FALSE(state);
  EXPECT_TRUE(state.error().starts_with("Failed to create DatabaseService: ")) << state.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "models"));
}

TEST(AppState, StartsIdleWithNoEngineLoaded) {
  testing::TempDir dir;
  AppConfig config;
  config.data_dir = dir.path();
  auto state = AppState::create(config, fake_platform());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->whisper.get(), nullptr);
  EXPECT_EQ((*state)->whisper_multilingual.get(), nullptr);
  EXPECT_EQ((*state)->recording->state(), RecordingState::Idle);
  EXPECT_EQ((*state)->recording->config(), RecordingConfig{});
}

}  // namespace
}  // namespace quirn
