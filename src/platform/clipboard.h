// Writing text to the desktop's clipboard and PRIMARY selection, and reading
// back what they hold. On Linux through the `xclip` tool (a child process
// with the text on its standard input, or the selection on its output).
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
  // Success means the tool took the text; the clipboard may hold it only a
  // little later (xclip takes the selection from a child it leaves behind,
  // which may run after the tool has exited). read_text() says when it does.
  virtual std::expected<void, ClipboardError> write_text(std::string_view text) = 0;
  // Replaces the PRIMARY selection (what Shift+Insert and the middle button
  // paste in X11 programs) with `text`; the same errors and the same delay.
  virtual std::expected<void, ClipboardError> write_primary(std::string_view text) = 0;

  // What a paste would give now: the clipboard's text as a pasting program
  // gets it. No owner, or one that gives no text, is an error; the same
  // error kinds as a write.
  virtual std::expected<std::string, ClipboardError> read_text() = 0;
  // The same for the PRIMARY selection.
  virtual std::expected<std::string, ClipboardError> read_primary() = 0;
};

}  // namespace quirn
