// The sound server that PortAudio's "pulse" and "default" devices go through
// (PulseAudio, or PipeWire answering in its place), found as its clients find
// it: the first address in PULSE_SERVER when set, else the socket
// $XDG_RUNTIME_DIR/pulse/native.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirn {

// The server's local socket; none when PULSE_SERVER names something else (a
// TCP address) or there is no runtime folder to look in.
std::optional<std::string> sound_server_socket();

// False only when the server's socket is known and refuses a connection or is
// missing: nothing is listening there. Does not speak the server's protocol
// and never waits.
bool sound_server_reachable();

// Whether PortAudio's ALSA device `name` records through the sound server.
bool goes_through_sound_server(std::string_view name);

}  // namespace quirn
