/*
 * Reads another program's accessibility tree with blocking D-Bus calls and searches it.
 * AccessibleApp::find gets the accessibility bus's address from the session bus, connects, and
 * looks through the registry's children for the application whose connection belongs to the given
 * pid. From that root, walk collects nodes depth first, and the waits, outline and text all work
 * on such a fresh walk. A failed call becomes an empty string, a zero count or an empty optional,
 * so a node that vanishes midway does not stop a reading.
 */
#include "support/accessible_tree.h"
#include "support/patience.h"

#include <gio/gio.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>

namespace quirn::testing {
namespace {

using namespace std::chrono_literals;

// Bounds the recursion in walk: a node at depth 64 is still listed, but its children are not asked
// for.
constexpr int MAX_DEPTH = 64;
// A program that is starved may take long to answer; one that has gone
// answers at once with an error.
constexpr int CALL_LIMIT_MS = std::chrono::milliseconds(PATIENCE).count();
constexpr const char* ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr const char* NULL_PATH = "/org/a11y/atspi/null";

// AT-SPI's role numbers for what pages and windows show, by the names
// screen readers use. Programs need not answer GetRoleName (WebKit's web
// process does not), so the number is asked for and named here.
constexpr std::pair<uint32_t, const char*> ROLE_NAMES[] = {
    {7, "check box"},     {11, "combo box"},     {16, "dialog"},      {20, "filler"},    {23, "frame"},
    {27, "image"},        {29, "label"},         {31, "list"},        {32, "list item"}, {39, "panel"},
    {42, "progress bar"}, {43, "push button"},   {49, "scroll pane"}, {50, "separator"}, {51, "slider"},
    {61, "text"},         {62, "toggle button"}, {72, "footer"},      {73, "paragraph"}, {75, "application"},
    {79, "entry"},        {83, "heading"},       {85, "section"},     {88, "link"},      {95, "document web"},
    {99, "grouping"},     {110, "landmark"},     {116, "static"},
};

// One method call; nothing when it failed (the node went away, the program
// does not answer). Takes over a floating `args`.
GVariant* call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* args, const char* reply_type) {
  // The error is freed here and its text dropped, so callers see only null. A reply whose type
  // differs from reply_type is also an error, which lets callers unpack without checking again.
  // The caller owns the returned reply and must unref it.
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, args, G_VARIANT_TYPE(reply_type),
                                  G_DBUS_CALL_FLAGS_NONE, CALL_LIMIT_MS, nullptr, &error);
  if (error) g_error_free(error);
  return reply;
}

// Takes over the reply and unrefs it. The "&s" format borrows the text from the reply, so it is
// copied into the result before the unref.
std::string string_reply(GVariant* reply) {
  if (!reply) return "";
  const gchar* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  std::string result = text ? text : "";
  g_variant_unref(reply);
  return result;
}

