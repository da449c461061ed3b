/*
 * Checks the JSON of each state event, the names of state values and what happens when a shell
 * throws during emission. Events are built by RecordingStateEvent's factory functions, converted
 * to Json and compared as dumped text, so the order of keys counts as much as their values.
 */
#include "services/dictation/recording_state_event.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/log.h"
#include "platform/fake/fake_shell.h"

namespace quirn {
namespace {

TEST(RecordingStateEvent, EachStateCarriesItsKeysInOrder) {
  TranscriptionEntryPayload entry{"0b6f1c1e-8d3c-4a8e-9f0e-3c5e2a9d7b11", "Hi there", 1'750'000'000'000, 2300};
  // success() is given only the mode and the entry, so `transcription` repeats the entry's text.
  // `saved` is left out until it is false.
  EXPECT_EQ(Json(RecordingStateEvent::success("prompt_refine", entry)).dump(),
            R"({"state":"success","mode":"prompt_refine","transcription":"Hi there","entry":{"id":)"
            R"("0b6f1c1e-8d3c-4a8e-9f0e-3c5e2a9d7b11","text":"Hi there","timestamp":1750000000000,"duration":2300}})");
  entry.saved = false;  // refused by the store: said, after the entry's own keys
  EXPECT_EQ(Json(entry).dump(),
            R"({"id":"0b6f1c1e-8d3c-4a8e-9f0e-3c5e2a9d7b11","text":"Hi there","timestamp":1750000000000,)"
            R"("duration":2300,"saved":false})");
  EXPECT_EQ(Json(RecordingStateEvent::failure("Tray not found")).dump(),
            R"({"state":"error","error":"Tray not found"})");
  EXPECT_EQ(Json(RecordingStateEvent::idle()).dump(), R"({"state":"idle"})");
  EXPECT_EQ(Json(RecordingStateEvent::recording("transcribe")).dump(), R"({"state":"recording","mode":"transcribe"})");
  EXPECT_EQ(Json(RecordingStateEvent::processing("transcribe")).dump(),
            R"({"state":"processing","mode":"transcribe"})");
}

TEST(RecordingStateEvent, StateNames) {
  EXPECT_EQ(recording_state_name(RecordingState::Processing), "processing");
  EXPECT_EQ(recording_state_name(uint8_t{3}), "success");
  // The overload for raw numbers must cope with values that name no state; 5 is one of them.
  EXPECT_EQ(recording_state_name(uint8_t{5}), "unknown");
}

TEST(RecordingStateEvent, AShellThatThrowsIsLoggedAndNothingEscapes) {
  struct ThrowingShell : FakeShell {
    void emit(const std::string&, const Json&) override { throw std::runtime_error("window gone"); }
  } shell;
  log::LogCapture logs;
  // An exception that escaped from here would fail the test, so reaching the log check is part of
  // the proof.
  emit_state(shell, RecordingStateEvent::idle());
  EXPECT_TRUE(logs.contains("Failed to emit recording-state-changed: window gone"));
}

}  // namespace
}  // namespace quirn
