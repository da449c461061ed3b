#include "platform/linux/instance_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/sha256.h"

namespace quirn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* REOPEN_REQUEST = "reopen";
// How long a later start waits for the holder's answer before it ends anyway.
constexpr int REPLY_TIMEOUT_MS = 3000;
// A later start tries this often, 50 ms apart, while the holder is starting
// (locked, not yet listening) or ending.
constexpr int ATTEMPTS = 40;
// Connections served at once; a new one pushes out the oldest beyond this.
constexpr size_t MAX_CLIENTS = 16;
constexpr size_t MAX_REQUEST = 256;

// A folder of this user's that no one else may enter.
bool is_private_folder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

// The socket's address: its path in `folder`, or, when that is too long for
// a socket address, the same file reached through the folder's descriptor.
std::expected<sockaddr_un, std::string> address_in(const fs::path& folder, int folder_fd, const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (folder / name).string();
  if (path.size() >= sizeof address.sun_path) path = fmt::format("/proc/self/fd/{}/{}", folder_fd, name);
  if (path.size() >= sizeof address.sun_path)
    return std::unexpected("The instance socket's path is too long: " + path);
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// Reads one line (without its newline) within the timeout.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (line.size() < MAX_REQUEST) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

void write_line(int fd, std::string_view text) {
  std::string line = std::string(text) + "\n";
  (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

// Hands "reopen" to the holder listening at `address`: true once it has been
// sent; an error when the listener is not this user.
std::expected<bool, std::string> hand_over(const sockaddr_un& address) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected("Failed to create the instance socket: " + os_error_text(errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  if (!peer_is_this_user(fd.get())) return std::unexpected(std::string("The instance socket is held by another user"));
  write_line(fd.get(), REOPEN_REQUEST);
  read_line(fd.get(), REPLY_TIMEOUT_MS);  // the holder has acted on it (or is stuck: we end either way)
  return true;
}

}  // namespace

std::string InstanceLock::socket_name(const fs::path& data_dir) {
  std::error_code ec;
  auto canonical = fs::weakly_canonical(fs::absolute(data_dir, ec), ec);
  if (ec) canonical = data_dir.lexically_normal();
  Sha256 hash;
  hash.update(canonical.string());
  return "quirn-" + hash.hex_digest().substr(0, 32) + ".sock";
}

std::expected<fs::path, std::string> InstanceLock::folder(const fs::path& data_dir, const EnvLookup& env) {
  // The data folder is made first in any case: a folder that exists has one
  // canonical path, so every spelling of it names the same lock.
  std::error_code ec;
  fs::path dir = fs::absolute(data_dir, ec);
  if (ec) dir = data_dir;
  if (auto failed = create_private_dir(dir))
    return std::unexpected(fmt::format("Failed to create the data folder {}: {}", dir.string(), *failed));
  struct stat st {};
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && (*runtime)[0] == '/')
    if (::stat(runtime->c_str(), &st) == 0 && is_private_folder(st)) return fs::path(*runtime);
  if (::stat(dir.c_str(), &st) != 0)
    return std::unexpected(fmt::format("Failed to read the data folder {}: {}", dir.string(), os_error_text(errno)));
  if (!is_private_folder(st))
    return std::unexpected(fmt::format("the data folder {} is not a folder only this user can enter", dir.string()));
  return dir;
}

std::expected<std::unique_ptr<InstanceLock>, std::string> InstanceLock::acquire(const fs::path& data_dir,
                                                                                RequestHandler on_request,
                                                                                const InstanceLockOptions& options) {
  auto dir = folder(data_dir, options.env);
  if (!dir) return std::unexpected(dir.error());
  // From here on the folder is used through this descriptor, checked again:
  // what was checked is what is used.
  UniqueFd folder_fd(::open(dir->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!folder_fd || ::fstat(folder_fd.get(), &st) != 0 || !is_private_folder(st))
    return std::unexpected(fmt::format("the folder {} is not a folder only this user can enter", dir->string()));
  const std::string name = socket_name(data_dir);
  const std::string lock_name = name.substr(0, name.size() - 4) + "lock";
  auto address = address_in(*dir, folder_fd.get(), name);
  if (!address) return std::unexpected(address.error());

  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    UniqueFd lock_fd(::openat(folder_fd.get(), lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock_fd)
      return std::unexpected(
          fmt::format("Failed to open the instance lock {}: {}", (*dir / lock_name).string(), os_error_text(errno)));
    if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) {
      // Ours: a socket file left by a holder that ended is replaced.
      if (::unlinkat(folder_fd.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        return std::unexpected("Failed to remove the old instance socket: " + os_error_text(errno));
      UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!listener) return std::unexpected("Failed to create the instance socket: " + os_error_text(errno));
      if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::unexpected("Failed to bind the instance socket: " + os_error_text(errno));
      if (::listen(listener.get(), 16) != 0)
        return std::unexpected("Failed to listen on the instance socket: " + os_error_text(errno));
      UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
      if (!stop) return std::unexpected("Failed to create the instance socket's stop signal: " + os_error_text(errno));
      std::unique_ptr<InstanceLock> held(new InstanceLock(std::move(on_request), options.client_timeout));
      held->folder_ = std::move(folder_fd);
      held->lock_ = std::move(lock_fd);
      held->listener_ = std::move(listener);
      held->stop_ = std::move(stop);
      held->socket_name_ = name;
      held->thread_ = std::thread([lock = held.get()] { lock->serve(); });
      return held;
    }
    if (errno != EWOULDBLOCK)
      return std::unexpected(
          fmt::format("Failed to lock the instance lock {}: {}", (*dir / lock_name).string(), os_error_text(errno)));
    lock_fd.reset();
    // Another process of this user holds the lock.
    auto handed = hand_over(*address);
    if (!handed) return std::unexpected(handed.error());
    if (*handed) return nullptr;
    // The holder is starting (not listening yet) or ending: try again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected(std::string("The running Quirn does not answer on its instance socket"));
}

InstanceLock::~InstanceLock() {
  uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
  thread_.join();
  listener_.reset();
  // Removed while the lock is still held: the next holder's socket is never
  // the one removed.
  ::unlinkat(folder_.get(), socket_name_.c_str(), 0);
}

void InstanceLock::serve() {
  struct Client {
    UniqueFd fd;
    std::string request;
    Clock::time_point deadline;
  };
  std::vector<Client> clients;  // oldest first
  std::vector<pollfd> polled;
  while (true) {
    // Clients that have said nothing in time are dropped.
    const auto now = Clock::now();
    std::erase_if(clients, [&](const Client& c) { return c.deadline <= now; });
    int timeout = -1;
    if (!clients.empty()) {
      auto first = std::min_element(clients.begin(), clients.end(),
                                    [](const Client& a, const Client& b) { return a.deadline < b.deadline; });
      auto left = std::chrono::ceil<std::chrono::milliseconds>(first->deadline - now);
      timeout = static_cast<int>(std::max<int64_t>(1, left.count()));
    }
    polled.assign({{stop_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}});
    for (const auto& c : clients) polled.push_back({c.fd.get(), POLLIN, 0});
    if (::poll(polled.data(), polled.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (polled[0].revents) return;

    // Requests first: the descriptors polled are those of `clients` now.
    for (size_t i = 0; i < clients.size(); ++i) {
      if (!polled[i + 2].revents) continue;
      Client& c = clients[i];
      char buffer[MAX_REQUEST];
      ssize_t n = ::read(c.fd.get(), buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n > 0) c.request.append(buffer, static_cast<size_t>(n));
      auto end = c.request.find('\n');
      if (n > 0 && end == std::string::npos && c.request.size() < MAX_REQUEST) continue;
      // A whole line, or all the client will send.
      std::string request = c.request.substr(0, std::min(end, MAX_REQUEST));
      if (!request.empty() && on_request_) {
        try {
          on_request_(request);
        } catch (...) {
          // The handler's failure is its own; the client still gets its answer.
        }
      }
      write_line(c.fd.get(), "ok");
      c.fd.reset();
    }
    std::erase_if(clients, [](const Client& c) { return !c.fd; });

    if (polled[1].revents) {
      while (true) {
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          break;  // none waiting (EAGAIN), or out of descriptors until some close
        }
        if (!peer_is_this_user(client.get())) continue;
        if (clients.size() >= MAX_CLIENTS) clients.erase(clients.begin());
        clients.push_back({std::move(client), {}, Clock::now() + client_timeout_});
      }
    }
  }
}

}  // namespace quirn
