#include "app/shell_events.h"

#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "platform/shell.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib";
}

void ShellEvents::on_close_request(const std::string& window) {
  if (window != "main") return;
  if (tray_shown_ && !tray_shown_()) {
    // Hidden, the window could only come back by starting Quirn again.
    if (auto main = shell_.window_by_label("main")) (void)main->minimize();
    QLOG_INFO(TARGET, "Window minimized (no system tray to bring it back from)");
    return;
  }
  if (auto main = shell_.window_by_label("main")) (void)main->hide();
  QLOG_INFO(TARGET, "Window hidden (app still running in tray)");
}

void ShellEvents::on_tray_menu(const std::string& id) {
  if (id == "quit") {
    QLOG_INFO(TARGET, "Quit menu item clicked");
    quit_now_();
  } else if (id == "show") {
    QLOG_INFO(TARGET, "Show window menu item clicked");
    if (auto main = shell_.window_by_label("main")) {
      (void)main->show();
      (void)main->set_focus();
    }
  } else if (id == "hide") {
    QLOG_INFO(TARGET, "Hide window menu item clicked");
    if (auto main = shell_.window_by_label("main")) (void)main->hide();
  }
}

void ShellEvents::on_reopen() {
  QLOG_INFO(TARGET, "App reopen requested (dock icon clicked)");
  if (auto main = shell_.window_by_label("main")) {
    (void)main->show();
    (void)main->set_focus();
  }
}

void ShellEvents::on_quit_shortcut() {
  QLOG_INFO(TARGET, "Quit shortcut pressed");
  quit_now_();
}

void quit_process_now() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace quirn
