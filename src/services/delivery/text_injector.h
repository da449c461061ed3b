// Puts a dictation's text into the focused application: through the
// clipboard, and when asked, with the paste keystroke (Ctrl+V, or the
// terminal's own keystroke in a terminal). Holds no state of its own; each
// call blocks its thread until the clipboard tool has finished.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/sleeper.h"
#include "platform/clipboard.h"
#include "platform/window_system.h"

namespace quirn {

// Whether the window belongs to a terminal emulator (judged by its WM_CLASS
// names).
bool is_terminal_window(const ActiveWindow& window);
// The keystroke the window's program pastes with by default: Shift+Insert in
// xterm and the rxvt family, Ctrl+Shift+V in the other terminals, else Ctrl+V.
PasteKeys paste_keys_for(const ActiveWindow& window);

class TextInjector {
 public:
  TextInjector(std::shared_ptr<Clipboard> clipboard, std::shared_ptr<WindowSystem> windows, Sleeper& sleeper);

  // Copy only. An empty text succeeds without touching the clipboard.
  // Errors: the clipboard's display texts ("Failed to run xclip: {}", ...).
  std::expected<void, std::string> inject_text(std::string_view text);

  // Writes `text` to the clipboard; the same errors. Does not test for empty.
  std::expected<void, std::string> copy_to_clipboard(std::string_view text);

  // Copies, waits 50 ms and presses the paste keystroke of the focused
  // window (paste_keys_for; for Shift+Insert the text also goes to the
  // PRIMARY selection first). Only a failed copy is an error, and then
  // nothing is pasted; a failed keystroke or PRIMARY write is logged and the
  // text stays on the clipboard. An empty text succeeds at
  // once with nothing done.
  std::expected<void, std::string> inject_via_clipboard(std::string_view text);

 private:
  PasteKeys paste_keys_for_focused_window();

  std::shared_ptr<Clipboard> clipboard_;
  std::shared_ptr<WindowSystem> windows_;
  Sleeper& sleeper_;
};

}  // namespace quirn
