/*
 * Works out which local socket a PulseAudio client would use and probes it with a bare connect.
 * The reachability check builds on the socket lookup and treats an unknown address as reachable,
 * so only a definite refusal or missing socket counts as absent.
 */
#include "platform/linux/sound_server.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/unique_fd.h"

namespace quirn {

std::optional<std::string> sound_server_socket() {
  if (const char* listed = std::getenv("PULSE_SERVER"); listed && *listed) {
    std::string_view address = listed;
    // Keeps the first entry of a list: "unix:/a tcp:b" becomes "unix:/a", then "/a" below. Without
    // a separator, substr receives npos and keeps everything.
    address = address.substr(0, address.find_first_of(" \t"));
    // "{machine id}unix:/path": the server of that machine only.
    if (address.starts_with('{')) {
      auto end = address.find('}');
      if (end == std::string_view::npos) return std::nullopt;
      address.remove_prefix(end + 1);
    }
    if (address.starts_with("unix:")) address.remove_prefix(5);
    if (!address.starts_with('/')) return std::nullopt;
    return std::string(address);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return std::nullopt;
  return std::string(runtime) + "/pulse/native";
}

bool sound_server_reachable() {
  auto path = sound_server_socket();
  sockaddr_un address{};
  // The size limit leaves room for the terminating NUL, which the zeroed address supplies.
  if (!path || path->size() >= sizeof(address.sun_path)) return true;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return true;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path->data(), path->size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return true;
  // A full backlog (EAGAIN) is a server that is there.
  return errno != ECONNREFUSED && errno != ENOENT;
}

bool goes_through_sound_server(std::string_view name) {
  return name == "default" || name == "pulse" || name == "pipewire";
}

}  // namespace quirn
