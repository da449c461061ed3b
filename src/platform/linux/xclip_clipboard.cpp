#include "platform/linux/xclip_clipboard.h"

#include "platform/linux/child_process.h"

namespace quirn {
namespace {

ClipboardError clipboard_error(const ChildError& error) {
  switch (error.stage) {
    case ChildError::Stage::Start: return {ClipboardError::Kind::Start, error.detail};
    case ChildError::Stage::Write: return {ClipboardError::Kind::Write, error.detail};
    case ChildError::Stage::Wait:
    case ChildError::Stage::TimedOut: break;
  }
  return {ClipboardError::Kind::Finish, error.detail};
}

}  // namespace

XclipClipboard::XclipClipboard(std::vector<std::string> command, std::chrono::milliseconds timeout,
                               std::vector<std::string> primary_command)
    : command_(std::move(command)), primary_command_(std::move(primary_command)), timeout_(timeout) {}

std::expected<void, ClipboardError> XclipClipboard::write_text(std::string_view text) {
  return run_tool(command_, text);
}

std::expected<void, ClipboardError> XclipClipboard::write_primary(std::string_view text) {
  return run_tool(primary_command_, text);
}

std::expected<void, ClipboardError> XclipClipboard::run_tool(const std::vector<std::string>& command,
                                                             std::string_view text) {
  auto run = run_child(command, text, timeout_);
  if (!run) return std::unexpected(clipboard_error(run.error()));
  // A failed tool leaves the old clipboard content: pasting it would deliver
  // the wrong text.
  if (!run->succeeded()) return std::unexpected(ClipboardError{ClipboardError::Kind::Finish, run->failure_text()});
  return {};
}

std::expected<std::string, ClipboardError> XclipClipboard::read_text() { return read_with(command_); }

std::expected<std::string, ClipboardError> XclipClipboard::read_primary() { return read_with(primary_command_); }

std::expected<std::string, ClipboardError> XclipClipboard::read_with(std::vector<std::string> command) {
  command.push_back("-o");
  auto run = run_child(command, "", timeout_, true);
  if (!run) return std::unexpected(clipboard_error(run.error()));
  // No owner, or one that offers no text: xclip says so and exits with 1.
  if (!run->succeeded()) return std::unexpected(ClipboardError{ClipboardError::Kind::Finish, run->failure_text()});
  return std::move(run->out);
}

}  // namespace quirn
