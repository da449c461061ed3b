#include "dispatch/command_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/command_harness.h"

namespace quirn {
namespace {

constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();

TEST(CommandArgs, IntegersMustLieWithinTheirRange) {
  testing::CommandHarness app;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(app.call("add_transcription",
                         {{"id", fmt::format("t{}", i)}, {"text", "kept"}, {"timestamp", 1000 + i}, {"duration", 10}}));
  auto history_size = [&] { return (**app.call("get_transcription_history")).size(); };

  struct Case {
    const char* what;
    Json since;
    bool accepted;
  } cases[] = {
      {"2^63-1", Json(I64_MAX), true},
      {"2^63", Json(uint64_t{1} << 63), false},
      {"2^64-1", Json(std::numeric_limits<uint64_t>::max()), false},
      {"3.0", Json(3.0), false},
      {"1e300", Json(1e300), false},
  };
  for (const auto& c : cases) {
    auto reply = *app.call("delete_history_since", {{"sinceTimestamp", c.since}});
    EXPECT_EQ(bool(reply), c.accepted) << c.what;
    if (!reply) EXPECT_NE(reply.error().find("expected i64"), std::string::npos) << reply.error();
    EXPECT_EQ(history_size(), 3u) << c.what << ": nothing may be deleted";
  }
  // The lowest integer is a valid time too: it takes the whole history.
  EXPECT_EQ(**app.call("delete_history_since", {{"sinceTimestamp", I64_MIN}}), 3);

  for (auto [value, accepted] :
       std::initializer_list<std::pair<Json, bool>>{{Json(255), true},
                                                    {Json(256), false},
                                                    {Json(-1), false},
                                                    {Json(uint64_t{1} << 63), false},
                                                    {Json(std::numeric_limits<uint64_t>::max()), false},
                                                    {Json(255.0), false}}) {
    Json value_copy = value;
    auto converted = convert_arg<Byte>(&value_copy);
    EXPECT_EQ(bool(converted), accepted) << value.dump();
    if (converted) EXPECT_EQ(converted->value, 255);
  }
}

TEST(CommandArgs, FloatNarrowingIsDefinedEverywhere) {
  constexpr float FMAX = std::numeric_limits<float>::max();
  constexpr float INF = std::numeric_limits<float>::infinity();
  struct Case {
    double in;
    float out;
  } cases[] = {
      {0.5, 0.5f},
      {1e39, INF},
      {-1e39, -INF},
      {1e308, INF},
      {static_cast<double>(FMAX), FMAX},
      {0x1.fffffefp+127, FMAX},  // just under the half step above FLT_MAX
      {0x1.ffffffp+127, INF},    // the half step itself rounds to infinity
      {-0x1.fffffefp+127, -FMAX},
      {1e-50, 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(narrow_to_float(c.in), c.out) << c.in;

  Json huge = Json::array({1e39, -1e39, 0.25});
  auto samples = convert_arg<std::vector<float>>(&huge);
  ASSERT_TRUE(samples);
  EXPECT_EQ(*samples, (std::vector<float>{INF, -INF, 0.25f}));
  Json one = 3.5e38;
  EXPECT_EQ(*convert_arg<float>(&one), INF);
}

}  // namespace
}  // namespace quirn
