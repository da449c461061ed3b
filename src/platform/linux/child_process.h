// Runs a program as a child process: started from an argument vector with
// posix_spawn (never through a shell), `input` written to its standard input,
// standard error (and optionally standard output) collected, and a bounded
// wait: past the deadline the child is killed and the run fails.
//
// Every descriptor of ours stays out of the child (the child gets only
// 0, 1, 2). SIGPIPE is ignored in this process, so a child that goes away
// before reading its input gives a write error, not a dead parent.
#pragma once

#include <spawn.h>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quirn {

struct ChildOutput {
  int exit_status = 0;  // valid when term_signal == 0
  int term_signal = 0;  // the signal that ended the child, or 0
  std::string out;      // standard output, when asked for (else it went to /dev/null)
  std::string err;      // standard error

  bool succeeded() const { return term_signal == 0 && exit_status == 0; }
  // "exited with status 1: <stderr>" / "killed by signal 9".
  std::string failure_text() const;
};

struct ChildError {
  enum class Stage {
    Start,     // posix_spawn failed
    Write,     // writing standard input failed
    Wait,      // waiting for the child failed
    TimedOut,  // the deadline passed; the child was killed
  };
  Stage stage;
  std::string detail;  // "No such file or directory (os error 2)", "timed out after 5000 ms"
};

// posix_spawn attributes under which a child starts with default signal
// handling and nothing blocked, whatever this process did to SIGPIPE.
class DefaultSignalsSpawnAttr {
 public:
  DefaultSignalsSpawnAttr();
  ~DefaultSignalsSpawnAttr();
  DefaultSignalsSpawnAttr(const DefaultSignalsSpawnAttr&) = delete;
  DefaultSignalsSpawnAttr& operator=(const DefaultSignalsSpawnAttr&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Starts argv[0] (looked up in PATH) with `argv`, `actions` and default
// signal handling; the child's pid, or the errno of the failure.
std::expected<pid_t, int> spawn_program(const std::vector<std::string>& argv,
                                        const posix_spawn_file_actions_t* actions);

// The output of a child started from `argv` (argv[0] looked up in PATH).
// The child's output is collected until it exits; a descendant that keeps
// the pipes open (xclip stays behind to serve the selection) is not waited for.
std::expected<ChildOutput, ChildError> run_child(const std::vector<std::string>& argv, std::string_view input,
                                                 std::chrono::milliseconds timeout, bool capture_stdout = false);

}  // namespace quirn
