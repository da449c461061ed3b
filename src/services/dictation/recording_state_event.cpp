#include "services/dictation/recording_state_event.h"

#include <exception>

#include "core/log.h"
#include "platform/shell.h"

namespace quirn {

std::string_view recording_state_name(uint8_t state) {
  switch (state) {
    case 0: return "idle";
    case 1: return "recording";
    case 2: return "processing";
    case 3: return "success";
    case 4: return "error";
    default: return "unknown";
  }
}

void to_json(Json& j, const TranscriptionEntryPayload& entry) {
  j = Json::object();
  j["id"] = entry.id;
  j["text"] = entry.text;
  j["timestamp"] = entry.timestamp;
  j["duration"] = entry.duration;
  if (!entry.saved) j["saved"] = false;
}

void to_json(Json& j, const RecordingStateEvent& event) {
  j = Json::object();
  j["state"] = recording_state_name(event.state);
  if (event.mode) j["mode"] = *event.mode;
  if (event.transcription) j["transcription"] = *event.transcription;
  if (event.error) j["error"] = *event.error;
  if (event.entry) j["entry"] = *event.entry;
}

void emit_state(Shell& shell, const RecordingStateEvent& event) {
  try {
    shell.emit(RECORDING_STATE_CHANGED, Json(event));
  } catch (const std::exception& e) {
    QLOG_ERROR("quirn_lib::services::recording_controller", "Failed to emit recording-state-changed: {}", e.what());
  } catch (...) {
    QLOG_ERROR("quirn_lib::services::recording_controller", "Failed to emit recording-state-changed: {}",
               "unknown error");
  }
}

}  // namespace quirn