// An Accessible property's value, unboxed; nothing when it could not be read.
GVariant* property(GDBusConnection* bus, const std::string& name, const std::string& path, const char* property_name) {
  GVariant* reply = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", ACCESSIBLE, property_name), "(v)");
  if (!reply) return nullptr;
  // Unpacking "v" hands out a new reference, so the value stays valid after the reply is released
  // and the caller must unref it.
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::string name_of(GDBusConnection* bus, const std::string& name, const std::string& path) {
  GVariant* value = property(bus, name, path, "Name");
  if (!value) return "";
  // The property arrives as a variant that may hold any type, and reading it as a string is valid
  // only if it is one.
  std::string result = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  return result;
}

// A failed read counts as no children: walk then treats the node as a leaf, and find simply asks
// again at its next poll.
int child_count(GDBusConnection* bus, const std::string& name, const std::string& path) {
  GVariant* value = property(bus, name, path, "ChildCount");
  if (!value) return 0;
  int count = g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(value) : 0;
  g_variant_unref(value);
  return count;
}

// A node without the Text interface answers the call with an error: no text.
std::string text_of(GDBusConnection* bus, const std::string& name, const std::string& path) {
  // The range from 0 to -1 asks for the whole text, as -1 stands for its end.
  return string_reply(call(bus, name, path, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)"));
}

// The child's address: the connection it lives on (a web page's nodes live in
// the web process) and its path; nothing for a gone or empty child.
std::optional<std::pair<std::string, std::string>> child_at(GDBusConnection* bus, const std::string& name,
                                                            const std::string& path, int index) {
  GVariant* reply = call(bus, name, path, ACCESSIBLE, "GetChildAtIndex", g_variant_new("(i)", index), "((so))");
  if (!reply) return std::nullopt;
  const gchar* child_name = nullptr;
  const gchar* child_path = nullptr;
  // Both strings point into the reply, so the pair copies them before the unref below. The doubled
  // brackets in the format are needed because the reply is a tuple holding one (name, path)
  // struct.
  g_variant_get(reply, "((&s&o))", &child_name, &child_path);
  std::optional<std::pair<std::string, std::string>> child;
  if (std::string(child_path) != NULL_PATH) child.emplace(child_name, child_path);
  g_variant_unref(reply);
  return child;
}

std::string role_of(GDBusConnection* bus, const std::string& name, const std::string& path) {
  GVariant* reply = call(bus, name, path, ACCESSIBLE, "GetRole", nullptr, "(u)");
  if (!reply) return "";
  uint32_t role = 0;
  g_variant_get(reply, "(u)", &role);
  g_variant_unref(reply);
  for (auto& [number, role_name] : ROLE_NAMES)
    if (number == role) return role_name;
  // A number outside the table stays visible in outlines, so 200 gives "role 200". The empty
  // string is left for a call that failed.
  return "role " + std::to_string(role);
}

// Adds the node before its children, which gives the depth-first order that "first node" in the
// waits relies on. A node that no longer answers is still added, with empty role, name and text.
void walk(GDBusConnection* bus, const std::string& name, const std::string& path, int depth,
          std::vector<AccessibleNode>& out) {
  AccessibleNode node;
  node.role = role_of(bus, name, path);
  node.name = name_of(bus, name, path);
  node.text = text_of(bus, name, path);
  node.depth = depth;
  node.bus_name = name;
  node.path = path;
  out.push_back(std::move(node));
  if (depth >= MAX_DEPTH) return;
  // The count is read once, while the page may change during the loop. An index that has since
  // become empty yields no child and is skipped. Each child is followed on its own connection
  // name, which may differ from its parent's.
  int children = child_count(bus, name, path);
  for (int i = 0; i < children; ++i)
    if (auto child = child_at(bus, name, path, i)) walk(bus, child->first, child->second, depth + 1, out);
}

std::optional<pid_t> pid_of(GDBusConnection* bus, const std::string& name) {
  // The question goes to the bus itself, which knows the process behind each connection, so the
  // program need not answer.
  GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)");
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// Asks `done` every 100 ms until it says yes or `limit` has passed.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // The check comes before the first deadline test, so `done` runs at least once even with a zero
  // limit. With a limit of 250 ms and quick checks it asks at about 0, 100 and 200 ms and gives up
  // at about 300. A check under way is not cut short, so a slow one can overrun the limit.
  auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The accessibility bus the session's org.a11y.Bus names (started on demand).
std::expected<std::shared_ptr<GDBusConnection>, std::string> connect_accessibility_bus() {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!session) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected("no D-Bus session bus: " + why);
  }
  std::string address =
      string_reply(call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)"));
  // The session connection was needed only for the address, which is already copied.
  g_object_unref(session);
  if (address.empty()) return std::unexpected("the session has no accessibility bus (org.a11y.Bus)");
  // An accessibility bus is a message bus, so the connection must introduce itself with the bus's
  // Hello call before it can send to others; the second flag makes GLib do that.
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
  if (!bus) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected("the accessibility bus could not be reached: " + why);
  }
  // Copies of an AccessibleApp share this one reference, and the last of them to go releases it.
  return std::shared_ptr<GDBusConnection>(bus, [](GDBusConnection* b) { g_object_unref(b); });
}

}  // namespace

