#include "platform/linux/instance_lock.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstring>

#include "core/paths.h"
#include "core/sha256.h"

namespace quirn {
namespace {

constexpr const char* REOPEN_REQUEST = "reopen";
// How long a later start waits for the holder's answer before it ends anyway.
constexpr int REPLY_TIMEOUT_MS = 3000;
constexpr int ATTEMPTS = 20;

socklen_t address_of(const std::string& name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // sun_path[0] stays NUL: an abstract name, no file.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == getuid();
}

// Reads one line (without its newline) within the timeout.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (line.size() < 256) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

void write_line(int fd, std::string_view text) {
  std::string line = std::string(text) + "\n";
  (void)!send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace

std::string InstanceLock::socket_name(const std::filesystem::path& data_dir) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(data_dir, ec), ec);
  if (ec) canonical = data_dir.lexically_normal();
  Sha256 hash;
  hash.update(canonical.string());
  return fmt::format("quirn-{}-{}", getuid(), hash.hex_digest().substr(0, 32));
}

std::expected<std::unique_ptr<InstanceLock>, std::string> InstanceLock::acquire(const std::filesystem::path& data_dir,
                                                                                RequestHandler on_request) {
  sockaddr_un address;
  socklen_t length = address_of(socket_name(data_dir), address);
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected("Failed to create the instance socket: " + os_error_text(errno));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      if (listen(fd, 8) != 0) {
        int error = errno;
        close(fd);
        return std::unexpected("Failed to listen on the instance socket: " + os_error_text(error));
      }
      return std::unique_ptr<InstanceLock>(new InstanceLock(fd, std::move(on_request)));
    }
    if (errno != EADDRINUSE) {
      int error = errno;
      close(fd);
      return std::unexpected("Failed to bind the instance socket: " + os_error_text(error));
    }
    close(fd);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected("Failed to create the instance socket: " + os_error_text(errno));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      if (!peer_is_this_user(fd)) {
        close(fd);
        return std::unexpected("The instance socket is held by another user");
      }
      write_line(fd, REOPEN_REQUEST);
      read_line(fd, REPLY_TIMEOUT_MS);  // the holder has acted on it (or is stuck: we end either way)
      close(fd);
      return nullptr;
    }
    // The holder is ending between our bind and connect: try again.
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected("The instance socket stays busy");
}

InstanceLock::InstanceLock(int fd, RequestHandler on_request) : fd_(fd), on_request_(std::move(on_request)) {
  thread_ = std::thread([this] { serve(); });
}

InstanceLock::~InstanceLock() {
  shutdown(fd_, SHUT_RDWR);  // wakes accept()
  thread_.join();
  close(fd_);
}

void InstanceLock::serve() {
  while (true) {
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    if (peer_is_this_user(client)) {
      std::string request = read_line(client, REPLY_TIMEOUT_MS);
      if (!request.empty() && on_request_) on_request_(request);
      write_line(client, "ok");
    }
    close(client);
  }
}

}  // namespace quirn
