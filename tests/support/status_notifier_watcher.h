// A StatusNotifier watcher with a registered host on the session bus
// ($DBUS_SESSION_BUS_ADDRESS), as a desktop panel provides: it owns
// org.kde.StatusNotifierWatcher, says a host is registered and records every
// item that registers. Runs on a thread of its own until destroyed.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quirn::testing {

// Whether a StatusNotifier watcher (a panel's, or one started by a test) owns
// its name on the session bus: the tray indicator then shows there rather
// than in an XEmbed tray.
bool status_notifier_watcher_present();

class StatusNotifierWatcher {
 public:
  // Nothing, with the reason in `why_not`, without a session bus or when
  // another watcher runs.
  static std::unique_ptr<StatusNotifierWatcher> start(std::string& why_not);
  ~StatusNotifierWatcher();

  // Each registration as "<sender> <item>", in order.
  std::vector<std::string> registrations() const;
  // Waits until there are `count` registrations.
  bool wait_for_registrations(size_t count, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  explicit StatusNotifierWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quirn::testing
