// Whether the desktop shows tray icons at all. The indicator registers with a
// StatusNotifier watcher on the session bus when one runs and falls back to an
// XEmbed tray icon otherwise; a desktop with neither a StatusNotifier host nor
// an XEmbed system tray (a bare window manager, GNOME without an AppIndicator
// extension) shows nothing.
#pragma once

#include <gio/gio.h>

namespace quirn {

struct TrayHosts {
  bool status_notifier = false;  // a host registered with org.kde.StatusNotifierWatcher
  bool xembed = false;           // _NET_SYSTEM_TRAY_S<screen> has an owner
  bool any() const { return status_notifier || xembed; }
};

// Main thread, after the display is open. `bus` may be null (no session bus);
// the bus is asked with a short timeout.
TrayHosts find_tray_hosts(GDBusConnection* bus);

}  // namespace quirn
