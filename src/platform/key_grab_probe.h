// Whether this process may take keys from the desktop: the question the
// input-monitoring permission request answers.
#pragma once

namespace quirn {

class KeyGrabProbe {
 public:
  virtual ~KeyGrabProbe() = default;
  // Grabs a key and lets it go at once; true when the grab succeeded. No key
  // event is ever read.
  virtual bool can_grab_keys() = 0;
};

}  // namespace quirn
