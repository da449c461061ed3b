// The window operations the pages may call, registered under their full
// names: "plugin:window|start_dragging", "|show", "|hide", "|set_position"
// {x, y}, "|set_size" {width, height} (logical pixels), "|set_always_on_top"
// {value}. Each acts on the window named by the optional "label" argument,
// the calling window by default; an unknown label: "Window not found: {label}".
#pragma once

namespace quirn {
class CommandRegistry;
void register_window_extension(CommandRegistry& registry);
}  // namespace quirn
