#include "core/log.h"

#include <gtest/gtest.h>

namespace quirn::log {
namespace {

TEST(Log, ControlCharactersInMessagesCannotStartALine) {
  struct Case {
    const char* message;
    const char* line;
  } cases[] = {
      {"Command: add_vocabulary_word (Zebra)", "INFO t: Command: add_vocabulary_word (Zebra)"},
      {"a\n2026-12-17T00:00:00.000Z INFO quirn_lib::x: forged",
       "INFO t: a\\n2026-12-17T00:00:00.000Z INFO quirn_lib::x: forged"},
      {"cr\rtab\tesc\x1b[2Jdel\x7f", "INFO t: cr\\rtab\\tesc\\x1b[2Jdel\\x7f"},
      {"nel\xc2\x85 csi\xc2\x9b ls\xe2\x80\xa8 ps\xe2\x80\xa9",
       "INFO t: nel\\u{0085} csi\\u{009b} ls\\u{2028} ps\\u{2029}"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xa4", "INFO t: caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xa4"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_record({Level::Info, "t", c.message}), c.line);
  EXPECT_EQ(format_record({Level::Info, "t", std::string("nul\0!", 5)}), "INFO t: nul\\x00!");
}

}  // namespace
}  // namespace quirn::log
