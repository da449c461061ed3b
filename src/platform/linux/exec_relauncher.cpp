#include "platform/linux/exec_relauncher.h"

#include <errno.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/paths.h"

namespace quirn {

namespace {

// The running program's file, symbolic links resolved.
std::expected<std::filesystem::path, std::string> this_program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the program file: " + ec.message());
  return path;
}

}  // namespace

std::expected<ExecRelauncher, std::string> ExecRelauncher::for_this_process() {
  auto program = this_program_path();
  if (!program) return std::unexpected(program.error());
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < raw.size();) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  if (args.empty()) args.push_back(program->string());
  return ExecRelauncher(std::move(*program), std::move(args));
}

std::expected<void, std::string> ExecRelauncher::relaunch() {
  std::vector<char*> argv;
  for (auto& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);  // log lines written so far reach their file
  // The new program must not inherit our sockets and files; marking them
  // close-on-exec (not closing them) keeps this process whole if exec fails.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(program_.c_str(), argv.data());
  return std::unexpected("Failed to restart " + program_.string() + ": " + os_error_text(errno));
}

}  // namespace quirn
