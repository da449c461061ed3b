// What the app does with the desktop's window, tray-menu and quit events.
// Nothing here touches GTK: the handlers act through the Shell and its
// windows, and ending the process is given to them.
//
//  - Closing "main" hides it: "Window hidden (app still running in tray)";
//    where the desktop shows no tray to bring it back from, it is minimized
//    instead: "Window minimized (no system tray to bring it back from)".
//    Closing any other window is refused silently. Quirn keeps running.
//  - Tray menu "show" / "hide": a log line, then show and focus / hide "main".
//  - Reopen (the user started Quirn again while it runs): "App reopen
//    requested (dock icon clicked)", then show and focus "main".
//  - Tray menu "quit" and Ctrl+Q: a log line, then the process ends at once
//    with status 0, also during a dictation.
#pragma once

#include <functional>
#include <string>

namespace quirn {

class Shell;

class ShellEvents {
 public:
  // `quit_now` ends the process (flushing its output first); `tray_shown`
  // tells whether the desktop shows the tray icon now (none: it does).
  ShellEvents(Shell& shell, std::function<void()> quit_now, std::function<bool()> tray_shown = {})
      : shell_(shell), quit_now_(std::move(quit_now)), tray_shown_(std::move(tray_shown)) {}

  void on_close_request(const std::string& window);
  void on_tray_menu(const std::string& id);
  void on_reopen();
  void on_quit_shortcut();

 private:
  Shell& shell_;
  std::function<void()> quit_now_;
  std::function<bool()> tray_shown_;
};

// Flushes standard output and standard error, then ends the process with
// status 0 at once: no destructor, no clean-up of Quirn's own.
[[noreturn]] void quit_process_now();

}  // namespace quirn
