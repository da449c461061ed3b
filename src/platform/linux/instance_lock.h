// One running Quirn per data folder. The first process for a folder holds a
// lock file (flock) and listens on a UNIX socket beside it, both named after a
// hash of the folder's canonical path; a later start for the same folder finds
// the lock taken, sends "reopen" over the socket and ends, so the user's
// second start brings the running Quirn's window back instead of running a
// second copy on the same database.
//
// Both files live in a folder only this user can enter: $XDG_RUNTIME_DIR when
// it is an absolute path to a folder of this user's that no one else may
// enter, else the data folder itself (made 0700 here). Another user can
// therefore neither take the lock nor listen in the holder's place, and each
// end checks that its peer is this user (SO_PEERCRED). The lock goes with its
// process: a crash leaves at most the socket file, which the next holder
// replaces. A socket path too long for a socket address is reached through
// the folder's descriptor (/proc/self/fd/N/name).
//
// The holder serves every connection at once and drops one that has sent no
// request within its client timeout, so a client that connects and says
// nothing never delays a later start's hand-over.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/paths.h"
#include "platform/linux/unique_fd.h"

namespace quirn {

struct InstanceLockOptions {
  EnvLookup env = process_env;  // gives XDG_RUNTIME_DIR
  // How long the holder waits for a connected client's request.
  std::chrono::milliseconds client_timeout{1000};
};

class InstanceLock {
 public:
  // Called on the lock's own thread for each request from a later start.
  using RequestHandler = std::function<void(const std::string& request)>;

  // Takes the lock for `data_dir` and serves requests with `on_request`, or,
  // when another process of this user holds it, hands "reopen" to that
  // process and returns null. An error text when neither works.
  static std::expected<std::unique_ptr<InstanceLock>, std::string> acquire(const std::filesystem::path& data_dir,
                                                                           RequestHandler on_request,
                                                                           const InstanceLockOptions& options = {});
  // The folder that holds the lock and the socket for `data_dir`, or why
  // there is none only this user can enter. Creates the data folder (0700)
  // when it does not exist.
  static std::expected<std::filesystem::path, std::string> folder(const std::filesystem::path& data_dir,
                                                                  const EnvLookup& env = process_env);
  // The socket's file name for `data_dir` ("quirn-<hash>.sock"); the lock
  // file has the same name ending in ".lock".
  static std::string socket_name(const std::filesystem::path& data_dir);

  // Lets go of the lock; no handler runs once it has returned.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  InstanceLock(RequestHandler on_request, std::chrono::milliseconds client_timeout)
      : on_request_(std::move(on_request)), client_timeout_(client_timeout) {}
  void serve();

  UniqueFd folder_;  // O_PATH descriptor of the folder
  UniqueFd lock_;    // the held lock file
  UniqueFd listener_;
  UniqueFd stop_;    // eventfd: ends serve()
  std::string socket_name_;
  RequestHandler on_request_;
  std::chrono::milliseconds client_timeout_;
  std::thread thread_;
};

}  // namespace quirn
