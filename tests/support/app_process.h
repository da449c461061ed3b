// Runs build/quirn as a child process on the test display. Its standard
// output and error (the log lines) go to a file the test reads; every wait is
// bounded; a child still running when the object goes away is ended by its
// pid (SIGTERM, then SIGKILL).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirn::testing {

class AppProcess {
 public:
  struct Options {
    std::filesystem::path binary = QUIRN_APP_BIN;
    std::vector<std::string> args;  // after the program name
    std::filesystem::path log_file;
    std::filesystem::path working_dir;  // empty: the test's own
    // Changes to the test's environment: a name set to the value, or unset.
    std::map<std::string, std::optional<std::string>> env;
  };

  static std::expected<std::unique_ptr<AppProcess>, std::string> start(Options options);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // The log so far.
  std::string log_text() const;
  std::vector<std::string> log_lines() const;
  // Waits until the log has a line containing `part` (or the process ended).
  bool wait_for_log(std::string_view part, std::chrono::milliseconds timeout);
  // The messages of lines containing `prefix`, from just after it to the end
  // of the line.
  std::vector<std::string> log_values(std::string_view prefix) const;

  // The exit status once the child has exited within `timeout`; none on
  // time-out or death by a signal.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  void terminate();
  pid_t pid() const { return pid_; }

 private:
  AppProcess(Options options, pid_t pid) : options_(std::move(options)), pid_(pid) {}
  Options options_;
  pid_t pid_;
  bool reaped_ = false;
  std::optional<int> status_;
  bool signalled_ = false;
};

}  // namespace quirn::testing
