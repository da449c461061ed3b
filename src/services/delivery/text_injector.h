// Puts a dictation's text into the focused application: through the
// clipboard, and when asked, with the paste keystroke (Ctrl+V, or the
// terminal's own keystroke in a terminal). Holds no state of its own; each
// call blocks its thread until the clipboard tool has finished, and a paste
// until the clipboard holds the text.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.h"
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
  // The longest a paste waits, from the end of a write, for the selection to
  // hold the text.
  static constexpr std::chrono::milliseconds TAKE_BOUND{2000};

  // `clock` measures TAKE_BOUND on `sleeper`'s time line.
  TextInjector(std::shared_ptr<Clipboard> clipboard, std::shared_ptr<WindowSystem> windows, const Clock& clock,
               Sleeper& sleeper);

  // Copy only. An empty text succeeds without touching the clipboard.
  // Errors: the clipboard's display texts ("Failed to run xclip: {}", ...).
  std::expected<void, std::string> inject_text(std::string_view text);

  // Writes `text` to the clipboard; the same errors. Does not test for empty.
  std::expected<void, std::string> copy_to_clipboard(std::string_view text);

  // Copies, waits at least 50 ms and until the clipboard reads back the
  // text, and presses the paste keystroke of the focused window
  // (paste_keys_for; for Shift+Insert the text also goes to the PRIMARY
  // selection first, and the keystroke waits until it holds the text too).
  // A failed copy is an error, and so is a clipboard that does not hold the
  // text within TAKE_BOUND ("the clipboard did not take the text within
  // 2000 ms; nothing was pasted"): then nothing is pasted. A failed keystroke
  // or PRIMARY write is logged and the text stays on the clipboard. An empty
  // text succeeds at once with nothing done.
  std::expected<void, std::string> inject_via_clipboard(std::string_view text);

 private:
  PasteKeys paste_keys_for_focused_window();
  // Reads the selection through `read` until it gives `text`, every few
  // milliseconds, and returns once it has and `at_least` has passed since the
  // call. Gives up once TAKE_BOUND has passed: "did not take the text within
  // 2000 ms", and the last read's error when it failed (never the text it
  // read: that may be a password the person had copied).
  std::expected<void, std::string> wait_until_held(std::string_view text, std::chrono::milliseconds at_least,
                                                   std::expected<std::string, ClipboardError> (Clipboard::*read)());

  std::shared_ptr<Clipboard> clipboard_;
  std::shared_ptr<WindowSystem> windows_;
  const Clock& clock_;
  Sleeper& sleeper_;
};

}  // namespace quirn
