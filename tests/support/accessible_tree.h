// A running program's accessibility tree, read over the session's AT-SPI bus
// the way a screen reader reads it: each node's role, name and text, and its
// actions to press. The desktop tests use it to see the app's own pages. It
// speaks the bus's protocol with plain calls and listens to no events, so a
// page that changes while it is read cannot stall it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace quirn::testing {

struct AccessibleNode {
  std::string role;  // AT-SPI's role name: "push button", "paragraph", "heading", ...
  std::string name;
  std::string text;  // the text a screen reader reads; empty without a text interface
  int depth = 0;
  std::string bus_name;  // where the node lives: the program's (or its web process's) connection
  std::string path;
};

class AccessibleApp {
 public:
  // Connects to the accessibility bus of the session in DBUS_SESSION_BUS_ADDRESS
  // and waits up to `limit` for the program with `pid` to show up on it. The
  // error says why not (no session bus, the program never appeared).
  static std::expected<AccessibleApp, std::string> find(pid_t pid, std::chrono::milliseconds limit);

  // The whole tree as it is now, depth first; read afresh on every call.
  std::vector<AccessibleNode> nodes() const;

  // The first node with `role` and `name`, waiting up to `limit` for it.
  std::optional<AccessibleNode> wait_for(const std::string& role, const std::string& name,
                                         std::chrono::milliseconds limit) const;

  // The first node with `role` whose text is `text`, waiting up to `limit`.
  std::optional<AccessibleNode> wait_for_text(const std::string& role, const std::string& text,
                                              std::chrono::milliseconds limit) const;

  // Waits up to `limit` until no node has `role` and `name`.
  bool wait_for_gone(const std::string& role, const std::string& name, std::chrono::milliseconds limit) const;

  // Runs the node's first action (a button's "click"); false when it has none.
  bool press(const AccessibleNode& node) const;

  // The tree as indented "role [name] text" lines, for failure messages.
  std::string outline() const;

  // Every node's text (or else its name), one per line, as read aloud.
  std::string text() const;

 private:
  AccessibleApp(std::shared_ptr<GDBusConnection> bus, std::string bus_name, std::string path)
      : bus_(std::move(bus)), bus_name_(std::move(bus_name)), path_(std::move(path)) {}
  std::optional<AccessibleNode> wait_until(const std::function<bool(const AccessibleNode&)>& match,
                                           std::chrono::milliseconds limit) const;
  std::shared_ptr<GDBusConnection> bus_;  // the accessibility bus
  std::string bus_name_;
  std::string path_;
};

}  // namespace quirn::testing
