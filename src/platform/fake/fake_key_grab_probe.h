// A key-grab probe that answers what the test says and counts its calls.
#pragma once

#include <atomic>

#include "platform/key_grab_probe.h"

namespace quirn {

class FakeKeyGrabProbe : public KeyGrabProbe {
 public:
  explicit FakeKeyGrabProbe(bool grant = true) : grant(grant) {}
  bool can_grab_keys() override {
    ++calls;
    return grant.load();
  }

  std::atomic<bool> grant;
  std::atomic<int> calls{0};
};

}  // namespace quirn
