// Stands in for the recording controller until it exists: logs each press
// and release so that shortcuts can be tried end to end.
#pragma once

#include "services/recording_trigger.h"

namespace quirn {

class LoggingRecordingTrigger : public RecordingTrigger {
 public:
  void on_hotkey_down(const std::string& mode) override;
  void on_hotkey_up() override;
};

}  // namespace quirn
