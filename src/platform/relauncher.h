// Restarts Quirn by running its program file again in place of this process.
#pragma once

#include <expected>
#include <string>

namespace quirn {

class Relauncher {
 public:
  virtual ~Relauncher() = default;
  // On success it does not return (the real one; fakes record the call and
  // return). The error says why the program could not be started.
  virtual std::expected<void, std::string> relaunch() = 0;
};

}  // namespace quirn
