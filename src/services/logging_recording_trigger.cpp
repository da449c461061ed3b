#include "services/logging_recording_trigger.h"

#include "core/log.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::services::recording_trigger";
}

void LoggingRecordingTrigger::on_hotkey_down(const std::string& mode) {
  QLOG_INFO(TARGET, "Hotkey down (mode={}); no recording controller to start", mode);
}

void LoggingRecordingTrigger::on_hotkey_up() { QLOG_INFO(TARGET, "Hotkey up; no recording controller to stop"); }

}  // namespace quirn
