// The sound and injection commands are reachable through quirn-headless,
// which has no desktop: a made-up focused window, a clipboard in memory and
// a silent sound output.
#include <gtest/gtest.h>

#include <sstream>

#include "core/json.h"
#include "platform/linux/child_process.h"
#include "support/patience.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessDelivery, SoundAndInjectionCommandsAnswer) {
  testing::TempDir dir;
  std::string input = R"({"id": 1, "cmd": "get_sound_config"})"
                      "\n"
                      R"({"id": 2, "cmd": "capture_focus"})"
                      "\n"
                      R"({"id": 3, "cmd": "inject_text_via_clipboard", "args": {"text": "hello"}})"
                      "\n"
                      R"({"id": 4, "cmd": "get_sound_options", "args": {"category": "nope"}})"
                      "\n"
                      R"({"id": 5, "cmd": "preview_sound", "args": {"category": "start", "soundId": "soft-pop"}})"
                      "\n";
  auto run = run_child({QUIRN_HEADLESS_BIN, "--data-dir", dir.path().string()}, input, testing::PATIENCE, true);
  ASSERT_TRUE(run) << run.error().detail;
  ASSERT_TRUE(run->succeeded()) << run->failure_text();

  std::map<int, Json> replies;
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    auto j = Json::parse(line);
    if (j.contains("id")) replies[j["id"].get<int>()] = j;
  }
  ASSERT_EQ(replies.size(), 5u) << run->out;
  EXPECT_EQ(replies[1]["ok"]["start_volume"].dump(), "0.6");
  EXPECT_EQ(replies[2]["ok"]["app_name"], "quirn-headless");
  EXPECT_TRUE(replies[3]["ok"].is_null()) << replies[3].dump();
  EXPECT_EQ(replies[4]["error"], "Unknown category: nope");
  EXPECT_TRUE(replies[5]["ok"].is_null());
}

}  // namespace
}  // namespace quirn
