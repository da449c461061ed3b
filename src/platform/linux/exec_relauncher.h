// Relauncher by execv: the program file is run again in place of this
// process, with the arguments this process was started with. Every open
// descriptor but 0, 1 and 2 is closed in the new program.
//
// The program's path is read once at start-up: after an update has replaced
// the file, /proc/self/exe names the old, deleted one, and running that again
// would start the old version.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/relauncher.h"

namespace quirn {

class ExecRelauncher : public Relauncher {
 public:
  ExecRelauncher(std::filesystem::path program, std::vector<std::string> args)
      : program_(std::move(program)), args_(std::move(args)) {}
  // The running program file and this process's arguments.
  static std::expected<ExecRelauncher, std::string> for_this_process();

  std::expected<void, std::string> relaunch() override;

  const std::filesystem::path& program() const { return program_; }

 private:
  std::filesystem::path program_;
  std::vector<std::string> args_;
};

// The pids of this process's children now (from /proc).
std::vector<pid_t> child_pids();

// Called by the new program early in start-up, before it starts a child of
// its own: the children of the program that ran before a relaunch (WebKit's
// helper processes) stay this process's children and end once their
// connections to it have closed with the exec; a thread of their own waits
// for each, so none is left a zombie. Their number.
size_t reap_inherited_children();

}  // namespace quirn
