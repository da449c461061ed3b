// Every platform part as its fake, for hosts without a desktop and for tests:
// credentials in memory, a shell that records what it is asked, key services
// in memory, an audio input with no devices, one window system and clipboard
// in memory, a silent sound output that takes as long as playback, a
// launcher with no program installed and a key probe that is always granted.
// `http` is left empty (AppState then uses the real HTTPS client).
#pragma once

#include "core/clock.h"
#include "core/sleeper.h"
#include "platform/platform.h"

namespace quirn {

// `clock` and `sleeper` must outlive the parts (the window system, the
// clipboard and the sound output keep time with them).
Platform make_fake_platform(const Clock& clock, Sleeper& sleeper);

}  // namespace quirn
