#include "app/extensions/window_extension.h"

#include "dispatch/command_registry.h"
#include "state/app_state.h"

namespace quirn {
namespace {

using WindowOp = std::function<std::expected<void, std::string>(AppWindow&)>;

Reply on_window(CommandContext& c, const std::optional<std::string>& label, const WindowOp& op) {
  std::string name = label.value_or(c.window);
  auto window = c.state.platform.shell->window_by_label(name);
  if (!window) return std::unexpected("Window not found: " + name);
  return reply_from(op(*window));
}

}  // namespace

void register_window_extension(CommandRegistry& r) {
  using Label = std::optional<std::string>;
  r.add<Label>("plugin:window|start_dragging", CommandKind::Async, {"label"}, [](CommandContext& c, Label label) {
    return on_window(c, label, [](AppWindow& w) { return w.start_dragging(); });
  });
  r.add<Label>("plugin:window|show", CommandKind::Async, {"label"}, [](CommandContext& c, Label label) {
    return on_window(c, label, [](AppWindow& w) { return w.show(); });
  });
  r.add<Label>("plugin:window|hide", CommandKind::Async, {"label"}, [](CommandContext& c, Label label) {
    return on_window(c, label, [](AppWindow& w) { return w.hide(); });
  });
  r.add<Label, double, double>("plugin:window|set_position", CommandKind::Async, {"label", "x", "y"},
                               [](CommandContext& c, Label label, double x, double y) {
                                 return on_window(c, label, [x, y](AppWindow& w) { return w.set_position(x, y); });
                               });
  r.add<Label, double, double>("plugin:window|set_size", CommandKind::Async, {"label", "width", "height"},
                               [](CommandContext& c, Label label, double width, double height) {
                                 return on_window(c, label,
                                                  [width, height](AppWindow& w) { return w.set_size(width, height); });
                               });
  r.add<Label, bool>("plugin:window|set_always_on_top", CommandKind::Async, {"label", "value"},
                     [](CommandContext& c, Label label, bool value) {
                       return on_window(c, label, [value](AppWindow& w) { return w.set_always_on_top(value); });
                     });
}

}  // namespace quirn
