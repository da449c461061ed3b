#include "support/status_notifier_watcher.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace quirn::testing {
namespace {

constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

bool status_notifier_watcher_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

struct StatusNotifierWatcher::Impl {
  std::thread thread;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> registrations;  // guarded by mutex
  bool ready = false;                      // guarded by mutex
  std::string error;                       // guarded by mutex

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* item = nullptr;
      g_variant_get(parameters, "(&s)", &item);
      std::lock_guard lock(self->mutex);
      self->registrations.push_back(std::string(sender ? sender : "") + " " + (item ? item : ""));
      self->changed.notify_all();
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mutex);
    for (const auto& r : self->registrations) g_variant_builder_add(&items, "s", r.substr(r.find(' ') + 1).c_str());
    return g_variant_builder_end(&items);
  }

  // On the watcher's thread: connects, registers the object, takes the name.
  std::string set_up() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return "no D-Bus session bus";
    GError* error = nullptr;
    bus = g_dbus_connection_new_for_address_sync(address,
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, &error);
    if (!bus) {
      std::string text = error ? error->message : "cannot connect";
      g_clear_error(&error);
      return text;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
    static const GDBusInterfaceVTable VTABLE = {on_call, on_get, nullptr, {}};
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &VTABLE, this, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName",
                                    g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* DO_NOT_QUEUE */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      std::string text = error ? error->message : "RequestName failed";
      g_clear_error(&error);
      return text;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1) return "another StatusNotifier watcher runs";
    return {};
  }
};

std::unique_ptr<StatusNotifierWatcher> StatusNotifierWatcher::start(std::string& why_not) {
  auto impl = std::make_unique<Impl>();
  Impl* raw = impl.get();
  raw->context = g_main_context_new();
  raw->loop = g_main_loop_new(raw->context, FALSE);
  raw->thread = std::thread([raw] {
    g_main_context_push_thread_default(raw->context);
    std::string error = raw->set_up();
    {
      std::lock_guard lock(raw->mutex);
      raw->error = error;
      raw->ready = true;
      raw->changed.notify_all();
    }
    if (error.empty()) g_main_loop_run(raw->loop);
    if (raw->bus) {
      g_dbus_connection_close_sync(raw->bus, nullptr, nullptr);
      g_object_unref(raw->bus);
    }
    g_main_context_pop_thread_default(raw->context);
  });
  std::unique_lock lock(raw->mutex);
  raw->changed.wait(lock, [raw] { return raw->ready; });
  if (!raw->error.empty()) {
    why_not = raw->error;
    lock.unlock();
    raw->thread.join();
    g_main_loop_unref(raw->loop);
    g_main_context_unref(raw->context);
    return nullptr;
  }
  lock.unlock();
  return std::unique_ptr<StatusNotifierWatcher>(new StatusNotifierWatcher(std::move(impl)));
}

StatusNotifierWatcher::StatusNotifierWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StatusNotifierWatcher::~StatusNotifierWatcher() {
  g_main_context_invoke(
      impl_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

std::vector<std::string> StatusNotifierWatcher::registrations() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->registrations;
}

bool StatusNotifierWatcher::wait_for_registrations(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->registrations.size() >= count; });
}

}  // namespace quirn::testing
