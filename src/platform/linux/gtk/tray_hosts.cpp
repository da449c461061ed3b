/*
 * Probes two independent tray mechanisms, a D-Bus property for StatusNotifier hosts and an X11
 * selection for XEmbed trays; a probe that cannot be made counts as no host.
 */
#include "platform/linux/gtk/tray_hosts.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

namespace quirn {
namespace {

constexpr int BUS_TIMEOUT_MS = 1000;

bool status_notifier_host(GDBusConnection* bus) {
  if (!bus) return false;
  // Asking must not launch a watcher, hence the no-auto-start flag; the call blocks up to the
  // timeout.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, BUS_TIMEOUT_MS, nullptr, nullptr);
  if (!reply) return false;  // no watcher on the bus
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The variant may hold another type, and g_variant_get_boolean is only valid on a boolean.
  bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

bool xembed_tray() {
  GdkDisplay* display = gdk_display_get_default();
  // On a Wayland display the X11 calls below have no connection to use.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // Each X screen has its own tray selection: screen 0 gives _NET_SYSTEM_TRAY_S0.
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

}  // namespace

TrayHosts find_tray_hosts(GDBusConnection* bus) { return {status_notifier_host(bus), xembed_tray()}; }

}  // namespace quirn
