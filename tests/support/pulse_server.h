// A private PulseAudio server with one null sink ("quirn_test"), for tests
// that play (or record) real audio without a sound card. The server runs in
// a temporary folder of its own; while it lives, this process's PULSE_SERVER
// points at it, so PortAudio's ALSA "default" device plays into the null sink.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quirn::testing {

class PulseServer {
 public:
  // Starts the server; nothing, with the reason in `why_not`, when it cannot run.
  static std::unique_ptr<PulseServer> start(std::string& why_not);
  ~PulseServer();

  // Plays white noise into the null sink, so that its monitor, the server's
  // default source, hears something all the time, and returns once the
  // monitor delivers it as promptly as a microphone would (about 2 s); false
  // when it cannot.
  bool play_noise();
  // The same with silence: the monitor then answers as promptly as a quiet
  // microphone, and what else plays into the sink is heard alone.
  bool play_silence();
  // Adds a source named `name` that delivers nothing, as a microphone gone
  // silent: a pipe source whose pipe nobody writes to. False when it cannot.
  bool add_silent_source(const std::string& name);
  // Makes `source` the default source, which new recordings through the
  // "default" and "pulse" devices use; MONITOR is the null sink's monitor.
  bool set_default_source(const std::string& source);
  static constexpr const char* MONITOR = "quirn_test.monitor";
  // Ends the server; PULSE_SERVER still points at its socket, as a desktop
  // whose sound server has gone.
  void stop_server();
  // Its clients now, as `pactl list short clients` counts them (pactl's own
  // included); -1 when they cannot be listed.
  int client_count();
  // Suspends the null sink (its monitor stops delivering) or resumes it.
  bool suspend_sink(bool suspended);
  // Records the null sink's monitor (mono, 16-bit, 22050 Hz) until stop_recording.
  bool start_recording();
  // The samples recorded since start_recording, as floats in [-1, 1].
  std::vector<float> stop_recording();

 private:
  PulseServer() = default;
  TempDir dir_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
  pid_t player_ = -1;

  bool play_from(const char* samples);
  std::optional<std::string> previous_server_env_;
};

}  // namespace quirn::testing
