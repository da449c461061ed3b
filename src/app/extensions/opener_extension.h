// "plugin:opener|open_url" and "plugin:opener|reveal_item_in_dir": web, mail
// and phone addresses handed to the desktop through xdg-open.
#pragma once

#include <memory>

namespace quirn {
class CommandRegistry;
class ProgramLauncher;

// open_url {url, with?}: only addresses the opener may open (http, https,
// mailto, tel), started as `xdg-open <url>`; `with` (a chosen program) is
// refused. reveal_item_in_dir {path}: an absolute path that exists; its
// folder is opened with xdg-open.
void register_opener_extension(CommandRegistry& registry, std::shared_ptr<ProgramLauncher> launcher);

}  // namespace quirn
