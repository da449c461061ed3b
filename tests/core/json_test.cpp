/*
 * Checks that floats become short JSON numbers that read back to the same float, alone and in
 * arrays, and that NaN and infinity become null.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quirn {
namespace {

TEST(JsonF32, WritesTheShortestFormThatReadsBackAsTheSameFloat) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.6f, "0.6"},
      {0.0f, "0.0"},
      {-0.25f, "-0.25"},
      {1e-7f, "1e-07"},
      {0.70710677f, "0.70710677"},
      {16000.0f, "16000.0"},
      {0.999969482421875f, "0.9999695"},
  };
  for (const auto& c : cases) {
    Json j = json_f32(c.value);
    EXPECT_EQ(j.dump(), c.text);
    // Parsing yields a double, so the value is narrowed again before comparing: "0.9999695" is not
    // exactly 0.999969482421875 until it is rounded to float.
    EXPECT_EQ(static_cast<float>(Json::parse(j.dump()).get<double>()), c.value) << c.text;
  }
  EXPECT_TRUE(json_f32(std::numeric_limits<float>::quiet_NaN()).is_null());
  EXPECT_TRUE(json_f32(std::numeric_limits<float>::infinity()).is_null());
  EXPECT_EQ(json_f32_array(std::vector<float>{0.1f, -0.5f}).dump(), "[0.1,-0.5]");
}

}  // namespace
}  // namespace quirn
