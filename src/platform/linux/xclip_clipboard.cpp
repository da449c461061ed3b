#include "platform/linux/xclip_clipboard.h"

#include "platform/linux/child_process.h"

namespace quirn {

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
  if (!run) {
    switch (run.error().stage) {
      case ChildError::Stage::Start:
        return std::unexpected(ClipboardError{ClipboardError::Kind::Start, run.error().detail});
      case ChildError::Stage::Write:
        return std::unexpected(ClipboardError{ClipboardError::Kind::Write, run.error().detail});
      case ChildError::Stage::Wait:
      case ChildError::Stage::TimedOut:
        return std::unexpected(ClipboardError{ClipboardError::Kind::Finish, run.error().detail});
    }
  }
  // A failed tool leaves the old clipboard content: pasting it would deliver
  // the wrong text.
  if (!run->succeeded()) return std::unexpected(ClipboardError{ClipboardError::Kind::Finish, run->failure_text()});
  return {};
}

}  // namespace quirn