std::expected<AccessibleApp, std::string> AccessibleApp::find(pid_t pid, std::chrono::milliseconds limit) {
  // Without an address GLib would start a session bus of its own (autolaunch).
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    return std::unexpected("no D-Bus session bus for the accessibility bus");
  auto bus = connect_accessibility_bus();
  if (!bus) return std::unexpected(bus.error());
  const std::string registry = "org.a11y.atspi.Registry";
  const std::string root = "/org/a11y/atspi/accessible/root";
  std::optional<std::pair<std::string, std::string>> found;
  poll_until(
      [&] {
        // Asked again at every poll, because the program may register after the wait began.
        int apps = child_count(bus->get(), registry, root);
        for (int i = 0; i < apps && !found; ++i) {
          auto app = child_at(bus->get(), registry, root, i);
          // An empty pid, from a connection that closed meanwhile, equals no pid and is passed
          // over.
          if (app && pid_of(bus->get(), app->first) == pid) found = app;
        }
        return found.has_value();
      },
      limit);
  if (found) return AccessibleApp(*bus, found->first, found->second);
  return std::unexpected("the program " + std::to_string(pid) + " did not appear on the accessibility bus");
}

std::vector<AccessibleNode> AccessibleApp::nodes() const {
  std::vector<AccessibleNode> out;
  walk(bus_.get(), bus_name_, path_, 0, out);
  return out;
}

std::optional<AccessibleNode> AccessibleApp::wait_until(const std::function<bool(const AccessibleNode&)>& match,
                                                        std::chrono::milliseconds limit) const {
  std::optional<AccessibleNode> found;
  poll_until(
      [&] {
        for (auto& node : nodes())
          if (match(node)) {
            // Copied, because the list of nodes lives only for this round of the poll.
            found = node;
            return true;
          }
        return false;
      },
      limit);
  return found;
}

std::optional<AccessibleNode> AccessibleApp::wait_for(const std::string& role, const std::string& name,
                                                      std::chrono::milliseconds limit) const {
  // Both must match exactly, and the role is a name from ROLE_NAMES: "push button" finds a button,
  // "button" does not.
  return wait_until([&](const AccessibleNode& n) { return n.role == role && n.name == name; }, limit);
}

std::optional<AccessibleNode> AccessibleApp::wait_for_text(const std::string& role, const std::string& text,
                                                           std::chrono::milliseconds limit) const {
  return wait_until([&](const AccessibleNode& n) { return n.role == role && n.text == text; }, limit);
}

bool AccessibleApp::wait_for_gone(const std::string& role, const std::string& name,
                                  std::chrono::milliseconds limit) const {
  return poll_until(
      [&] {
        // Each poll walks the whole tree, and one match anywhere means waiting on. A program that
        // has ended also counts as gone, since its walk gives a lone root with empty role and
        // name.
        for (auto& node : nodes())
          if (node.role == role && node.name == name) return false;
        return true;
      },
      limit);
}

bool AccessibleApp::press(const AccessibleNode& node) const {
  // The node carries its own connection and path, so an action in a web page goes straight to the
  // web process. Index 0 is the first action.
  GVariant* reply =
      call(bus_.get(), node.bus_name, node.path, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0), "(b)");
  if (!reply) return false;
  gboolean done = FALSE;
  g_variant_get(reply, "(b)", &done);
  g_variant_unref(reply);
  return done;
}

std::string AccessibleApp::outline() const {
  std::string lines;
  for (auto& n : nodes()) {
    // Two spaces per level: a button "Save" at depth 1 becomes "  push button [Save]".
    lines += std::string(2 * n.depth, ' ') + n.role + " [" + n.name + "]";
    if (!n.text.empty()) lines += " " + n.text;
    lines += "\n";
  }
  return lines;
}

std::string AccessibleApp::text() const {
  std::string lines;
  for (auto& n : nodes()) {
    const std::string& said = n.text.empty() ? n.name : n.text;
    if (said.empty()) continue;
    // The break goes before every line but the first, so the result has no trailing newline.
    if (!lines.empty()) lines += "\n";
    lines += said;
  }
  return lines;
}

}  // namespace quirn::testing
