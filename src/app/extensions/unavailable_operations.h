// The granted extension operations that Quirn on Linux does not provide
// (menus, images, paths, resources, the tray from a page, ...): each one that
// no extension registered answers with a rejection that names it, rather
// than the dispatcher's unknown-command text.
#pragma once

namespace quirn {
class CommandRegistry;

// Call after every extension has been registered.
void register_unavailable_operations(CommandRegistry& registry);

}  // namespace quirn
