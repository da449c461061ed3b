// What the app does with the desktop's window, tray-menu and quit events.
// Nothing here touches GTK: the handlers act through the Shell and its
// windows, and ending the process is given to them.
//
//  - Closing "main" hides it: "Window hidden (app still running in tray)";
//    closing any other window is refused silently. Quirn stays in the tray.
//  - Tray menu "show" / "hide": a log line, then show and focus / hide "main".
//  - Tray menu "quit" and Ctrl+Q: a log line, then the process ends at once
//    with status 0, also during a dictation.
//  - Reopen (the user started Quirn again while it runs): "App reopen
//    requested (dock icon clicked)", then show and focus "main".
#pragma once

#include <functional>
#include <string>

namespace quirn {

class Shell;

class ShellEvents {
 public:
  // `quit_now` ends the process (flushing its output first).
  ShellEvents(Shell& shell, std::function<void()> quit_now) : shell_(shell), quit_now_(std::move(quit_now)) {}

  void on_close_request(const std::string& window);
  void on_tray_menu(const std::string& id);
  void on_quit_shortcut();

 private:
  Shell& shell_;
  void on_reopen();
  std::function<void()> quit_now_;
};

// Flushes standard output and standard error, then ends the process with
// status 0 at once: no destructor, no clean-up of Quirn's own.
[[noreturn]] void quit_process_now();

}  // namespace quirn
