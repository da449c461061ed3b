// The usage stats commands as the web UI calls them: JSON in, JSON or error text out.
#include "commands/stats.h"

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace quirn {
namespace {

using testing::TestApp;

TEST(StatsCommand, ReturnsTheFiguresInOrder) {
  TestApp app;
  app.state->db->add_transcription("a", "hello there", app.clock.now_unix_ms(), 2500, "transcribe");
  auto stats = *app.call("get_usage_stats");
  EXPECT_EQ(stats.begin().key(), "total_transcriptions");
  EXPECT_EQ(stats["total_words"], 2);
  EXPECT_EQ(stats["transcriptions_today"], 1);
}

}  // namespace
}  // namespace quirn
