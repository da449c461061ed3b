// One running Quirn per data folder. The first process for a folder holds an
// abstract UNIX socket named after the user and a hash of the folder's
// canonical path; a later start for the same folder finds the name taken,
// sends "reopen" to the holder and ends, so the user's second start brings
// the running Quirn's window back instead of running a second copy on the
// same database. Abstract socket names vanish with their process: a crash
// leaves nothing stale behind. Only processes of the same user are heard.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quirn {

class InstanceLock {
 public:
  // Called on the lock's own thread for each request from a later start.
  using RequestHandler = std::function<void(const std::string& request)>;

  // Takes the lock for `data_dir` and serves requests with `on_request`, or,
  // when another process of this user holds it, hands "reopen" to that
  // process and returns null. An error text when neither works.
  static std::expected<std::unique_ptr<InstanceLock>, std::string> acquire(const std::filesystem::path& data_dir,
                                                                           RequestHandler on_request);
  // The abstract socket name for `data_dir` (without the leading NUL).
  static std::string socket_name(const std::filesystem::path& data_dir);

  // Lets go of the lock; no handler runs once it has returned.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  InstanceLock(int fd, RequestHandler on_request);
  void serve();

  int fd_;
  RequestHandler on_request_;
  std::thread thread_;
};

}  // namespace quirn
