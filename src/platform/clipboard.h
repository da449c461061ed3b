// Writing text to the desktop's clipboard and PRIMARY selection. On Linux
// through the `xclip` tool
// (a child process with the text on its standard input).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quirn {

struct ClipboardError {
  enum class Kind {
    Start,   // the tool could not be started
    Write,   // the text could not be handed to it
    Finish,  // waiting failed, it timed out, or it reported a failure
  };
  Kind kind;
  std::string detail;  // the operating system's or the tool's message

  // "Failed to run xclip: {}", "Failed to write to xclip: {}", "xclip failed: {}".
  std::string display() const;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with `text` (UTF-8, passed unchanged).
  // Success means the clipboard holds the text.
  virtual std::expected<void, ClipboardError> write_text(std::string_view text) = 0;
  // Replaces the PRIMARY selection (what Shift+Insert and the middle button
  // paste in X11 programs) with `text`; the same errors.
  virtual std::expected<void, ClipboardError> write_primary(std::string_view text) = 0;
};

}  // namespace quirn
