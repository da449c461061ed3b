#include "services/speech/whisper_engines.h"

#include <gtest/gtest.h>

#include "support/model_hub_fixture.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

TEST(WhisperEngines, AMultilingualFileThatIsNoModelIsRefusedNotDownloaded) {
  // A multilingual file of the right length that is no model: loaded, not
  // downloaded (there is no downloader), and refused.
  testing::TempDir dir;
  auto models = ModelManager::create(dir.path(), nullptr);
  ASSERT_TRUE(models);
  WhisperEngines engines(**models, WhisperEngineOptions{.threads = 1}, nullptr);
  testing::make_file_of_size((*models)->model_path((*models)->multilingual()), (*models)->multilingual().size);
  auto multilingual = engines.ensure_multilingual_ready();
  ASSERT_FALSE(multilingual);
  EXPECT_TRUE(multilingual.error().starts_with("Failed to load multilingual Whisper: Failed to load model: "))
      << multilingual.error();
  EXPECT_EQ(engines.multilingual(), nullptr);
  EXPECT_EQ(engines.english(), nullptr);
}

}  // namespace
}  // namespace quirn
