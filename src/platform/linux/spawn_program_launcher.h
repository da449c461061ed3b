// ProgramLauncher over posix_spawn: the child gets only descriptors 0, 1 and
// 2 (inherited), default signal handling, and is reaped by a small thread of
// its own so that it never lingers as a zombie.
#pragma once

#include <optional>
#include <string>

#include "platform/program_launcher.h"

namespace quirn {

class SpawnProgramLauncher : public ProgramLauncher {
 public:
  bool is_installed(std::string_view program) override;
  std::expected<void, std::string> start(const std::vector<std::string>& argv) override;
};

// The executable file `program` names on the search path `path_list`
// ("/usr/local/bin:/usr/bin"), or nothing. A name with a slash is not looked up.
std::optional<std::string> find_on_path(std::string_view program, std::string_view path_list);

}  // namespace quirn
