// One running Quirn per data folder. The first process for a folder holds a
// lock file (flock) in the data folder itself and listens on a UNIX socket
// beside it; a later start for the same folder finds the lock taken, sends
// "reopen" over the socket and ends once the holder has answered, so the
// user's second start brings the running Quirn's window back instead of
// running a second copy on the same database.
//
// Both files are in the data folder whatever the environment: a start from
// the desktop and one from a shell without XDG_RUNTIME_DIR (cron, su, ssh)
// meet at the same lock. The data folder is made 0700 and must be a folder
// only this user can enter, so another user can neither take the lock nor
// listen in the holder's place; each end also checks that its peer is this
// user (SO_PEERCRED). The lock goes with its process: a crash leaves at most
// the socket file, which the next holder replaces. A socket path too long for
// a socket address is reached through the folder's descriptor
// (/proc/self/fd/N/name).
//
// Only the holder's answer counts as a hand-over. A holder that does not do
// what was asked (one without windows, or a request it does not serve)
// answers so, and the later start gives up with InstanceLockError::Kind::Held:
// a folder is never used by two processes, whoever holds it. A later start
// whose holder ends meanwhile takes the lock itself; one whose holder neither
// answers nor ends within the answer timeout (a stopped or stuck process, a
// full backlog) gives up with InstanceLockError::Kind::NoAnswer.
//
// The folder is used by its path with no link in it: a data folder reached
// through links (a home that is a link) is one folder, with one lock,
// whichever path a start was given.
//
// The holder serves every connection at once and drops one that has sent no
// request within its client timeout, so a client that connects and says
// nothing never delays a later start's hand-over.
#pragma once

#include <sys/un.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/unique_fd.h"

namespace quirn {

struct InstanceLockOptions {
  // How long the holder waits for a connected client's request.
  std::chrono::milliseconds client_timeout{1000};
  // How long a later start tries to reach the holder before it gives up.
  std::chrono::milliseconds answer_timeout{5000};
  // What a later start asks of the holder: InstanceLock::REOPEN_REQUEST (show
  // your window) or InstanceLock::PING_REQUEST (a start that cannot hand
  // over, and only learns whether the folder is held).
  std::string request = "reopen";
};

struct InstanceLockError {
  enum class Kind {
    Unchecked,  // the lock could not be taken or checked: nothing is known of another Quirn
    NoAnswer,   // another Quirn holds the lock and did not answer in time
    Held,       // another Quirn holds the lock and did not do what was asked
  };
  Kind kind;
  std::string message;
};

class InstanceLock {
 public:
  // The lock file's and the socket's names in the data folder.
  static constexpr const char* LOCK_NAME = "quirn.lock";
  static constexpr const char* SOCKET_NAME = "quirn.sock";
  // The requests a later start sends (InstanceLockOptions::request).
  static constexpr const char* REOPEN_REQUEST = "reopen";
  static constexpr const char* PING_REQUEST = "ping";

  // Called on the lock's own thread for each request from a later start;
  // true when it did what was asked (the later start then ends as handed
  // over), false when it does not serve the request. Must not block (its
  // answer waits for it). None: no request is served.
  using RequestHandler = std::function<bool(const std::string& request)>;

  // Takes the lock for `data_dir` and serves requests with `on_request`, or,
  // when another process of this user holds it, hands `options.request` to
  // that process and returns null once it has answered that it did it.
  static std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> acquire(
      const std::filesystem::path& data_dir, RequestHandler on_request, const InstanceLockOptions& options = {});
  // The data folder, made (0700) when it does not exist, as an absolute path
  // with no symbolic link in it; or why it is not a folder only this user can
  // enter.
  static std::expected<std::filesystem::path, std::string> folder(const std::filesystem::path& data_dir);

  // Lets go of the lock; no handler runs once it has returned.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  InstanceLock(RequestHandler on_request, std::chrono::milliseconds client_timeout)
      : on_request_(std::move(on_request)), client_timeout_(client_timeout) {}
  // Listens at `address` and serves requests on the lock's own thread.
  std::expected<void, std::string> start_serving(const sockaddr_un& address);
  void serve();

  UniqueFd folder_;  // O_PATH descriptor of the folder
  UniqueFd lock_;    // the held lock file
  UniqueFd listener_;
  UniqueFd stop_;  // eventfd: ends serve()
  RequestHandler on_request_;
  std::chrono::milliseconds client_timeout_;
  std::thread thread_;
};

}  // namespace quirn
