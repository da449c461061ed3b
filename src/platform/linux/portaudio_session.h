// PortAudio for the whole process: initialised on first use and kept while
// any session is held, with one lock for the library's calls.
//
// PortAudio's API is not safe to call from several threads at once (device
// queries, opening and closing streams); every caller in the process takes
// portaudio_mutex() around them. The stream callbacks need no lock, and
// neither does the stop of one stream (see portaudio_stream_end.h).
//
// ALSA and JACK print their probing noise to stderr while PortAudio scans
// the devices; the first acquire() silences both libraries' message handlers
// for the rest of the process.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include "core/thread_annotations.h"

namespace quirn {

class PortaudioSession {
 public:
  // Initialises PortAudio unless a session is held already; the library's
  // error text when it cannot start.
  static std::expected<std::shared_ptr<PortaudioSession>, std::string> acquire();
  // Terminates PortAudio when the last session goes.
  ~PortaudioSession();

  PortaudioSession(const PortaudioSession&) = delete;
  PortaudioSession& operator=(const PortaudioSession&) = delete;

 private:
  PortaudioSession() = default;
};

// The lock around PortAudio's API calls.
Mutex& portaudio_mutex();

// "PortAudio error: <text> (<code>)", with the host API's own text when
// PortAudio reports one.
std::string portaudio_error_text(int code);

}  // namespace quirn
