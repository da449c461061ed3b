/*
 * Calls the sound commands by name through a command harness and checks the reply, the log lines
 * and the sound service behind them. The fixture builds a new harness and log capture for each
 * test, so settings made in one do not reach the next. Replies are checked in two layers: the
 * outer one must hold a reply, and the inner one holds a value or an error text. Cues started by a
 * command wait in cue_threads until run_all, which lets a test look at the flags and the pending
 * count before anything plays.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "services/sound/sound_service.h"
#include "support/command_harness.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::sound";

// The arguments use camelCase keys while get_sound_config answers in snake_case. Every id and
// volume here differs from the start-up defaults (0.75, 1.5 and 0.2 against 0.6, 0.3 and 0.1), so
// a field that was not taken over would show.
Json full_config() {
  return Json{{"startSound", "wood-click"},      {"startEnabled", false},     {"startVolume", 0.75},
              {"successSound", "cheerful"},      {"successEnabled", true},    {"successVolume", 1.5},
              {"processingSound", "mechanical"}, {"processingEnabled", true}, {"processingVolume", 0.2}};
}

class SoundCommandsTest : public ::testing::Test {
 protected:
  testing::CommandHarness app;
  // Declared after app, so it is constructed once the harness exists and destroyed before it.
  log::LogCapture logs;
};

TEST_F(SoundCommandsTest, DefaultsAfterStartUp) {
  auto reply = app.call("get_sound_config");
  ASSERT_TRUE(reply && *reply);
  // Comparing the dumped text fixes key order and number form as well as values: a float 0.6
  // widened to double would print as 0.6000000238418579.
  EXPECT_EQ(reply->value().dump(),
            R"({"start_sound":"soft-pop","start_enabled":true,"start_volume":0.6,)"
            R"("success_sound":"gentle-alert","success_enabled":true,"success_volume":0.3,)"
            R"("processing_sound":"keyboard-close","processing_enabled":false,"processing_volume":0.1})");
}

TEST_F(SoundCommandsTest, SetReplacesTheSettingsAndLogs) {
  auto reply = app.call("set_sound_config", full_config());
  ASSERT_TRUE(reply && *reply);
  EXPECT_TRUE(reply->value().is_null());
  EXPECT_EQ(logs.messages(TARGET),
            std::vector<std::string>{"Command: set_sound_config(start=wood-click(false v0.75), "
                                     "success=cheerful(true v1.5), processing=mechanical(true v0.2))"});
  // Looked up without a target, because the exact list above has room for just the command's own
  // line under TARGET.
  EXPECT_TRUE(
      logs.contains("Sound configured: start=wood-click(false), success=cheerful(true), processing=mechanical(true)"));
  auto config = app.call("get_sound_config")->value();
  EXPECT_EQ(config["start_sound"], "wood-click");
  EXPECT_EQ(config["start_enabled"], false);
  // 1.5 comes back whole, so a volume above 1 is not capped.
  EXPECT_EQ(config["success_volume"].dump(), "1.5");
  EXPECT_EQ(config["processing_volume"].dump(), "0.2");
}

TEST_F(SoundCommandsTest, AnIdNoTableHoldsIsStoredAndTheCueIsSilent) {
  auto args = full_config();
  args["startSound"] = "no-such-cue";
  // Needed for the silence below to mean anything: a disabled start cue would also leave nothing
  // pending.
  args["startEnabled"] = true;
  ASSERT_TRUE(app.call("set_sound_config", args)->has_value());
  EXPECT_EQ(app.call("get_sound_config")->value()["start_sound"], "no-such-cue");
  app.state->sound_service->play_start();
  EXPECT_EQ(app.cue_threads.pending(), 0u);
}

TEST_F(SoundCommandsTest, MissingOrMistypedArgumentsChangeNothing) {
  for (auto broken : {std::string("missing"), std::string("mistyped")}) {
    auto args = full_config();
    if (broken == "missing")
      args.erase("processingVolume");
    else
      args["startEnabled"] = "yes";
    auto reply = app.call("set_sound_config", args);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(*reply) << broken;
  }
  // Both rounds share one service, so this single comparison with the defaults covers the missing
  // and the mistyped argument.
  EXPECT_EQ(app.state->sound_service->get_config(), SoundConfig{});
  EXPECT_TRUE(logs.messages(TARGET).empty());
}

TEST_F(SoundCommandsTest, OptionsPerCategory) {
  auto success = app.call("get_sound_options", {{"category", "success"}});
  ASSERT_TRUE(success && *success);
  // An assertion rather than an expectation, since front() and back() below need a non-empty list.
  ASSERT_EQ(success->value().size(), 8u);
  EXPECT_EQ(success->value().front().dump(), R"({"id":"gentle-alert","label":"Gentle Alert"})");
  EXPECT_EQ(success->value().back().dump(), R"({"id":"appealing-click","label":"Appealing Click"})");
  EXPECT_EQ(app.call("get_sound_options", {{"category", "start"}})->value().size(), 6u);
  EXPECT_EQ(app.call("get_sound_options", {{"category", "processing"}})->value().size(), 6u);
  // Categories are matched with case: "start" is known, "Start" is not.
  auto unknown = app.call("get_sound_options", {{"category", "Start"}});
  ASSERT_TRUE(unknown);
  ASSERT_FALSE(*unknown);
  EXPECT_EQ(unknown->error(), "Unknown category: Start");
}

TEST_F(SoundCommandsTest, PreviewPlaysADisabledCueAtItsVolumeAndStopEndsIt) {
  auto args = full_config();  // start cue disabled, volume 0.75
  ASSERT_TRUE(app.call("set_sound_config", args)->has_value());
  // Drops the line logged by set_sound_config, so the list compared below holds the preview's line
  // alone.
  logs.clear();
  auto reply = app.call("preview_sound", {{"category", "start"}, {"soundId", "soft-pop"}});
  ASSERT_TRUE(reply && *reply);
  EXPECT_TRUE(reply->value().is_null());
  EXPECT_EQ(logs.messages(TARGET), std::vector<std::string>{"Command: preview_sound(start, soft-pop)"});
  EXPECT_TRUE(app.state->sound_service->cue_flags().preview_playing);
  ASSERT_EQ(app.cue_threads.pending(), 1u);

  // A volume pushed after the preview started does not change it.
  args["startVolume"] = 0.1;
  ASSERT_TRUE(app.call("set_sound_config", args)->has_value());
  // Has to be registered before run_all, which plays the waiting cue; the stop then arrives during
  // playback.
  app.sleeper.at(std::chrono::milliseconds(200), [&] { ASSERT_TRUE(app.call("stop_preview_sound")->has_value()); });
  app.cue_threads.run_all();
  auto events = app.audio->queues().at(0);
  EXPECT_EQ(events.front().kind, FakeAudioOutput::Event::Kind::Gain);
  EXPECT_EQ(events.front().gain, 0.75f);
  // Event 0 sets the gain and event 2 is the stop; what lies between is not checked.
  EXPECT_EQ(events.at(2).kind, FakeAudioOutput::Event::Kind::Stop);
  EXPECT_FALSE(app.state->sound_service->cue_flags().preview_playing);
}

TEST_F(SoundCommandsTest, PreviewOfAnUnknownIdRepliesNullAndStopsTheRunningPreview) {
  // Set by hand, so that a running preview can be imitated without a cue thread and the pending
  // count stays 0.
  app.state->sound_service->cue_flags().preview_playing = true;
  // "soft-pop" is a start cue; ids are looked up within the given category, so under "success" it
  // is unknown.
  auto reply = app.call("preview_sound", {{"category", "success"}, {"soundId", "soft-pop"}});
  ASSERT_TRUE(reply && *reply);
  EXPECT_FALSE(app.state->sound_service->cue_flags().preview_playing);
  EXPECT_EQ(app.cue_threads.pending(), 0u);
  EXPECT_FALSE(*app.call("preview_sound", {{"category", "success"}}));  // soundId is required
}

TEST_F(SoundCommandsTest, AllFiveAreAsynchronous) {
  for (auto name : {"get_sound_config", "set_sound_config", "get_sound_options", "preview_sound", "stop_preview_sound"})
    EXPECT_EQ(app.kind_of(name), CommandKind::Async) << name;
}

}  // namespace
}  // namespace quirn
