#include "platform/linux/portaudio_session.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cstdarg>
#include <cstdio>

#include "core/log.h"

namespace quirn::portaudio {
namespace {

constexpr const char* TARGET = "quirn_lib::platform::portaudio";

std::mutex& session_mutex() {
  static std::mutex mutex;
  return mutex;
}
bool INITIALIZED = false;  // guarded by session_mutex()

// ALSA and JACK print every device they probe and fail to open on standard
// error while PortAudio scans; those lines belong in the debug log.
void alsa_message(const char* file, int line, const char* function, int err, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  QLOG_DEBUG(TARGET, "ALSA {}:{} ({}): {}", file ? file : "?", line, function ? function : "?", text);
}
void jack_message(const char* text) { QLOG_DEBUG(TARGET, "JACK: {}", text ? text : ""); }

}  // namespace

std::unique_lock<std::mutex> lock() { return std::unique_lock(session_mutex()); }

std::expected<void, std::string> ensure_initialized(bool rescan) {
  if (INITIALIZED && !rescan) return {};
  if (INITIALIZED) {
    Pa_Terminate();
    INITIALIZED = false;
  }
  snd_lib_error_set_handler(alsa_message);
  jack_set_error_function(jack_message);
  jack_set_info_function(jack_message);
  PaError error = Pa_Initialize();
  if (error != paNoError) return std::unexpected(std::string(Pa_GetErrorText(error)));
  INITIALIZED = true;
  return {};
}

}  // namespace quirn::portaudio
