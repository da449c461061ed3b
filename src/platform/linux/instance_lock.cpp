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
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/paths.h"

namespace quirn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* TARGET = "quirn_lib::platform::instance_lock";
// The holder's answers: it did what was asked, or it does not serve the request.
constexpr const char* DONE_ANSWER = "ok";
constexpr const char* REFUSED_ANSWER = "busy";
// How long a later start waits between tries while the holder is starting
// (locked, not yet listening), ending, or not accepting.
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);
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

InstanceLockError unchecked(std::string message) { return {InstanceLockError::Kind::Unchecked, std::move(message)}; }

// The socket's address: its path in `folder`, or, when that is too long for
// a socket address, the same file reached through the folder's descriptor.
std::expected<sockaddr_un, std::string> address_in(const fs::path& folder, int folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (folder / InstanceLock::SOCKET_NAME).string();
  if (path.size() >= sizeof address.sun_path)
    path = fmt::format("/proc/self/fd/{}/{}", folder_fd, InstanceLock::SOCKET_NAME);
  if (path.size() >= sizeof address.sun_path) return std::unexpected("The instance socket's path is too long: " + path);
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// One line (without its newline) read by `deadline`; none when the peer
// closed the connection first or the deadline passed.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
  std::string line;
  while (line.size() < MAX_REQUEST) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0) return std::nullopt;
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

bool write_line(int fd, std::string_view text) {
  std::string line = std::string(text) + "\n";
  return ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
}

enum class HandOver {
  Answered,     // the holder has acted on the request
  Refused,      // the holder runs and does not serve the request
  NotAnswered,  // no holder listening, or it closed without an answer: try again
};

// Hands `request` to the holder listening at `address` and waits for its
// answer until `deadline`. An error when the listener is not this user.
std::expected<HandOver, InstanceLockError> hand_over(const sockaddr_un& address, const std::string& request,
                                                     Clock::time_point deadline) {
  // Not blocking: a holder that does not accept (stopped, stuck) with a full
  // backlog would hold a blocking connect for good.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(unchecked("Failed to create the instance socket: " + os_error_text(errno)));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return HandOver::NotAnswered;  // none listening (ENOENT, ECONNREFUSED) or its backlog is full (EAGAIN)
  if (!peer_is_this_user(fd.get())) return std::unexpected(unchecked("The instance socket is held by another user"));
  if (!write_line(fd.get(), request)) return HandOver::NotAnswered;
  auto answer = read_line(fd.get(), deadline);
  if (answer == DONE_ANSWER) return HandOver::Answered;
  if (answer == REFUSED_ANSWER) return HandOver::Refused;
  return HandOver::NotAnswered;
}

}  // namespace

std::expected<fs::path, std::string> InstanceLock::folder(const fs::path& data_dir) {
  std::error_code ec;
  fs::path dir = fs::absolute(data_dir, ec);
  if (ec) dir = data_dir;
  if (auto failed = create_private_dir(dir))
    return std::unexpected(fmt::format("Failed to create the data folder {}: {}", dir.string(), *failed));
  // One path for the folder however it was reached: the lock, the socket
  // and the store all use it, and the store refuses links in its path.
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real)
    return std::unexpected(fmt::format("Failed to read the data folder {}: {}", dir.string(), os_error_text(errno)));
  dir = real;
  std::free(real);
  // Made private where it really is: create_private_dir leaves a link alone.
  tighten_mode(dir, 0700);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return std::unexpected(fmt::format("Failed to read the data folder {}: {}", dir.string(), os_error_text(errno)));
  if (S_ISDIR(st.st_mode) && st.st_uid != ::geteuid())
    return std::unexpected(fmt::format(
        "the data folder {} belongs to another user: start Quirn as that user, or give a folder of your own",
        dir.string()));
  if (!is_private_folder(st))
    return std::unexpected(fmt::format("the data folder {} is not a folder only this user can enter", dir.string()));
  return dir;
}

