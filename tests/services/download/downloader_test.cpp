/*
 * Checks that DownloadProgress writes its percentage with single-precision digits: 1 of 3 gives
 * 33.333336, not the longer digits of a double.
 */
#include "services/download/downloader.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(DownloadProgress, JsonShowsTheSinglePrecisionValue) {
  float third = static_cast<float>(1) / static_cast<float>(3) * 100.0f;
  EXPECT_EQ((DownloadProgress{1, 3, third}.to_json().dump()), R"({"downloaded":1,"total":3,"percentage":33.333336})");
  EXPECT_EQ((DownloadProgress{0, 0, 0.0f}.to_json().dump()), R"({"downloaded":0,"total":0,"percentage":0.0})");
}

}  // namespace
}  // namespace quirn
