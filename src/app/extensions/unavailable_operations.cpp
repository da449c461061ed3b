#include "app/extensions/unavailable_operations.h"

#include "app/access_authority.h"
#include "dispatch/command_registry.h"

namespace quirn {

void register_unavailable_operations(CommandRegistry& r) {
  for (std::string_view op : allowed_extension_operations()) {
    std::string name(op);
    if (r.has(name)) continue;
    r.add<>(name, CommandKind::Sync, {},
            [name](CommandContext&) -> Reply { return std::unexpected(name + " is not available in Quirn on Linux"); });
  }
}

}  // namespace quirn
