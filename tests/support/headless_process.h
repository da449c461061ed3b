// Runs build/quirn-headless as a child process and talks to it in its line
// protocol: one JSON request per line on its stdin, one JSON reply per request
// (matched by id, in any order) and every event on its stdout. Its stderr (the
// log lines) goes to a file the test can read.
//
// Every wait is bounded. The child is started with posix_spawn (argument
// vector, no shell) and, if it is still running when the object goes away,
// ended by its pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quirn::testing {

class HeadlessProcess {
 public:
  struct Options {
    std::filesystem::path binary = QUIRN_HEADLESS_BIN;
    // Command-line arguments after the program name ("--data-dir", dir, ...).
    std::vector<std::string> args;
    // Where the child's stderr goes (created or truncated); empty: discarded.
    std::filesystem::path log_file;
    // How long wait_reply and wait_event wait.
    std::chrono::milliseconds timeout{60'000};
  };

  // Spawns the child; the error text says why it could not be started.
  static std::expected<std::unique_ptr<HeadlessProcess>, std::string> start(Options options);
  ~HeadlessProcess();
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;

  // Writes {"id": n, "cmd": cmd, "args": args} and returns n (1, 2, ...).
  int64_t send(std::string_view cmd, const Json& args = Json::object());
  // Writes `line` and a newline as they are, for malformed requests.
  bool send_line(std::string_view line);

  // The whole reply line for `id`, or none when no reply came in time or the
  // output ended first.
  std::optional<Json> wait_reply(int64_t id);
  // send + wait_reply: the reply's "ok" value, or its "error" text (also a
  // text for a reply that never came).
  std::expected<Json, std::string> call(std::string_view cmd, const Json& args = Json::object());

  // The first event named `name` not yet taken, waiting for it if needed.
  std::optional<Json> wait_event(std::string_view name);
  // Every event line seen so far, in order.
  const std::vector<Json>& events() const { return events_; }

  // Ends the child's input; it then writes its pending replies and exits.
  void close_input();
  // Waits for the child to exit, reading its output meanwhile; its exit
  // status, or none on time-out or when it died of a signal.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

  // The log file's content so far (empty without a log file).
  std::string log_text() const;
  pid_t pid() const { return pid_; }

 private:
  HeadlessProcess(Options options, pid_t pid, int input, int output)
      : options_(std::move(options)), pid_(pid), input_(input), output_(output) {}
  // Reads what is available within `timeout` and files complete lines;
  // false once the output has ended.
  bool read_some(std::chrono::milliseconds timeout);
  void take_line(std::string_view line);
  bool reap(bool block);

  Options options_;
  pid_t pid_;
  int input_;   // child's stdin, -1 once closed
  int output_;  // child's stdout, -1 once it ended
  int64_t next_id_ = 1;
  std::string partial_;
  std::map<std::string, Json> replies_;  // by the id's JSON text
  std::vector<Json> events_;
  std::vector<bool> event_taken_;
  std::optional<int> exit_status_;
  bool reaped_ = false;
};

}  // namespace quirn::testing
