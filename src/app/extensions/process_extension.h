// "plugin:process|restart": runs Quirn's program file again in place of this
// process (after an installed update, the new version). "exit" is not an
// operation the pages may call.
#pragma once

#include <memory>

namespace quirn {
class CommandRegistry;
class Relauncher;

void register_process_extension(CommandRegistry& registry, std::shared_ptr<Relauncher> relauncher);

}  // namespace quirn
