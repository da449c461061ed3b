#include "platform/fake/call_log.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(CallLog, KeepsTheNewestCallsWithinItsBounds) {
  CallLog log;
  for (size_t i = 0; i < CallLog::MAX_CALLS + 5; ++i) log.add("capture_focus " + std::to_string(i));
  auto calls = log.calls();
  ASSERT_EQ(calls.size(), CallLog::MAX_CALLS);
  EXPECT_EQ(calls.front(), "capture_focus 5");
  EXPECT_EQ(calls.back(), "capture_focus " + std::to_string(CallLog::MAX_CALLS + 4));

  // Large texts are bounded by their bytes; the newest is kept whatever its size.
  const std::string big(CallLog::MAX_BYTES / 3 + 1, 'x');  // three are over the bound
  for (int i = 0; i < 4; ++i) log.add(big);
  EXPECT_EQ(log.count(big), 2u);
  log.add(std::string(CallLog::MAX_BYTES + 1, 'y'));
  EXPECT_EQ(log.calls().size(), 1u);
  log.clear();
  log.add("after");
  EXPECT_EQ(log.calls(), std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace quirn
