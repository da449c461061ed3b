// The clipboard through `xclip -selection clipboard`: the text goes to the
// tool's standard input, its exit status is checked, and the wait is bounded
// (past it the tool is killed and the write fails).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace quirn {

class XclipClipboard : public Clipboard {
 public:
  // `command` is the tool's argument vector; tests point it elsewhere.
  explicit XclipClipboard(std::vector<std::string> command = {"xclip", "-selection", "clipboard"},
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));

  std::expected<void, ClipboardError> write_text(std::string_view text) override;

 private:
  std::vector<std::string> command_;
  std::chrono::milliseconds timeout_;
};

}  // namespace quirn
