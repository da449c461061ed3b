// What starts and stops a dictation: the recording controller implements it;
// the shortcut handler and the special-key listener call it.
#pragma once

#include <string>

namespace quirn {

class RecordingTrigger {
 public:
  virtual ~RecordingTrigger() = default;
  // A shortcut was pressed: starts a dictation in `mode` ("transcribe",
  // "prompt_refine") unless one is under way. Called on the hotkey service's
  // or the listener's event thread; must return without waiting for the
  // dictation and must not throw.
  virtual void on_hotkey_down(const std::string& mode) = 0;
  // The shortcut was released: ends the recording and starts its processing
  // when one is recording. Same threads and rules as on_hotkey_down.
  virtual void on_hotkey_up() = 0;
};

}  // namespace quirn
