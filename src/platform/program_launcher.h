// Starts desktop programs (the browser through xdg-open, the sound settings)
// without waiting for them: from an argument vector, never through a shell.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quirn {

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // True when `program` is an executable file found on the search path.
  virtual bool is_installed(std::string_view program) = 0;
  // Starts argv[0] (looked up on the search path) with `argv`, standard
  // streams inherited, and returns once it has started; its exit is neither
  // waited for nor examined. The error is the start failure's text:
  // "No such file or directory (os error 2)".
  virtual std::expected<void, std::string> start(const std::vector<std::string>& argv) = 0;
};

}  // namespace quirn
