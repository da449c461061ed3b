#include "platform/linux/portaudio_session.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <portaudio.h>

namespace quirn {
namespace {

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

// libjack comes in with libportaudio; it is looked up rather than linked so
// that a PortAudio built without JACK works too.
void silence_probing_noise() {
  snd_lib_error_set_handler(quiet_alsa);
  using SetHandler = void (*)(void (*)(const char*));
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, name))) set(quiet_jack);
  }
}

// Never destroyed, like the lock: a stream left to end on its own may end,
// and release its session, while the process exits.
std::weak_ptr<PortaudioSession>& current_session() {
  static auto* session = new std::weak_ptr<PortaudioSession>();
  return *session;
}

}  // namespace

Mutex& portaudio_mutex() {
  static auto* mutex = new Mutex();
  return *mutex;
}

std::expected<std::shared_ptr<PortaudioSession>, std::string> PortaudioSession::acquire() {
  MutexLock lock(portaudio_mutex());
  if (auto session = current_session().lock()) return session;
  static std::once_flag silenced;
  std::call_once(silenced, silence_probing_noise);
  PaError error = Pa_Initialize();
  if (error != paNoError) return std::unexpected(portaudio_error_text(error));
  std::shared_ptr<PortaudioSession> session(new PortaudioSession());
  current_session() = session;
  return session;
}

PortaudioSession::~PortaudioSession() {
  MutexLock lock(portaudio_mutex());
  Pa_Terminate();
}

std::string portaudio_error_text(int code) {
  if (code == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host && host->errorText && *host->errorText)
      return fmt::format("PortAudio error: {} ({})", host->errorText, host->errorCode);
  }
  return fmt::format("PortAudio error: {} ({})", Pa_GetErrorText(code), code);
}

}  // namespace quirn
