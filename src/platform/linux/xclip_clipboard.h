// The clipboard through `xclip -selection clipboard` and the PRIMARY
// selection through `xclip -selection primary`: the text goes to the tool's
// standard input, its exit status is checked, and the wait is bounded (past it
// the tool is killed and the write fails). A read runs the same command with
// "-o" and the same bound.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace quirn {

class XclipClipboard : public Clipboard {
 public:
  // `command` and `primary_command` are the tool's argument vectors for a
  // write; tests point them elsewhere.
  explicit XclipClipboard(std::vector<std::string> command = {"xclip", "-selection", "clipboard"},
                          std::chrono::milliseconds timeout = std::chrono::seconds(5),
                          std::vector<std::string> primary_command = {"xclip", "-selection", "primary"});

  std::expected<void, ClipboardError> write_text(std::string_view text) override;
  std::expected<void, ClipboardError> write_primary(std::string_view text) override;
  std::expected<std::string, ClipboardError> read_text() override;
  std::expected<std::string, ClipboardError> read_primary() override;

 private:
  std::expected<void, ClipboardError> run_tool(const std::vector<std::string>& command, std::string_view text);
  std::expected<std::string, ClipboardError> read_with(std::vector<std::string> command);

  std::vector<std::string> command_;
  std::vector<std::string> primary_command_;
  std::chrono::milliseconds timeout_;
};

}  // namespace quirn
