/*
 * Creates AppState on a fake platform and checks which model paths it settles on, with and without
 * an override, and what becomes of a model file that cannot be loaded. The models object answers
 * for paths and presence; the speech object loads the engine, and a failed load there changes what
 * the models object reports.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/sleeper.h"
#include "headless/headless_host.h"
#include "platform/fake/fake_platform.h"
#include "state/app_state.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

Platform fake_platform() { return make_fake_platform(SystemClock::instance(), ThreadSleeper::instance()); }

TEST(AppStateModels, NoDataFolderStopsAtTheModelManagerBeforeTheDatabase) {
  // An empty AppConfig has no data folder, and the error names the first service that needs one.
  auto state = AppState::create(AppConfig{}, fake_platform());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Failed to create ModelManager: NoDataDir");
}

TEST(AppStateModels, ModelsFolderIsKnownButNotCreated) {
  testing::TempDir dir;
  AppConfig config;
  config.data_dir = dir / "data";
  auto state = AppState::create(config, fake_platform());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->models->models_dir(), dir / "data" / "models");
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "models"));
  EXPECT_EQ((*state)->models->english_model_path(), dir / "data" / "models" / "ggml-base.en.bin");
  EXPECT_TRUE((*state)->platform.http);  // the real HTTPS client when none is given
}

TEST(AppStateModels, HeadlessSpeechModelOptionReplacesTheEnglishModel) {
  const char* argv[] = {"quirn-headless", "--speech-model", "/models/tiny.bin"};
  HeadlessOptions options;
  // A result that converts to false means the arguments were read and the program may go on.
  ASSERT_FALSE(parse_headless_args(3, const_cast<char**>(argv), options));
  testing::TempDir dir;
  AppConfig config;
  config.data_dir = dir.path();
  config.speech_model_override = options.speech_model;
  auto state = AppState::create(config, fake_platform());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->models->english_model_path(), "/models/tiny.bin");
}

TEST(AppStateModels, ADamagedSpeechModelIsMovedAsideAndNoLongerCountsAsDownloaded) {
  testing::TempDir dir;
  AppConfig config;
  config.data_dir = dir.path();
  auto state = AppState::create(config, fake_platform());
  ASSERT_TRUE(state) << state.error();
  auto path = (*state)->models->english_model_path();
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream{path}; }
  // The right size is enough to count as present here; the zeros come to light when the model is
  // loaded.
  std::filesystem::resize_file(path, ENGLISH_MODEL.size);  // the exact size, all zeros (sparse)
  ASSERT_TRUE((*state)->models->is_english_model_present());

  auto engine = (*state)->speech->ensure_english_ready();
  ASSERT_FALSE(engine);
  EXPECT_THAT(engine.error(), ::testing::StartsWith("Failed to load Whisper: "));
  EXPECT_THAT(engine.error(), ::testing::EndsWith("it will be downloaded again)"));
  // With the file moved to the .damaged name, the model path is free for a new download.
  EXPECT_FALSE((*state)->models->is_english_model_present());
  EXPECT_TRUE(std::filesystem::exists(path.string() + ".damaged"));
}

}  // namespace
}  // namespace quirn