std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> InstanceLock::acquire(
    const fs::path& data_dir, RequestHandler on_request, const InstanceLockOptions& options) {
  auto dir = folder(data_dir);
  if (!dir) return std::unexpected(unchecked(dir.error()));
  // From here on the folder is used through this descriptor, checked again:
  // what was checked is what is used.
  UniqueFd folder_fd(::open(dir->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!folder_fd || ::fstat(folder_fd.get(), &st) != 0 || !is_private_folder(st))
    return std::unexpected(
        unchecked(fmt::format("the data folder {} is not a folder only this user can enter", dir->string())));
  auto address = address_in(*dir, folder_fd.get());
  if (!address) return std::unexpected(unchecked(address.error()));
  const fs::path lock_path = *dir / LOCK_NAME;

  const auto deadline = Clock::now() + options.answer_timeout;
  while (true) {
    UniqueFd lock_fd(::openat(folder_fd.get(), LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock_fd)
      return std::unexpected(
          unchecked(fmt::format("Failed to open the instance lock {}: {}", lock_path.string(), os_error_text(errno))));
    if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) {
      std::unique_ptr<InstanceLock> held(new InstanceLock(std::move(on_request), options.client_timeout));
      held->folder_ = std::move(folder_fd);
      held->lock_ = std::move(lock_fd);
      if (auto listening = held->start_serving(*address); !listening)
        // The lock is kept all the same: a second Quirn on this database is
        // worse than a second start that is told it got no answer.
        QLOG_WARN(TARGET, "A later start cannot reach this Quirn: {}", listening.error());
      return held;
    }
    if (errno != EWOULDBLOCK)
      return std::unexpected(
          unchecked(fmt::format("Failed to lock the instance lock {}: {}", lock_path.string(), os_error_text(errno))));
    lock_fd.reset();
    // Another process of this user holds the lock.
    auto handed = hand_over(*address, options.request, deadline);
    if (!handed) return std::unexpected(handed.error());
    if (*handed == HandOver::Answered) return nullptr;
    if (*handed == HandOver::Refused)
      return std::unexpected(
          InstanceLockError{InstanceLockError::Kind::Held, fmt::format("another Quirn holds {}", lock_path.string())});
    // Not answered: the holder is starting, ending or stuck. One that ended
    // has let go of the lock, which the next round takes.
    const auto now = Clock::now();
    if (now >= deadline)
      return std::unexpected(
          InstanceLockError{InstanceLockError::Kind::NoAnswer,
                            fmt::format("the Quirn that holds {} did not answer within {:.1f} s", lock_path.string(),
                                        std::chrono::duration<double>(options.answer_timeout).count())});
    std::this_thread::sleep_for(std::min<Clock::duration>(RETRY_PAUSE, deadline - now));
  }
}

std::expected<void, std::string> InstanceLock::start_serving(const sockaddr_un& address) {
  // Ours: a socket file left by a holder that ended is replaced.
  if (::unlinkat(folder_.get(), SOCKET_NAME, 0) != 0 && errno != ENOENT)
    return std::unexpected("Failed to remove the old instance socket: " + os_error_text(errno));
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return std::unexpected("Failed to create the instance socket: " + os_error_text(errno));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::unexpected("Failed to bind the instance socket: " + os_error_text(errno));
  if (::listen(listener.get(), SOMAXCONN) != 0)
    return std::unexpected("Failed to listen on the instance socket: " + os_error_text(errno));
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop) return std::unexpected("Failed to create the instance socket's stop signal: " + os_error_text(errno));
  listener_ = std::move(listener);
  stop_ = std::move(stop);
  thread_ = std::thread([this] { serve(); });
  return {};
}

InstanceLock::~InstanceLock() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
    thread_.join();
  }
  if (listener_) {
    listener_.reset();
    // Removed while the lock is still held: the next holder's socket is never
    // the one removed.
    ::unlinkat(folder_.get(), SOCKET_NAME, 0);
  }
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
      bool done = false;
      if (!request.empty() && on_request_) {
        try {
          done = on_request_(request);
        } catch (...) {
          // The handler's failure is its own; the client still gets its answer.
        }
      }
      (void)write_line(c.fd.get(), done ? DONE_ANSWER : REFUSED_ANSWER);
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
