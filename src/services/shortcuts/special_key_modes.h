// The modes of the Fn/Globe and "§" shortcuts. These keys are served by the
// special-key listener rather than the global hotkey service, so their mode
// cannot travel with a registered hotkey and is kept here instead. The
// shortcut operations write the slots; the listener reads them on each press.
#pragma once

#include "core/thread_annotations.h"

#include <mutex>
#include <string>

namespace quirn {

class SpecialKeyModes {
 public:
  // The mode for a press of the key; "transcribe" while the slot is empty.
  std::string get_fn_shortcut_mode() const;
  std::string get_section_shortcut_mode() const;

  // Replaces the slot's text; the empty text reads as "transcribe" again.
  void set_fn_shortcut_mode(const std::string& mode);
  void set_section_shortcut_mode(const std::string& mode);

 private:
  mutable Mutex fn_mutex_;
  std::string fn_mode_ GUARDED_BY(fn_mutex_);
  mutable Mutex section_mutex_;
  std::string section_mode_ GUARDED_BY(section_mutex_);
};

}  // namespace quirn
