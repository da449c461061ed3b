// A launcher that starts nothing: it records every argument vector it was
// asked to start, knows the programs a test says are installed and can be
// told to fail.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/program_launcher.h"

namespace quirn {

class FakeProgramLauncher : public ProgramLauncher {
 public:
  bool is_installed(std::string_view program) override {
    std::lock_guard lock(mutex_);
    return installed.contains(std::string(program));
  }
  std::expected<void, std::string> start(const std::vector<std::string>& argv) override {
    std::lock_guard lock(mutex_);
    started.push_back(argv);
    if (fail) return std::unexpected(*fail);
    return {};
  }

  std::set<std::string> installed;
  std::optional<std::string> fail;  // every start fails with this text
  std::vector<std::vector<std::string>> started;

 private:
  std::mutex mutex_;
};

}  // namespace quirn
